/*
 * Helpers for the media tests: a one-colour 4:2:0 picture, the expected RGB colour of a Y, U, V
 * triple, and a colour comparison with tolerance. It also produces an H.264 stream of a
 * four-colour picture encoded through libavcodec's libx264. EncodeQuadrantStream configures the
 * encoder, paints one frame, and sends it repeatedly with rising timestamps. After each send it
 * collects every packet ready, then flushes the encoder at the end.
 */
#include "tests/media/MediaTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vm::test {

// Members are built in declaration order, so v can take u's size and planes can take the filled
// vectors' data. The strides equal the widths, so the planes carry no padding.
UniformPicture::UniformPicture(int width, int height, std::uint8_t luma, std::uint8_t cb, std::uint8_t cr)
    : y(static_cast<std::size_t>(width) * height, luma),
      u(static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2), cb),
      v(u.size(), cr),
      planes{y.data(), u.data(), v.data(), width, (width + 1) / 2, (width + 1) / 2, width, height} {}

QColor ExpectedColour(std::uint8_t luma, std::uint8_t cb, std::uint8_t cr) {
    // Luma 16 with chroma 128 gives black. Luma 235 gives 1.164383 * 219, about 255, so white.
    const double l = 1.164383 * (luma - 16.0);
    auto clamp = [](double c) { return static_cast<int>(std::lround(std::clamp(c, 0.0, 255.0))); };
    return QColor(clamp(l + 1.596027 * (cr - 128.0)), clamp(l - 0.391762 * (cb - 128.0) - 0.812968 * (cr - 128.0)),
                  clamp(l + 2.017232 * (cb - 128.0)));
}

// Each of the three channels must be within the tolerance; alpha is not compared.
bool Near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

const Yuv kQuadrants[4] = {{82, 90, 240}, {145, 54, 34}, {41, 240, 110}, {180, 128, 128}};

namespace {

// Bottom-half rows add 2 to the quadrant index and right-half columns add 1. Chroma is written
// only at even row and column, so each 2x2 block takes the chroma of its top-left pixel.
void PaintQuadrants(AVFrame& frame) {
    for (int row = 0; row < frame.height; ++row)
        for (int x = 0; x < frame.width; ++x) {
            const Yuv& q = kQuadrants[(row >= frame.height / 2 ? 2 : 0) + (x >= frame.width / 2 ? 1 : 0)];
            frame.data[0][row * frame.linesize[0] + x] = q.y;
            if (row % 2 == 0 && x % 2 == 0) {
                frame.data[1][(row / 2) * frame.linesize[1] + x / 2] = q.u;
                frame.data[2][(row / 2) * frame.linesize[2] + x / 2] = q.v;
            }
        }
}

// Copies every packet the encoder has ready, and unrefs it so the same packet can take the next
// one.
void Drain(AVCodecContext* context, AVPacket* packet, std::vector<std::vector<std::uint8_t>>& out) {
    while (avcodec_receive_packet(context, packet) == 0) {
        out.emplace_back(packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
}

}  // namespace

std::vector<std::vector<std::uint8_t>> EncodeQuadrantStream(int width, int height, int frames) {
    std::vector<std::vector<std::uint8_t>> units;
    // This sets libav's log level for the whole process, not just this encoder.
    av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics are not wanted in test output
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    // Without libx264 the result is empty, which callers treat as encoder unavailable.
    if (!codec) return units;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // At 25 frames per second with a 25-frame group, a key frame opens each second. No B-frames
    // keeps output order equal to input order, and one thread keeps the output repeatable.
    context->time_base = {1, 25};
    context->framerate = {25, 1};
    context->gop_size = 25;
    context->max_b_frames = 0;
    context->thread_count = 1;
    // Encoder private options must be set before avcodec_open2 to take effect.
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    // If opening the encoder or allocating the picture buffer fails, nothing is encoded and the
    // list stays empty.
    if (avcodec_open2(context, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
        // The picture is painted once; each frame re-sends it with only the timestamp changed.
        PaintQuadrants(*frame);
        for (int i = 0; i < frames; ++i) {
            frame->pts = i;
            if (avcodec_send_frame(context, frame) < 0) break;
            Drain(context, packet, units);
        }
        // A null frame starts the flush, and the following Drain collects the packets the encoder
        // still held.
        avcodec_send_frame(context, nullptr);
        Drain(context, packet, units);
    }
    // Reached whether or not encoding ran, so the context, frame and packet are released on every
    // path.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return units;
}

}  // namespace vm::test
