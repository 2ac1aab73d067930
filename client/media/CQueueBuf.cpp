/*
 * A deque of owned frames guarded by one mutex. Push moves a frame in at the tail while fewer than
 * kCapacity frames are held. PopInto removes the head and copies it into the consumer's work
 * frame. Clear, also run by the destructor, frees whatever is left.
 */
#include "client/media/CQueueBuf.h"

#include <cstring>

namespace vm {

CQueueBuf::~CQueueBuf() { Clear(); }

bool CQueueBuf::Push(std::unique_ptr<MediaFrame>& frame) {
    if (!frame) return false;
    std::lock_guard lock(mutex_);
    // A full queue refuses rather than drops, leaving the frame with the caller.
    if (frames_.size() >= kCapacity) return false;
    frames_.push_back(std::move(frame));
    return true;
}

bool CQueueBuf::PopInto(MediaWorkFrame& destination) {
    std::lock_guard lock(mutex_);
    if (frames_.empty()) return false;
    std::unique_ptr<MediaFrame> head = std::move(frames_.front());
    frames_.pop_front();
    const std::size_t size = head->header.payloadSize;
    // `head` has already left the deque, so returning here frees the oversized frame.
    if (size > destination.buffer.size()) return false;
    destination.header = head->header;
    if (size > 0) std::memcpy(destination.buffer.data(), head->payload.get(), size);
    return true;
}

void CQueueBuf::Clear() {
    std::lock_guard lock(mutex_);
    frames_.clear();
}

std::size_t CQueueBuf::Size() const {
    std::lock_guard lock(mutex_);
    return frames_.size();
}

}  // namespace vm
