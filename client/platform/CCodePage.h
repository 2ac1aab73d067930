#pragma once
// Text between UTF-16 (windows), UTF-8 and the "ANSI" code page of records and device messages.
// The ANSI code page is "CodePage" in section "CameraClient" of CameraClient.ini (default GBK).
// Bytes that do not convert are replaced by '?', never dropped silently or cut mid-character.
#include <string>
#include <string_view>

namespace vm {

class CCodePage {
public:
    static std::string AnsiToUtf8(std::string_view ansi);
    static std::string Utf8ToAnsi(std::string_view utf8);
    static std::u16string Utf8ToUtf16(std::string_view utf8);
    static std::string Utf16ToUtf8(std::u16string_view utf16);
    static std::u16string AnsiToUtf16(std::string_view ansi);
    static std::string Utf16ToAnsi(std::u16string_view utf16);

    // The ANSI code page name as iconv knows it ("GBK" by default).
    static std::string AnsiName();
    // Overrides the code page (tests; and after CameraClient.ini changed). Empty: read it again.
    static void SetAnsiName(const std::string& name);

    // Copies `text` into a fixed field of `size` bytes, cut so that it stays terminated and never
    // in the middle of a multi-byte character; the rest of the field is zero-filled.
    static void CopyToField(char* field, std::size_t size, std::string_view text, bool utf8);
    // Reads a fixed field up to its first zero byte (or its end).
    static std::string FromField(const char* field, std::size_t size);
};

}  // namespace vm
