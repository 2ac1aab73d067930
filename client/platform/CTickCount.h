#pragma once
#include <cstdint>

namespace vm {

// Milliseconds of a steady clock (GetTickCount's role): only differences mean anything.
class CTickCount {
public:
    static std::uint32_t Now();
    static std::uint64_t Now64();
};

}  // namespace vm
