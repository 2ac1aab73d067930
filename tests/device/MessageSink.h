#pragma once
// A window that records the messages posted to it, for tests of worker threads that post.
#include "client/platform/CWindowRegistry.h"

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace vm::test {

struct PostedMessage {
    unsigned msg;
    WPARAM wParam;
    LPARAM lParam;
};

class MessageSink {
public:
    MessageSink() {
        handle_ = CWindowRegistry::Register(&window_, [this](unsigned msg, WPARAM w, LPARAM l) {
            received_.push_back({msg, w, l});
            return LRESULT{0};
        });
    }
    ~MessageSink() { CWindowRegistry::Unregister(handle_); }

    WindowHandle Handle() const { return handle_; }
    // Pumps events until `msg` arrives (taking it out of the record) or the time is up.
    std::optional<PostedMessage> WaitFor(unsigned msg, int timeoutMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            QCoreApplication::processEvents();
            for (auto it = received_.begin(); it != received_.end(); ++it) {
                if (it->msg != msg) continue;
                const PostedMessage found = *it;
                received_.erase(it);
                return found;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }
    // Everything delivered so far (after pumping for `settleMs`).
    std::vector<PostedMessage> Drain(int settleMs = 100) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(settleMs);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::exchange(received_, {});
    }

private:
    QObject window_;
    WindowHandle handle_ = 0;
    std::vector<PostedMessage> received_;
};

}  // namespace vm::test
