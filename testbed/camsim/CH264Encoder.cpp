/*
 * Drives libavcodec's libx264 encoder for one stream. Open sets up the codec context, the picture
 * and the packet, and configures constant-rate, low-latency output with key frames at a fixed
 * interval. Between encodes the caller draws YUV 4:2:0 planes through Plane and Stride. Each
 * Encode submits the picture with the next pts and collects whatever packets are ready. Close
 * frees everything and resets pts, and Open calls it first so an encoder can be reopened.
 */
#include "testbed/camsim/CH264Encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <string>

namespace vm::camsim {

CH264Encoder::~CH264Encoder() { Close(); }

void CH264Encoder::Close() {
    avcodec_free_context(&ctx_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    pts_ = 0;
}

bool CH264Encoder::Open(const Settings& settings) {
    Close();
    settings_ = settings;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        error_ = "libx264 encoder not available in libavcodec";
        return false;
    }
    ctx_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!ctx_ || !frame_ || !packet_) {
        error_ = "out of memory";
        Close();
        return false;
    }
    const int fps = std::max(1, settings.fps);
    const int64_t bitRate = int64_t(std::max(16, settings.kbps)) * 1000;
    // Dimensions are rounded down to even because 4:2:0 chroma planes are half size.
    ctx_->width = settings.width & ~1;
    ctx_->height = settings.height & ~1;
    ctx_->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx_->time_base = AVRational{1, fps};
    ctx_->framerate = AVRational{fps, 1};
    // The key interval is counted in frames. For example, 20 fps with a 2-second interval gives
    // 40. keyint_min set equal to it keeps key frames on that fixed spacing.
    ctx_->gop_size = fps * std::max(1, settings.keyIntervalSeconds);
    ctx_->keyint_min = ctx_->gop_size;
    // Without B-frames, packets leave in input order, so each Encode can return its own frame.
    ctx_->max_b_frames = 0;
    ctx_->thread_count = 1;
    ctx_->bit_rate = bitRate;
    ctx_->rc_max_rate = bitRate;
    // The buffer bounds the largest frame: a key frame must fit one stream data message.
    ctx_->rc_buffer_size = int(std::clamp<int64_t>(bitRate, 400'000, 2'000'000));
    av_opt_set(ctx_->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx_->priv_data, "tune", "zerolatency", 0);
    av_opt_set(ctx_->priv_data, "forced-idr", "1", 0);
    // repeat-headers puts parameter sets before each key frame, so a viewer joining mid-stream can
    // start decoding. scenecut=0 stops extra key frames.
    av_opt_set(ctx_->priv_data, "x264-params", "scenecut=0:repeat-headers=1:sliced-threads=0", 0);
    const int rc = avcodec_open2(ctx_, codec, nullptr);
    if (rc < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, text, sizeof text);
        error_ = std::string("cannot open libx264: ") + text;
        Close();
        return false;
    }
    frame_->format = ctx_->pix_fmt;
    frame_->width = ctx_->width;
    frame_->height = ctx_->height;
    if (av_frame_get_buffer(frame_, 0) < 0) {
        error_ = "cannot allocate the picture";
        Close();
        return false;
    }
    return true;
}

uint8_t* CH264Encoder::Plane(int index) {
    if (!frame_) return nullptr;
    // The encoder may still hold a reference to the picture, and making it writable can move the
    // buffer. Fetch the pointer each frame instead of keeping it.
    av_frame_make_writable(frame_);
    return frame_->data[index];
}

int CH264Encoder::Stride(int index) const { return frame_ ? frame_->linesize[index] : 0; }

bool CH264Encoder::Encode(bool forceKey, std::vector<uint8_t>& out, bool& isKey) {
    out.clear();
    isKey = false;
    if (!ctx_) return false;
    // pts advances by one per call, matching the 1/fps time base.
    frame_->pts = pts_++;
    frame_->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(ctx_, frame_) < 0) return false;
    for (;;) {
        const int rc = avcodec_receive_packet(ctx_, packet_);
        // EAGAIN means the encoder wants more input. It ends the loop with success, so out may be
        // empty while frames are buffered.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) return false;
        out.insert(out.end(), packet_->data, packet_->data + packet_->size);
        isKey = isKey || (packet_->flags & AV_PKT_FLAG_KEY);
        av_packet_unref(packet_);
    }
    return true;
}

}  // namespace vm::camsim
