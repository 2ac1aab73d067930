#pragma once
// H.264 decoder and renderer of one pane (live player) or playback window (file player). Decoding
// uses libavcodec through a process-wide table of 128 decoder slots, one thread per stream
// (thread_count 1); every decoded picture goes to the owned render target on the same thread.
//
// A decoder made while all 128 slots are taken keeps slot index 128, has no render target and
// never decodes or draws.
#include "client/media/CRenderTarget.h"
#include "client/platform/WindowTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vm {

class COrvaneDecoder {
public:
    static constexpr int kSlotCount = 128;
    static constexpr int kInitialWidth = 490;
    static constexpr int kInitialHeight = 385;

    COrvaneDecoder();  // takes the lowest free slot
    virtual ~COrvaneDecoder();
    COrvaneDecoder(const COrvaneDecoder&) = delete;
    COrvaneDecoder& operator=(const COrvaneDecoder&) = delete;

    int SlotIndex() const { return slot_; }

    // Decodes one payload (one access unit) and renders every picture it completes. Returns the
    // number of pictures rendered, the library's negative error code, or -1 without a slot, for a
    // null payload or a size <= 0.
    int Decode(const std::uint8_t* payload, int size);

    // The pane (or playback) window, its caption (UTF-8) and the owning player's status icons.
    void AttachWindow(std::string_view captionUtf8, WindowHandle window, CRenderTarget::StatusSource owner);
    void SetAlarmMark(bool on);
    void SetRecordingMark(bool on);
    void RequestSnapshot(const std::string& path);

    // The size of the last decoded picture; 490 x 385 until the first one.
    int PictureWidth() const { return width_.load(); }
    int PictureHeight() const { return height_.load(); }

    // Null when the decoder has no slot.
    CRenderTarget* RenderTarget() { return target_.get(); }

private:
    int slot_ = kSlotCount;
    std::atomic<int> width_{kInitialWidth};
    std::atomic<int> height_{kInitialHeight};
    std::unique_ptr<CRenderTarget> target_;
};

}  // namespace vm
