#pragma once
// The addresses a live session reaches a camera by, read from a device's address list: elements
// separated by ";", each "ssp://HOST:PORT" (direct TCP), "ddns://HOST:PORT" (TCP through a
// dynamic-DNS name) or "tutkid://UID" (peer-to-peer).
#include <cstdint>
#include <string>
#include <string_view>

namespace vm {

class CPlayerAddress {
public:
    static constexpr std::size_t kMaxElement = 127;  // longer elements are cut
    static constexpr std::size_t kMaxHost = 127;     // the host fields are 128-byte texts
    static constexpr std::size_t kMaxUid = 63;       // the link's UID is a 64-byte text

    std::string directHost;
    std::uint16_t directPort = 0;
    std::string ddnsHost;
    std::uint16_t ddnsPort = 0;
    std::string uid;  // the last "tutkid://" element read while peer-to-peer was allowed

    // Reads every element of `list` into the fields it names; fields of kinds the list does not
    // name keep their values. A dynamic-DNS host inside a private range ("192.168", "10.0",
    // "172.0") is useless from outside and is emptied with port 0. "tutkid://" elements count only
    // when `p2pAllowed`. Returns true when such an element was read.
    bool Parse(std::string_view list, bool p2pAllowed);

    // Splits "HOST:PORT": host = the text before the first ":", port = the decimal number after
    // it. Without a ":" or without a usable number (0, above 65535) the port is 0: such an address
    // is not connected to.
    static void SplitHostPort(std::string_view text, std::string& host, std::uint16_t& port);
    // "192.168", "10.0" or "172.0" anywhere in the host.
    static bool IsPrivateHost(std::string_view host);
};

}  // namespace vm
