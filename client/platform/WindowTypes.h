#pragma once
// The small vocabulary of window messaging that the rest of the client speaks.
#include <cstdint>

namespace vm {

using WindowHandle = std::uintptr_t;  // 0 = no window
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_TIMER = 0x0113;
constexpr unsigned WM_COMMAND = 0x0111;
constexpr unsigned WM_CLOSE = 0x0010;

}  // namespace vm
