/*
 * Checks CWindowRegistry, which maps QObjects to numeric handles and calls each handle's handler
 * on its object's thread. PostMessage queues through the Qt event loop, SendMessage waits for the
 * handler's result, and a handle stops working once its object is destroyed or unregistered.
 * WindowThread puts a window on its own running QThread, so sends from the test thread must cross
 * threads. Tests that use the main thread call DeliverPosted to run the queued posts.
 */
#include "client/platform/CAutoEvent.h"
#include "client/platform/CWindowRegistry.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vm::CWindowRegistry;
using vm::LRESULT;
using vm::WindowHandle;

struct Received {
    unsigned msg;
    vm::WPARAM wParam;
    vm::LPARAM lParam;
    // The defaulted == lets a whole vector of calls be compared at once.
    bool operator==(const Received&) const = default;
};

// With no arguments, sendPostedEvents delivers the events posted to objects of the calling thread,
// here the main thread.
void DeliverPosted() { QCoreApplication::sendPostedEvents(); }

// A window whose object lives on its own Qt thread with a running event loop.
class WindowThread {
public:
    WindowThread() {
        thread_.start();
        window_ = new QObject;
        // The window has no parent and is moved after the thread starts, so it lives and runs its
        // handlers on thread_.
        window_->moveToThread(&thread_);
    }
    ~WindowThread() {
        // The window is deleted before quit, because the blocking invoke needs the thread's event
        // loop to still run.
        DeleteWindow();
        thread_.quit();
        thread_.wait();
    }
    QObject* Window() { return window_; }
    QThread* Thread() { return &thread_; }
    void DeleteWindow() {
        if (!window_) return;
        QObject* w = window_;
        // A QObject is deleted on its own thread. The blocking connection returns only once the
        // delete has run.
        QMetaObject::invokeMethod(w, [w] { delete w; }, Qt::BlockingQueuedConnection);
        window_ = nullptr;
    }

private:
    QThread thread_;
    QObject* window_ = nullptr;
};

TEST(WindowRegistry, PostedMessagesArriveInOrderOnTheWindowThread) {
    QObject window;
    std::vector<Received> got;
    const WindowHandle h = CWindowRegistry::Register(&window, [&](unsigned m, vm::WPARAM w, vm::LPARAM l) {
        // Posts come from the worker, yet the handler must run on the window's thread.
        EXPECT_EQ(QThread::currentThread(), window.thread());
        got.push_back({m, w, l});
        return LRESULT{0};
    });
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(CWindowRegistry::IsWindow(h));
    std::thread worker([h] {
        EXPECT_TRUE(CWindowRegistry::PostMessage(h, vm::WM_USER + 1, 10, -1));
        EXPECT_TRUE(CWindowRegistry::PostMessage(h, vm::WM_USER + 2, 20, -2));
    });
    worker.join();
    EXPECT_TRUE(got.empty()) << "posting must not deliver at once";
    DeliverPosted();
    EXPECT_EQ(got, (std::vector<Received>{{vm::WM_USER + 1, 10, -1}, {vm::WM_USER + 2, 20, -2}}));
}

TEST(WindowRegistry, DeadHandlesFailQuietlyAlsoWithMessagesPending) {
    int delivered = 0;
    auto count = [&](unsigned, vm::WPARAM, vm::LPARAM) { return LRESULT{++delivered}; };

    auto destroyed = std::make_unique<QObject>();
    const WindowHandle h1 = CWindowRegistry::Register(destroyed.get(), count);
    EXPECT_TRUE(CWindowRegistry::PostMessage(h1, vm::WM_USER, 0, 0));
    EXPECT_TRUE(CWindowRegistry::PostMessage(h1, vm::WM_USER, 0, 0));
    // Once the object is destroyed, its two queued messages must be dropped and never reach count.
    destroyed.reset();  // dies with two messages queued

    QObject kept;
    const WindowHandle h2 = CWindowRegistry::Register(&kept, count);
    EXPECT_TRUE(CWindowRegistry::PostMessage(h2, vm::WM_USER, 0, 0));
    CWindowRegistry::Unregister(h2);  // unregistered with one message queued

    DeliverPosted();
    EXPECT_EQ(delivered, 0);
    // The set also covers 0 and a handle never issued. SendMessage on any of them returns 0.
    for (WindowHandle h : {h1, h2, WindowHandle{0}, WindowHandle{12345678}}) {
        EXPECT_FALSE(CWindowRegistry::IsWindow(h));
        EXPECT_FALSE(CWindowRegistry::PostMessage(h, vm::WM_USER, 0, 0));
        EXPECT_EQ(CWindowRegistry::SendMessage(h, vm::WM_USER, 0, 0), 0);
    }
}

// The callback passed with a post runs once when the message is dropped, and never when it is
// delivered, since the handler then owns the payload.
TEST(WindowRegistry, AnOwnedPayloadIsFreedExactlyOnceWhenItsMessageIsDropped) {
    int delivered = 0;
    auto count = [&](unsigned, vm::WPARAM, vm::LPARAM) { return LRESULT{++delivered}; };
    int freedDead = 0, freedUnregistered = 0, freedDelivered = 0;

    auto destroyed = std::make_unique<QObject>();
    const WindowHandle dead = CWindowRegistry::Register(destroyed.get(), count);
    EXPECT_TRUE(CWindowRegistry::PostMessage(dead, vm::WM_USER, 0, 0, [&] { ++freedDead; }));
    destroyed.reset();  // dies with the message queued

    QObject kept;
    const WindowHandle unregistered = CWindowRegistry::Register(&kept, count);
    EXPECT_TRUE(CWindowRegistry::PostMessage(unregistered, vm::WM_USER, 0, 0, [&] { ++freedUnregistered; }));
    CWindowRegistry::Unregister(unregistered);

    QObject alive;
    const WindowHandle live = CWindowRegistry::Register(&alive, count);
    EXPECT_TRUE(CWindowRegistry::PostMessage(live, vm::WM_USER, 0, 0, [&] { ++freedDelivered; }));
    DeliverPosted();

    EXPECT_EQ(freedDead, 1);
    EXPECT_EQ(freedUnregistered, 1);
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(freedDelivered, 0);  // the window took it over
    // A post that fails at once leaves the payload with the caller: nothing is run.
    EXPECT_FALSE(CWindowRegistry::PostMessage(dead, vm::WM_USER, 0, 0, [&] { ++freedDead; }));
    EXPECT_EQ(freedDead, 1);
}

TEST(WindowRegistry, HandlesAreNeverReused) {
    std::set<WindowHandle> seen;
    for (int i = 0; i < 50; ++i) {
        QObject window;
        const WindowHandle h = CWindowRegistry::Register(&window, [](unsigned, vm::WPARAM, vm::LPARAM) { return LRESULT{0}; });
        // Each window is destroyed at the end of its loop pass, so its address may repeat. A false
        // second from insert would mean a handle was reused.
        EXPECT_TRUE(seen.insert(h).second) << h;
    }
}

TEST(WindowRegistry, SendMessageRunsOnTheWindowThreadAndReturnsItsResult) {
    WindowThread target;
    std::atomic<QThread*> ranOn{nullptr};
    const WindowHandle h = CWindowRegistry::Register(target.Window(), [&](unsigned m, vm::WPARAM w, vm::LPARAM l) {
        ranOn = QThread::currentThread();
        return static_cast<LRESULT>(m + w + static_cast<vm::WPARAM>(l));
    });
    // The handler returns m + w + l, so 100 + 20 + 3 = 123, computed on the target thread.
    EXPECT_EQ(CWindowRegistry::SendMessage(h, 100, 20, 3), 123);
    EXPECT_EQ(ranOn.load(), target.Thread());

    // On the window's own thread the handler is called directly, with no event loop turn.
    LRESULT direct = -1;
    QMetaObject::invokeMethod(target.Window(), [&] {
        direct = CWindowRegistry::SendMessage(h, 1, 1, 1);
    }, Qt::BlockingQueuedConnection);
    EXPECT_EQ(direct, 3);
}

TEST(WindowRegistry, SenderIsReleasedWhenTheWindowDiesFirst) {
    WindowThread target;
    // Both objects live on the target thread. The blocker's handler holds that thread until gate
    // is set, then deletes victim while a send to victim is still waiting.
    QObject* blocker = new QObject;
    blocker->moveToThread(target.Thread());
    vm::CAutoEvent gate;
    QObject* victim = new QObject;
    victim->moveToThread(target.Thread());
    std::atomic<int> victimCalls{0};
    const WindowHandle hBlocker = CWindowRegistry::Register(blocker, [&](unsigned, vm::WPARAM, vm::LPARAM) {
        gate.Wait(5s);
        delete victim;  // a different window of this thread dies while a send waits for it
        return LRESULT{0};
    });
    const WindowHandle hVictim = CWindowRegistry::Register(victim, [&](unsigned, vm::WPARAM, vm::LPARAM) {
        ++victimCalls;
        return LRESULT{7};
    });
    ASSERT_TRUE(CWindowRegistry::PostMessage(hBlocker, vm::WM_USER, 0, 0));  // occupies the thread
    std::atomic<LRESULT> sent{-1};
    std::thread sender([&] { sent = CWindowRegistry::SendMessage(hVictim, vm::WM_USER, 0, 0); });
    // The pause only makes it likely that the send is queued before the gate opens.
    std::this_thread::sleep_for(100ms);  // lets the send queue up behind the blocker
    gate.Set();
    sender.join();
    // The waiting sender gets 0 back, and victim's handler never runs.
    EXPECT_EQ(sent.load(), 0);
    EXPECT_EQ(victimCalls.load(), 0);
    EXPECT_FALSE(CWindowRegistry::IsWindow(hVictim));
    // WindowThread deletes only its own window, so blocker is deleted here on its thread.
    QMetaObject::invokeMethod(blocker, [blocker] { delete blocker; }, Qt::BlockingQueuedConnection);
}

TEST(WindowRegistry, SendMessageTimeoutBoundsTheWaitForABusyWindow) {
    WindowThread target;
    vm::CAutoEvent gate;
    const WindowHandle h = CWindowRegistry::Register(target.Window(), [&](unsigned m, vm::WPARAM, vm::LPARAM) {
        if (m == 1) gate.Wait(5s);
        return LRESULT{m};
    });
    ASSERT_TRUE(CWindowRegistry::PostMessage(h, 1, 0, 0));
    LRESULT result = -1;
    // Message 1 holds the thread, so the 50 ms send times out and sets result to 0.
    EXPECT_FALSE(CWindowRegistry::SendMessageTimeout(h, 2, 0, 0, 50ms, &result));
    EXPECT_EQ(result, 0);
    gate.Set();
    // Once the gate opens, the thread is free and the handler echoes message 3 back.
    EXPECT_TRUE(CWindowRegistry::SendMessageTimeout(h, 3, 0, 0, 5s, &result));
    EXPECT_EQ(result, 3);
}

TEST(WindowRegistry, RegisteredMessagesAreStablePerName) {
    const unsigned a = CWindowRegistry::RegisterWindowMessage("TAMVIEW_ALARM");
    const unsigned b = CWindowRegistry::RegisterWindowMessage("TAMVIEW_OTHER");
    // Registered message ids lie between 0xC000 and 0xFFFF. The same name in any letter case gives
    // the same id, and an empty name gives 0.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_NE(a, b);
    EXPECT_EQ(CWindowRegistry::RegisterWindowMessage("TAMVIEW_ALARM"), a);
    EXPECT_EQ(CWindowRegistry::RegisterWindowMessage("tamview_alarm"), a);
    EXPECT_EQ(CWindowRegistry::RegisterWindowMessage(""), 0u);
}

}  // namespace
