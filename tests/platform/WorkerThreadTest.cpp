/*
 * Tests CAutoEvent and CWorkerThread against timing bounds. The event latches a single signal that
 * one Wait consumes. The worker's Start runs a body on a new thread and passes it the worker
 * itself. Stop sets a stop flag, calls the current waker and waits up to its bound. A body either
 * polls WaitForStop or installs a waker that unblocks a blocking call. Stop returns false when its
 * bound passes or when the body itself calls it, and the destructor detaches a thread that
 * outlives its bound.
 */
#include "client/platform/CAutoEvent.h"
#include "client/platform/CWorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vm::CAutoEvent;
using vm::CWorkerThread;

// Two Sets before a Wait still release only one Wait, and a successful Wait clears the signal
// again.
TEST(AutoEvent, WaitsTimeOutAndEachSetReleasesOneWait) {
    CAutoEvent event;
    const auto start = Clock::now();
    EXPECT_FALSE(event.Wait(40ms));
    // steady_clock is monotonic, so this checks that the failed Wait used its whole 40 ms bound.
    EXPECT_GE(Clock::now() - start, 40ms);

    event.Set();
    event.Set();  // not counted: one signal
    EXPECT_TRUE(event.Wait(0ms));
    EXPECT_FALSE(event.Wait(0ms)) << "the event resets itself";

    event.Set();
    event.Reset();
    EXPECT_FALSE(event.Wait(0ms));

    // The setter signals after 30 ms, so the 10 s Wait must wake on the Set rather than time out.
    std::thread setter([&] {
        std::this_thread::sleep_for(30ms);
        event.Set();
    });
    EXPECT_TRUE(event.Wait(10s));
    setter.join();
    // The Wait above already consumed the setter's signal, so nothing is pending here.
    EXPECT_FALSE(event.Wait(std::chrono::milliseconds::min())) << "negative time-out returns at once";
}

TEST(WorkerThread, StopEndsAPollingBodyAndTheThreadCanRestart) {
    CWorkerThread worker;
    std::atomic<int> rounds{0}, wakes{0};
    // The waker counts calls, so the final tally shows how often Stop invoked it over both runs.
    worker.SetWaker([&] { ++wakes; });  // set before Start, kept across runs
    auto body = [&](CWorkerThread& self) {
        ++rounds;
        // With a 10 s bound, only a stop request ends this loop within the test's 5 s Stop bounds.
        while (!self.WaitForStop(10s)) {
        }
    };
    ASSERT_TRUE(worker.Start(body));
    EXPECT_TRUE(worker.Running());
    EXPECT_FALSE(worker.Start(body)) << "already running";
    EXPECT_TRUE(worker.Stop(5s));
    EXPECT_FALSE(worker.Running());
    // The flag outlives the finished thread and is cleared only by the next Start.
    EXPECT_TRUE(worker.StopRequested());

    ASSERT_TRUE(worker.Start(body));
    EXPECT_FALSE(worker.StopRequested()) << "a new run starts with the flag cleared";
    EXPECT_TRUE(worker.Stop(5s));
    EXPECT_EQ(rounds.load(), 2);
    // Each of the two Stops called the waker once, so a waker set before the first Start served
    // both runs.
    EXPECT_EQ(wakes.load(), 2);
    // With no thread running, Stop succeeds at once even with a 1 ms bound.
    EXPECT_TRUE(worker.Stop(1ms)) << "nothing left to stop";
}

// socketpair gives two connected local sockets. Nothing is ever written to pair[1], so recv on
// pair[0] blocks until the waker shuts that socket down.
TEST(WorkerThread, WakerShutsDownTheSocketABlockedRecvWaitsOn) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // -2 differs from both of recv's possible results here, 0 and -1, so an untouched value shows
    // that recv never returned.
    std::atomic<ssize_t> received{-2};
    CAutoEvent blocking;
    CWorkerThread worker;
    ASSERT_TRUE(worker.Start([&](CWorkerThread& self) {
        const int fd = pair[0];
        self.SetWaker([fd] { ::shutdown(fd, SHUT_RDWR); });
        char buf[16];
        // Signals the test thread just before recv, and the sleep after the Wait gives the body
        // time to block inside it.
        blocking.Set();
        received = ::recv(fd, buf, sizeof buf, 0);  // nothing is ever sent
        // An empty waker is set before the body returns, so no later Stop calls the closure that
        // shuts down fd.
        self.SetWaker({});
    }));
    ASSERT_TRUE(blocking.Wait(5s));
    std::this_thread::sleep_for(20ms);  // let it enter recv()
    const auto start = Clock::now();
    EXPECT_TRUE(worker.Stop(3s));
    // Stop ending far below its 3 s bound shows that the waker, not the time-out, ended the recv.
    EXPECT_LT(Clock::now() - start, 1s);
    // After shutdown, recv reports an orderly end with 0 rather than an error.
    EXPECT_EQ(received.load(), 0);
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(WorkerThread, BoundedStopReturnsFalseForABodyThatOverruns) {
    CWorkerThread worker;
    // The lambda holds its own copy of the shared_ptr, so the event stays alive for the thread
    // whatever happens to the test's copy.
    auto release = std::make_shared<CAutoEvent>();
    ASSERT_TRUE(worker.Start([release](CWorkerThread&) { release->Wait(10s); }));
    // The body ignores the stop flag, so Stop gives up after 30 ms while the thread keeps running.
    EXPECT_FALSE(worker.Stop(30ms));
    EXPECT_TRUE(worker.Running());
    release->Set();
    // Once released, the body returns and this second Stop can join the thread.
    EXPECT_TRUE(worker.Stop(5s));
}

TEST(WorkerThread, StopFromInsideTheBodyDoesNotDeadlock) {
    CWorkerThread worker;
    std::atomic<int> stopResult{-1};
    ASSERT_TRUE(worker.Start([&](CWorkerThread& self) {
        // Stop called on the worker's own thread returns false (stopResult 0) instead of waiting
        // on itself, yet it still raises the stop flag.
        stopResult = self.Stop(1s) ? 1 : 0;
        EXPECT_TRUE(self.StopRequested());
    }));
    EXPECT_TRUE(worker.Stop(5s));
    EXPECT_EQ(stopResult.load(), 0);
}

// Waits the destructor's 5 s bound once.
TEST(WorkerThread, DestructorDetachesAnOverrunningThreadThatKeepsItsState) {
    // Everything the body touches is a shared_ptr copied into the lambda, so it outlives the
    // worker destroyed at the closing brace.
    auto release = std::make_shared<CAutoEvent>();
    auto finished = std::make_shared<CAutoEvent>();
    auto sawStop = std::make_shared<std::atomic<bool>>(false);
    {
        CWorkerThread worker;
        ASSERT_TRUE(worker.Start([release, finished, sawStop](CWorkerThread& self) {
            release->Wait(60s);  // ignores the stop
            *sawStop = self.StopRequested() && self.WaitForStop(0ms);
            // Clears the waker before signalling completion, so nothing calls it after the body
            // ends.
            self.SetWaker({});
            finished->Set();
        }));
    }  // the destructor gives up after its bound and detaches
    // The body is released only after the destructor has returned, which is possible only because
    // the thread was detached rather than joined.
    release->Set();
    ASSERT_TRUE(finished->Wait(10s));
    // The detached body still saw the stop request: StopRequested was true and WaitForStop(0ms)
    // returned at once.
    EXPECT_TRUE(sawStop->load());
    std::this_thread::sleep_for(20ms);  // let the detached thread end before the program does
}

}  // namespace
