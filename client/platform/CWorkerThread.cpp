/*
 * Runs a body function on a std::thread that shares one State block with its owner through a
 * shared_ptr. Start clears the stop and finished flags, then launches a lambda that gives the body
 * a body handle over the same State and sets finished when the body returns. Stop raises the stop
 * flag, wakes waiters, runs the waker, then waits on the condition variable for finished before
 * joining. Body handles own no thread, so Start refuses them and Stop on them only signals.
 */
#include "client/platform/CWorkerThread.h"

#include <algorithm>
#include <system_error>

namespace vm {

namespace {

// wait_for with an enormous time-out overflows the clock arithmetic; a year is "forever" here.
std::chrono::milliseconds Clamped(std::chrono::milliseconds timeout) {
    // For example a time-out of -5 ms becomes 0, so wait_for checks its predicate once and
    // returns; anything above 8760 hours becomes exactly 8760 hours.
    constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24 * 365);
    if (timeout < std::chrono::milliseconds::zero()) return std::chrono::milliseconds::zero();
    return std::min(timeout, kLongest);
}

}  // namespace

CWorkerThread::CWorkerThread(BodyHandle, std::shared_ptr<State> state)
    : state_(std::move(state)), isBodyHandle_(true) {}

CWorkerThread::~CWorkerThread() {
    if (isBodyHandle_ || !thread_.joinable()) return;
    if (!Stop(std::chrono::seconds(5))) thread_.detach();  // its state lives on with the body
}

bool CWorkerThread::Start(std::function<void(CWorkerThread&)> body) {
    if (isBodyHandle_ || !body || Running()) return false;
    // Running() was false, so the old body has set finished; the join is needed because assigning
    // over a joinable std::thread terminates the program.
    if (thread_.joinable()) thread_.join();  // the previous run has finished
    {
        std::lock_guard lock(state_->mutex);
        state_->stop.store(false, std::memory_order_release);
        state_->finished = false;
    }
    try {
        // The lambda holds its own copy of the shared_ptr, so State outlives this object when the
        // thread is detached.
        thread_ = std::thread([state = state_, body = std::move(body)] {
            CWorkerThread handle(BodyHandle{}, state);
            body(handle);
            {
                std::lock_guard lock(state->mutex);
                state->finished = true;
            }
            state->changed.notify_all();
        });
    } catch (const std::system_error&) {
        std::lock_guard lock(state_->mutex);
        state_->finished = true;
        return false;
    }
    return true;
}

bool CWorkerThread::Running() const {
    // For the owner, a thread never started or already joined reads as not running without taking
    // the lock; a body handle has no thread object and reads the shared flag.
    if (!isBodyHandle_ && !thread_.joinable()) return false;
    std::lock_guard lock(state_->mutex);
    return !state_->finished;
}

bool CWorkerThread::WaitForStop(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, Clamped(timeout), [this] {
        return state_->stop.load(std::memory_order_acquire);
    });
}

void CWorkerThread::SetWaker(std::function<void()> waker) {
    std::lock_guard lock(state_->wakerMutex);
    state_->waker = std::move(waker);
}

void CWorkerThread::RequestStop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop.store(true, std::memory_order_release);
    }
    state_->changed.notify_all();
    // The waker runs under wakerMutex rather than mutex, so a waker that blocks does not hold up
    // Running() or the body's finished notification.
    std::lock_guard lock(state_->wakerMutex);
    if (state_->waker) state_->waker();
}

bool CWorkerThread::Stop(std::chrono::milliseconds bound) {
    RequestStop();
    // The body (or its own handle) cannot wait for itself.
    if (isBodyHandle_ || (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()))
        return false;
    if (!thread_.joinable()) return true;
    {
        std::unique_lock lock(state_->mutex);
        // On time-out the thread stays joinable and false is returned; the destructor then
        // detaches it.
        if (!state_->changed.wait_for(lock, Clamped(bound), [this] { return state_->finished; }))
            return false;
    }
    thread_.join();
    return true;
}

}  // namespace vm
