#pragma once
// Text conversion for what the camera writes into and reads from messages: message texts are in
// the client's ANSI code page (GBK), while the camera keeps its texts in UTF-8.
#include <string>
#include <string_view>

namespace vm::camsim {

class CAnsiText {
public:
    // UTF-8 to GBK; characters that do not convert become '?'.
    static std::string FromUtf8(std::string_view utf8);
    // True when `received` (from a message) is `utf8` written in UTF-8 or in GBK.
    static bool Matches(std::string_view received, std::string_view utf8);
};

}  // namespace vm::camsim
