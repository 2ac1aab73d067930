/*
 * Walks a ";"-separated list element by element and looks for each of the three prefixes in every
 * element. SplitHostPort fills the direct and dynamic-DNS host and port fields from "HOST:PORT"
 * text. A dynamic-DNS host that IsPrivateHost matches is emptied again. A UID is taken only when
 * peer-to-peer is allowed.
 */
#include "client/media/CPlayerAddress.h"

#include <cctype>

namespace vm {
namespace {

constexpr std::string_view kDirectPrefix = "ssp://";
constexpr std::string_view kDdnsPrefix = "ddns://";
constexpr std::string_view kUidPrefix = "tutkid://";

// The text behind `prefix` when `element` contains it.
bool ValueAfter(std::string_view element, std::string_view prefix, std::string_view& value) {
    // The prefix may occur anywhere in the element, not only at its start; the value is everything
    // after its first occurrence.
    const std::size_t at = element.find(prefix);
    if (at == std::string_view::npos) return false;
    value = element.substr(at + prefix.size());
    return true;
}

}  // namespace

void CPlayerAddress::SplitHostPort(std::string_view text, std::string& host, std::uint16_t& port) {
    const std::size_t colon = text.find(':');
    host = std::string(text.substr(0, colon).substr(0, kMaxHost));
    port = 0;
    if (colon == std::string_view::npos) return;
    std::uint32_t number = 0;
    // Digits are read up to the first non-digit, so "cam:554/live" gives port 554, while "cam:" or
    // "cam:x" leaves 0.
    for (std::size_t i = colon + 1; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        number = number * 10 + static_cast<std::uint32_t>(text[i] - '0');
        // Returning here skips the assignment below, so port stays 0: in "cam:70000" the value
        // passes 65535 at the fifth digit.
        if (number > 0xFFFF) return;  // not a port: the address stays unusable
    }
    port = static_cast<std::uint16_t>(number);
}

bool CPlayerAddress::IsPrivateHost(std::string_view host) {
    // Plain substring tests anywhere in the host text, not prefix comparisons.
    for (std::string_view range : {"192.168", "10.0", "172.0"})
        if (host.find(range) != std::string_view::npos) return true;
    return false;
}

bool CPlayerAddress::Parse(std::string_view list, bool p2pAllowed) {
    bool uidRead = false;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        // Each element is cut to kMaxElement characters before its prefixes are searched.
        const std::string_view element = list.substr(start, end - start).substr(0, kMaxElement);
        start = end + 1;

        std::string_view value;
        // The checks are independent and run for every element, so a later element of the same
        // kind overwrites the fields an earlier one set.
        if (ValueAfter(element, kDirectPrefix, value)) SplitHostPort(value, directHost, directPort);
        if (ValueAfter(element, kDdnsPrefix, value)) {
            SplitHostPort(value, ddnsHost, ddnsPort);
            if (IsPrivateHost(ddnsHost)) {
                ddnsHost.clear();
                ddnsPort = 0;
            }
        }
        if (p2pAllowed && ValueAfter(element, kUidPrefix, value)) {
            uid = std::string(value.substr(0, kMaxUid));
            uidRead = true;
        }
    }
    return uidRead;
}

}  // namespace vm
