/*
 * Feeds 16-bit mono PCM to FFmpeg's AAC encoder and passes each packet, prefixed with an ADTS
 * header, to the caller's sink. Open allocates the codec context and a reusable input frame and
 * packet, and must succeed before Encode does anything. Encode slices whole frames from the
 * pending byte buffer, and DrainPackets collects whatever the encoder releases. Close flushes and
 * frees everything, and is called from Open and from the destructor.
 */
#include "client/media/CAacEncoder.h"

#include "client/media/CAdtsHeader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cstring>

namespace vm {

namespace {
constexpr std::size_t kBytesPerSample = 2;
// About 3 bits per input sample: 24 kbit/s at 8 kHz, clear enough for speech.
constexpr int kBitsPerSample = 3;
}  // namespace

CAacEncoder::~CAacEncoder() { Close(); }

bool CAacEncoder::Open(int sampleRate) {
    Close();
    // Checked first because every emitted frame needs an ADTS header, and that header can only
    // carry rates from the MPEG-4 table.
    if (CAdtsHeader::SampleRateIndex(sampleRate) < 0) return false;
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (codec == nullptr) return false;
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
        Close();
        return false;
    }
    context_->sample_rate = sampleRate;
    context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&context_->ch_layout, 1);
    // At 8000 Hz this gives 8000 × 3 = 24000 bit/s.
    context_->bit_rate = static_cast<int64_t>(sampleRate) * kBitsPerSample;
    context_->profile = FF_PROFILE_AAC_LOW;
    // A frame_size of 0 would mean variable-size input, which the fixed-size slicing in Encode
    // cannot supply.
    if (avcodec_open2(context_, codec, nullptr) < 0 || context_->frame_size <= 0) {
        Close();
        return false;
    }
    frame_->nb_samples = context_->frame_size;
    frame_->format = context_->sample_fmt;
    frame_->sample_rate = sampleRate;
    if (av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout) < 0 ||
        av_frame_get_buffer(frame_, 0) < 0) {
        Close();
        return false;
    }
    sampleRate_ = sampleRate;
    return true;
}

void CAacEncoder::Close() {
    if (context_ != nullptr && packet_ != nullptr && avcodec_is_open(context_) &&
        avcodec_send_frame(context_, nullptr) >= 0) {
        // Let the encoder finish its delayed frames; they belong to a stream that has ended.
        while (avcodec_receive_packet(context_, packet_) >= 0) av_packet_unref(packet_);
    }
    // The free functions accept null pointers and reset them to null, so Close also works on a
    // half-opened or already closed encoder.
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    sampleRate_ = 0;
    pending_.clear();
}

bool CAacEncoder::Encode(const std::uint8_t* pcm, std::size_t bytes, const FrameSink& sink) {
    if (!IsOpen()) return false;
    if (bytes > 0) pending_.insert(pending_.end(), pcm, pcm + bytes);
    const std::size_t frameBytes = static_cast<std::size_t>(context_->frame_size) * kBytesPerSample;
    std::size_t used = 0;
    bool ok = true;
    while (ok && pending_.size() - used >= frameBytes) {
        // The encoder may still reference the frame's buffer from the previous send; this gives
        // the frame its own buffer before the samples are overwritten.
        if (av_frame_make_writable(frame_) < 0) {
            ok = false;
            break;
        }
        auto* samples = reinterpret_cast<float*>(frame_->data[0]);
        for (int i = 0; i < context_->frame_size; ++i) {
            std::int16_t sample;
            std::memcpy(&sample, pending_.data() + used + static_cast<std::size_t>(i) * 2, 2);
            // Dividing by 32768 maps -32768..32767 to -1.0 up to just under 1.0, the range float
            // planar input uses.
            samples[i] = static_cast<float>(sample) / 32768.0f;
        }
        used += frameBytes;
        ok = EncodeOneFrame(sink);
    }
    // Consumed bytes are removed even after an error; with 1024-sample frames, 3000 pending bytes
    // yield one frame and leave 952.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    return ok;
}

bool CAacEncoder::EncodeOneFrame(const FrameSink& sink) {
    if (avcodec_send_frame(context_, frame_) < 0) return false;
    return DrainPackets(sink);
}

bool CAacEncoder::DrainPackets(const FrameSink& sink) {
    for (;;) {
        const int result = avcodec_receive_packet(context_, packet_);
        // EAGAIN means the encoder needs more input before it releases another packet.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) return false;
        const auto rawSize = static_cast<std::size_t>(packet_->size);
        CAdtsHeader::Fields fields;
        fields.sampleRate = sampleRate_;
        // A 200-byte packet becomes a 207-byte frame; the defaults in Fields supply AAC LC and one
        // channel.
        fields.frameLength = CAdtsHeader::kSize + rawSize;
        adtsFrame_.resize(fields.frameLength);
        // A frame too long for the 13-bit length field cannot be framed; it is left out.
        if (CAdtsHeader::Write(fields, adtsFrame_.data())) {
            std::memcpy(adtsFrame_.data() + CAdtsHeader::kSize, packet_->data, rawSize);
            sink(adtsFrame_.data(), adtsFrame_.size());
        }
        av_packet_unref(packet_);
    }
}

}  // namespace vm
