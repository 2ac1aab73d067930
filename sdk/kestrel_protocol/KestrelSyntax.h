#pragma once
// Character classes shared by the builder and the parser, so both agree on what they accept.
namespace kestrel_detail {

inline bool IsNameChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

// Header text: any byte but control characters (tab allowed), so UTF-8 and ANSI texts pass.
inline bool IsHeaderChar(unsigned char c) { return c >= 0x20 ? c != 0x7F : c == '\t'; }

inline bool NeedsLengthForm(const char* value, int length) {
    for (int i = 0; i < length; ++i)
        if (value[i] == '\r' || value[i] == '\n') return true;
    return false;
}

}  // namespace kestrel_detail
