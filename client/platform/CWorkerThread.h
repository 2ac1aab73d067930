#pragma once
// A worker thread with a stop flag and a bounded join. Stop never kills the thread: it raises the
// flag, signals the stop event and runs the wakers (e.g. shutting a socket down) so that blocking
// calls return, then waits for the thread up to the bound.
//
// The body receives a handle that shares the thread's state (stop flag, waker) and lives as long
// as the body runs, so a thread that overruns its bound and is detached never touches a destroyed
// CWorkerThread. A restarted thread begins with a cleared stop flag and keeps its waker.
#include "client/platform/CAutoEvent.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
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
    bool StopRequested() const { return state_->stop.load(std::memory_order_acquire); }

    // Sleeps up to `timeout`; returns true early when a stop was requested.
    bool WaitForStop(std::chrono::milliseconds timeout);

    // Called by Stop (from the stopping thread) to wake a blocking call of the body. Stop runs it
    // under a lock that SetWaker also takes: after SetWaker({}) returns, the old waker is not
    // running and will not run again (so the body may then close the socket it shuts down).
    // A waker must not call SetWaker itself.
    void SetWaker(std::function<void()> waker);

    // Requests the stop, wakes the body and waits up to `bound`. True when the thread ended.
    bool Stop(std::chrono::milliseconds bound);

private:
    // Shared by the owner and the running body (kept alive by both).
    struct State {
        std::atomic<bool> stop{false};
        std::mutex mutex;             // guards `finished`, pairs with `changed`
        std::condition_variable changed;  // stop requested or body finished
        bool finished = true;
        std::mutex wakerMutex;
        std::function<void()> waker;
    };
    struct BodyHandle {};
    CWorkerThread(BodyHandle, std::shared_ptr<State> state);
    void RequestStop();

    std::thread thread_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    bool isBodyHandle_ = false;
};

}  // namespace vm
