#pragma once
// The logged-in account's user entry: the user name the session logged in with, and the nickname
// and user type the service reports in its "usr-info" document. In-memory only.
#include <cstdint>

namespace vm {

struct UserInfo {
    std::int32_t leading;        // zero
    char userName[128];          // ANSI, at most 127 characters like the session's user name
    std::uint8_t reserved[128];  // zero
    char nickname[128];          // ANSI
    std::int32_t userType;       // the service's "type"
};

}  // namespace vm
