/*
 * Wraps FFmpeg's AAC-LC encoder for mono float input. Open builds the codec context plus a frame
 * and a packet that are reused. Encode copies one frame of samples in, drains every packet the
 * codec has ready and puts an ADTS header from WriteAdtsHeader in front of each. Close frees all
 * three objects and restarts the sample timestamp; the destructor and each Open call it first, so
 * the encoder can be reopened at another rate.
 */
#include "testbed/camsim/CAacEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vm::camsim {

namespace {
int SamplingIndex(int sampleRate) {
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    for (int i = 0; i < int(std::size(rates)); ++i)
        if (rates[i] == sampleRate) return i;
    // A rate missing from the table falls back to index 11, the 8000 Hz entry.
    return 11;
}
}  // namespace

CAacEncoder::~CAacEncoder() { Close(); }

void CAacEncoder::Close() {
    avcodec_free_context(&ctx_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    pts_ = 0;
}

// Before Open there is no context, so the usual AAC-LC frame size is reported.
int CAacEncoder::FrameSamples() const { return ctx_ ? ctx_->frame_size : 1024; }

bool CAacEncoder::Open(int sampleRate) {
    Close();
    sampleRate_ = sampleRate;
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) {
        error_ = "the aac encoder is not available in libavcodec";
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
    ctx_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx_->sample_rate = sampleRate;
    av_channel_layout_default(&ctx_->ch_layout, 1);
    // 16 kbit/s at 8000 Hz or below, 24 kbit/s above.
    ctx_->bit_rate = sampleRate <= 8000 ? 16000 : 24000;
    // A time base of one sample makes pts count samples, and Encode advances it by frame_size for
    // each frame.
    ctx_->time_base = AVRational{1, sampleRate};
    ctx_->thread_count = 1;
    if (avcodec_open2(ctx_, codec, nullptr) < 0) {
        error_ = "cannot open the aac encoder";
        Close();
        return false;
    }
    frame_->format = ctx_->sample_fmt;
    // The frame is sized from frame_size only here, after avcodec_open2 has set it.
    frame_->nb_samples = ctx_->frame_size;
    frame_->sample_rate = sampleRate;
    av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout);
    if (av_frame_get_buffer(frame_, 0) < 0) {
        error_ = "cannot allocate the audio frame";
        Close();
        return false;
    }
    return true;
}

void CAacEncoder::WriteAdtsHeader(uint8_t* h, int sampleRate, int rawSize) {
    // The ADTS length counts the 7 header bytes too and is split over bytes 3 to 5. For example,
    // rawSize 200 gives 207, so h[4] = 207 >> 3 = 25 and h[5] = (7 << 5) | 0x1F = 0xFF.
    const int length = rawSize + 7;
    const int profile = 1;  // AAC-LC (object type 2) minus one
    const int index = SamplingIndex(sampleRate);
    const int channels = 1;
    h[0] = 0xFF;
    h[1] = 0xF1;  // MPEG-4, layer 0, no CRC
    h[2] = uint8_t((profile << 6) | (index << 2) | (channels >> 2));
    h[3] = uint8_t(((channels & 3) << 6) | ((length >> 11) & 0x03));
    h[4] = uint8_t((length >> 3) & 0xFF);
    h[5] = uint8_t(((length & 7) << 5) | 0x1F);
    h[6] = 0xFC;
}

bool CAacEncoder::Encode(const float* samples, std::vector<std::vector<uint8_t>>& out) {
    if (!ctx_) return false;
    // The codec may still refer to the previous frame's buffer, so it is made writable before
    // being overwritten.
    if (av_frame_make_writable(frame_) < 0) return false;
    // With planar float and one channel, data[0] holds the whole frame. samples must hold at least
    // frame_size values.
    std::memcpy(frame_->data[0], samples, sizeof(float) * size_t(ctx_->frame_size));
    frame_->pts = pts_;
    pts_ += ctx_->frame_size;
    if (avcodec_send_frame(ctx_, frame_) < 0) return false;
    for (;;) {
        const int rc = avcodec_receive_packet(ctx_, packet_);
        // EAGAIN means the codec needs more input before it gives a packet, which is how the
        // one-frame start delay shows.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) return false;
        std::vector<uint8_t> adts(size_t(packet_->size) + 7);
        WriteAdtsHeader(adts.data(), sampleRate_, packet_->size);
        std::copy(packet_->data, packet_->data + packet_->size, adts.begin() + 7);
        out.push_back(std::move(adts));
        av_packet_unref(packet_);
    }
    return true;
}

}  // namespace vm::camsim
