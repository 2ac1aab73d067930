/*
 * Checks a condition while pumping the Qt event loop in 20 ms slices, so signals and timers keep
 * running while a test waits.
 */
#include "tests/support/EventWait.h"

#include <QCoreApplication>

#include <thread>

namespace vm::test {

bool WaitWithEvents(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace vm::test
