#pragma once
#include <chrono>
#include <functional>

namespace vm::test {

// Runs the Qt event loop of this thread until `done` holds (checked once per pass) or `timeout`
// passes; returns whether it holds.
bool WaitWithEvents(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace vm::test
