#pragma once
// A notification window for the worker in tests: records every registered message it receives
// (taking over the alarm records the worker hands out) and pumps the event loop while a test waits.
#include "client/account/AlarmMessage.h"
#include "client/account/CKestrelWorker.h"
#include "client/platform/CWindowRegistry.h"

#include "tests/support/EventWait.h"

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vm::test {

class EventSink {
public:
    struct Event {
        WPARAM wParam;
        LPARAM lParam;
    };

    explicit EventSink(CKestrelWorker& worker) : worker_(worker) {
        handle_ = CWindowRegistry::Register(&window_, [this](unsigned msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (msg != worker_.messageId()) return 0;
            if (wParam == kEventAlarm) {
                alarms_.emplace_back(reinterpret_cast<AlarmMessage*>(lParam));
                lParam = 0;
            }
            events_.push_back({wParam, lParam});
            return 0;
        });
        worker_.SetNotifyWindow(handle_);
    }
    ~EventSink() {
        worker_.SetNotifyWindow(0);
        CWindowRegistry::Unregister(handle_);
    }

    // Pumps events until `done` holds or `timeout` passes; returns `done()`.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return test::WaitWithEvents(done, timeout);
    }
    void Pump(std::chrono::milliseconds span) { WaitUntil([] { return false; }, span); }

    int Count(WPARAM wParam, LPARAM lParam) const {
        int n = 0;
        for (const Event& e : events_) n += (e.wParam == wParam && e.lParam == lParam);
        return n;
    }
    int Count(WPARAM wParam) const {
        int n = 0;
        for (const Event& e : events_) n += (e.wParam == wParam);
        return n;
    }
    bool Has(WPARAM wParam, LPARAM lParam) const { return Count(wParam, lParam) > 0; }
    const std::vector<Event>& events() const { return events_; }
    const std::vector<std::unique_ptr<AlarmMessage>>& alarms() const { return alarms_; }
    void Clear() { events_.clear(); }

private:
    CKestrelWorker& worker_;
    QObject window_;
    WindowHandle handle_ = 0;
    std::vector<Event> events_;
    std::vector<std::unique_ptr<AlarmMessage>> alarms_;
};

}  // namespace vm::test
