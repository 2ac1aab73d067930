#pragma once
// The direct TCP address of a camera for a command session, taken from a device's address list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vm {

struct CommandAddress {
    std::string host;        // empty: the socket helpers use 127.0.0.1
    std::uint16_t port = 0;
};

// Uses the part before the first ";"; drops everything up to and including "ssp://"; host is the
// text before the first ":", port the leading decimal digits after it. Nothing when there is no
// ":" or the port is 0 or beyond 65535: such a camera cannot be reached.
std::optional<CommandAddress> ParseCommandAddress(std::string_view address);

}  // namespace vm
