#pragma once
// The bounded hand-over of decoded PCM from the player's thread to the audio device thread.
// A block is queued whole or not at all; when there is no room the producer waits a short while
// for the device to drain some and otherwise drops the block, so a stalled device never holds up
// the player.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace vm {

class CPcmBuffer {
public:
    explicit CPcmBuffer(std::size_t capacityBytes) : capacity_(capacityBytes) {}

    // Appends `size` bytes when they fit, waiting up to `wait` for room. False: block dropped.
    bool Push(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds wait);
    // Moves up to `maxBytes` of the oldest bytes into `out`; returns how many.
    std::size_t Pop(std::uint8_t* out, std::size_t maxBytes);
    void Clear();
    std::size_t Size() const;

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable drained_;
    std::deque<std::uint8_t> bytes_;
};

}  // namespace vm
