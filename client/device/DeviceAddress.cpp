#include "client/device/DeviceAddress.h"

namespace vm {

std::optional<CommandAddress> ParseCommandAddress(std::string_view address) {
    std::string_view first = address.substr(0, address.find(';'));
    if (const auto prefix = first.find("ssp://"); prefix != std::string_view::npos) {
        first.remove_prefix(prefix + 6);
    }
    const auto colon = first.find(':');
    if (first.empty() || colon == std::string_view::npos) return std::nullopt;
    std::uint32_t port = 0;
    // Digits stop at the first non-digit ("cam:80ab" gives 80), and the limit check inside the
    // loop keeps a long run of digits from overflowing.
    for (std::size_t i = colon + 1; i < first.size() && first[i] >= '0' && first[i] <= '9'; ++i) {
        port = port * 10 + static_cast<std::uint32_t>(first[i] - '0');
        if (port > 65535) return std::nullopt;
    }
    // No digits after the colon leaves port at 0, and the entry is refused.
    if (port == 0) return std::nullopt;
    return CommandAddress{std::string(first.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

}  // namespace vm
