#include "client/media/COrvaneDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <array>
#include <mutex>

namespace vm {
namespace {

// One entry of the process-wide decoder table. Only its owner's decoding thread uses it between
// construction and destruction of the owner; taking and releasing entries is serialised by
// g_slotsMutex.
struct DecoderSlot {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int initResult = 0;  // < 0: the codec could not be set up and the slot decodes nothing

    ~DecoderSlot() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

std::mutex g_slotsMutex;
std::array<std::unique_ptr<DecoderSlot>, COrvaneDecoder::kSlotCount> g_slots;

int OpenH264(DecoderSlot& slot) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) return AVERROR_DECODER_NOT_FOUND;
    slot.context = avcodec_alloc_context3(codec);
    slot.frame = av_frame_alloc();
    slot.packet = av_packet_alloc();
    if (!slot.context || !slot.frame || !slot.packet) return AVERROR(ENOMEM);
    // One decoding thread per stream: threaded decoding costs far more CPU per frame, which a
    // wall of many panes cannot pay.
    slot.context->thread_count = 1;
    return avcodec_open2(slot.context, codec, nullptr);
}

// The lowest free slot, set up for H.264; kSlotCount when every slot is taken. A slot whose codec
// cannot be opened is still taken (and decodes nothing).
int TakeSlot() {
    std::lock_guard lock(g_slotsMutex);
    for (int i = 0; i < COrvaneDecoder::kSlotCount; ++i) {
        if (g_slots[i]) continue;
        g_slots[i] = std::make_unique<DecoderSlot>();
        g_slots[i]->initResult = OpenH264(*g_slots[i]);
        return i;
    }
    return COrvaneDecoder::kSlotCount;
}

void ReleaseSlot(int index) {
    if (index < 0 || index >= COrvaneDecoder::kSlotCount) return;
    std::lock_guard lock(g_slotsMutex);
    g_slots[index].reset();
}

bool IsEightBit420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

}  // namespace

COrvaneDecoder::COrvaneDecoder() : slot_(TakeSlot()) {
    if (slot_ < kSlotCount) target_ = std::make_unique<CRenderTarget>();
}

COrvaneDecoder::~COrvaneDecoder() {
    target_.reset();
    ReleaseSlot(slot_);
}

int COrvaneDecoder::Decode(const std::uint8_t* payload, int size) {
    if (slot_ >= kSlotCount || !payload || size <= 0) return -1;
    DecoderSlot& slot = *g_slots[slot_];
    if (slot.initResult < 0) return slot.initResult;

    // A packet without its own buffer is copied (with the padding the parser needs) by the library.
    slot.packet->data = const_cast<std::uint8_t*>(payload);
    slot.packet->size = size;
    const int sent = avcodec_send_packet(slot.context, slot.packet);
    slot.packet->data = nullptr;
    slot.packet->size = 0;
    if (sent < 0) return sent;

    int rendered = 0;
    while (avcodec_receive_frame(slot.context, slot.frame) == 0) {
        const AVFrame& f = *slot.frame;
        // Only 8-bit 4:2:0 pictures match the converter's plane layout; others are not drawn.
        if (f.width > 0 && f.height > 0 && IsEightBit420(f.format)) {
            width_.store(f.width);
            height_.store(f.height);
            const YuvPlanes planes{f.data[0], f.data[1], f.data[2], f.linesize[0], f.linesize[1], f.linesize[2],
                                   f.width, f.height};
            target_->Render(planes);
            ++rendered;
        }
        av_frame_unref(slot.frame);
    }
    return rendered;
}

void COrvaneDecoder::AttachWindow(std::string_view captionUtf8, WindowHandle window,
                                  CRenderTarget::StatusSource owner) {
    if (target_) target_->AttachWindow(window, captionUtf8, std::move(owner));
}

void COrvaneDecoder::SetAlarmMark(bool on) {
    if (target_) target_->SetAlarmMark(on);
}

void COrvaneDecoder::SetRecordingMark(bool on) {
    if (target_) target_->SetRecordingMark(on);
}

void COrvaneDecoder::RequestSnapshot(const std::string& path) {
    if (target_) target_->RequestSnapshot(path);
}

}  // namespace vm
