/*
 * Implements the auto-reset event with a flag guarded by a mutex and a condition variable. Set
 * raises the flag and wakes one waiter, and a successful wait clears the flag again. A Set made
 * while nobody waits stays pending for the next Wait.
 */
#include "client/platform/CAutoEvent.h"

namespace vm {

void CAutoEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    // The notify comes after the lock is released, so the woken thread does not block at once on
    // the mutex.
    cv_.notify_one();
}

void CAutoEvent::Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool CAutoEvent::Wait(std::chrono::milliseconds timeout) {
    // A huge time-out would overflow the clock arithmetic of wait_for: treat it as "forever".
    if (timeout >= std::chrono::hours(24 * 365)) {
        Wait();
        return true;
    }
    // A negative time-out becomes a single check of the flag.
    if (timeout < std::chrono::milliseconds::zero()) timeout = std::chrono::milliseconds::zero();
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
    signalled_ = false;
    return true;
}

void CAutoEvent::Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
}

}  // namespace vm
