#pragma once
// The bounded, locked first-in-first-out frame queue between one producer thread and one consumer
// thread (live video and audio queues, the capture queue of talk-back). There is no blocking wait:
// consumers poll with PopInto.
//
// Ownership: a frame belongs to the queue from a successful Push until PopInto or Clear frees it.
// A Push on a full queue leaves the frame with the caller.
#include "client/media/MediaFrame.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace vm {

class CQueueBuf {
public:
    static constexpr std::size_t kCapacity = 30;

    CQueueBuf() = default;
    virtual ~CQueueBuf();
    CQueueBuf(const CQueueBuf&) = delete;
    CQueueBuf& operator=(const CQueueBuf&) = delete;

    // Appends at the tail when fewer than kCapacity frames are queued: `frame` is then emptied and
    // true returned. On a full queue returns false and `frame` still owns the frame.
    bool Push(std::unique_ptr<MediaFrame>& frame);

    // Removes the head frame and copies its header and payload into `destination` (inside the
    // lock, so a consumer never sees a half-removed frame). A head frame whose payload is larger
    // than the destination's buffer is removed and freed without copying and false returned; an
    // empty queue returns false.
    bool PopInto(MediaWorkFrame& destination);

    // Frees every queued frame.
    void Clear();

    std::size_t Size() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<MediaFrame>> frames_;
};

}  // namespace vm
