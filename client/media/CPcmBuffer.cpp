/*
 * Moves PCM bytes from a producer, which may wait briefly for room in Push, to a consumer that
 * takes bytes with Pop. The mutex guards the byte queue. The condition variable wakes a waiting
 * Push whenever Pop or Clear frees space.
 */
#include "client/media/CPcmBuffer.h"

#include <algorithm>

namespace vm {

bool CPcmBuffer::Push(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // A block larger than the whole capacity could never fit, so it is refused at once instead of
    // waiting out `wait`.
    if (size > capacity_) return false;
    const bool room = drained_.wait_for(lock, wait, [&] { return capacity_ - bytes_.size() >= size; });
    if (!room) return false;
    bytes_.insert(bytes_.end(), data, data + size);
    return true;
}

std::size_t CPcmBuffer::Pop(std::uint8_t* out, std::size_t maxBytes) {
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        count = std::min(maxBytes, bytes_.size());
        std::copy_n(bytes_.begin(), count, out);
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));
    }
    // Notified after the lock is released and only when bytes were removed, so a waiting Push
    // rechecks its room against the smaller queue.
    if (count > 0) drained_.notify_all();
    return count;
}

void CPcmBuffer::Clear() {
    {
        std::lock_guard lock(mutex_);
        bytes_.clear();
    }
    drained_.notify_all();
}

std::size_t CPcmBuffer::Size() const {
    std::lock_guard lock(mutex_);
    return bytes_.size();
}

}  // namespace vm
