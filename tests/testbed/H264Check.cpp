/*
 * Wraps a libavcodec H.264 decoder that treats bitstream and buffer errors as failures, to check
 * that produced video decodes without errors. Decode sends one access unit and then drains every
 * picture the decoder has ready. DecodeStream first cuts a raw elementary stream into units with
 * the libavcodec parser. Finish sends the end-of-stream packet and drains what is left. Drain
 * counts pictures and records the last picture's size, and it fails on any frame flagged with
 * decode errors. One instance keeps decoder state across calls, so units must arrive in stream
 * order, with Finish at the end.
 */
#include "tests/testbed/H264Check.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace vm::test {

H264Check::H264Check() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ctx_ = avcodec_alloc_context3(codec);
    // AV_EF_EXPLODE makes the decoder return an error instead of concealing damage, which is what
    // lets Decode report it.
    ctx_->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
    ctx_->thread_count = 1;
    avcodec_open2(ctx_, codec, nullptr);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
}

H264Check::~H264Check() {
    avcodec_free_context(&ctx_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

bool H264Check::Drain() {
    for (;;) {
        const int rc = avcodec_receive_frame(ctx_, frame_);
        // EAGAIN means the decoder needs more input, and EOF follows a flush. Both end a
        // successful drain.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return false;
        if (frame_->decode_error_flags != 0) return false;
        ++pictures_;
        width_ = frame_->width;
        height_ = frame_->height;
        av_frame_unref(frame_);
    }
}

bool H264Check::Decode(const std::string& unit) {
    if (av_new_packet(packet_, int(unit.size())) < 0) return false;
    // av_new_packet sized the buffer to unit.size(), so the copy fills it exactly.
    std::copy(unit.begin(), unit.end(), packet_->data);
    const int rc = avcodec_send_packet(ctx_, packet_);
    av_packet_unref(packet_);
    return rc >= 0 && Drain();
}

bool H264Check::DecodeStream(const std::string& stream) {
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    if (!parser) return false;
    bool ok = true;
    const auto* data = reinterpret_cast<const uint8_t*>(stream.data());
    int left = int(stream.size());
    // One extra pass with no input hands over the last access unit.
    for (bool flushing = false; ok;) {
        uint8_t* unit = nullptr;
        int unitSize = 0;
        const int used = av_parser_parse2(parser, ctx_, &unit, &unitSize, flushing ? nullptr : data,
                                          flushing ? 0 : left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0) ok = false;
        if (!flushing) {
            data += used;
            left -= used;
        }
        if (unitSize > 0) ok = ok && Decode(std::string(reinterpret_cast<const char*>(unit), std::size_t(unitSize)));
        if (flushing) break;
        // Once all input is used, one more call with null data makes the parser release its
        // buffered last unit.
        if (left == 0) flushing = true;
    }
    av_parser_close(parser);
    return ok && Finish();
}

bool H264Check::Finish() { return avcodec_send_packet(ctx_, nullptr) >= 0 && Drain(); }

}  // namespace vm::test
