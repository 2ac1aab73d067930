#include "client/platform/CTickCount.h"

#include <chrono>

namespace vm {

std::uint64_t CTickCount::Now64() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Wraps like GetTickCount after ~49.7 days; callers compare with unsigned differences.
std::uint32_t CTickCount::Now() { return static_cast<std::uint32_t>(Now64()); }

}  // namespace vm
