#pragma once
// A worker thread with a stop flag and a bounded join. Stop never kills the thread: it raises the
// flag, signals the stop event and runs the wakers (e.g. shutting a socket down) so that blocking
// calls return, then waits for the thread up to the bound.
#include "client/platform/CAutoEvent.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vm {

class CWorkerThread {
public:
    CWorkerThread() = default;
    ~CWorkerThread();  // Stop with a 5 s bound; detaches (never terminates) a thread that overruns
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    bool Start(std::function<void(CWorkerThread&)> body);
    bool Running() const;
    bool StopRequested() const { return stop_.load(std::memory_order_acquire); }

    // Sleeps up to `timeout`; returns true early when a stop was requested.
    bool WaitForStop(std::chrono::milliseconds timeout);

    // Called by Stop (from the stopping thread) to wake a blocking call of the body.
    void SetWaker(std::function<void()> waker);

    // Requests the stop, wakes the body and waits up to `bound`. True when the thread ended.
    bool Stop(std::chrono::milliseconds bound);

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::shared_ptr<std::atomic<bool>> finished_;
    CAutoEvent stopEvent_;
    std::mutex wakerMutex_;
    std::function<void()> waker_;
};

}  // namespace vm
