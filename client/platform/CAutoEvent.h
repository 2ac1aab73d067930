#pragma once
// An auto-reset event: Set wakes one waiter (or the next one to wait) and resets itself.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vm {

class CAutoEvent {
public:
    void Set();
    void Reset();
    // True when the event was signalled within the time-out (and is now reset); false on time-out.
    bool Wait(std::chrono::milliseconds timeout);
    void Wait();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

}  // namespace vm
