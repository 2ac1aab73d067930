/*
 * Encodes and decodes the hex-framed device message described in the header. AddField and AddInt
 * store copies of name and value in fields_ and keep totalLength_ equal to 14 plus the wire size
 * of each kept field. Build reserves that total and writes the header and the fields in insertion
 * order. Parse starts from Reset, reads the header, then walks the body field by field through
 * AppendParsedField, which advances a shared position. Find is the one case-insensitive lookup,
 * used both to refuse duplicates when adding and to drop them when parsing.
 */
#include "client/device/COrvaneProtocolAX.h"

#include <cstdio>

namespace vm {

namespace {

// Writes the lowest `digits` nibbles of value, most significant first, and drops any higher bits;
// 0x1A with 4 digits gives "001A".
void AppendHex(std::string& out, std::uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// Exactly `digits` hex digits at the start of `text` (either letter case); nothing otherwise.
std::optional<std::uint32_t> ReadHex(std::string_view text, std::size_t digits) {
    if (text.size() < digits) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = text[i];
        std::uint32_t nibble;
        if (c >= '0' && c <= '9') nibble = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F') nibble = static_cast<std::uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') nibble = static_cast<std::uint32_t>(c - 'a' + 10);
        else return std::nullopt;
        value = (value << 4) | nibble;
    }
    return value;
}

}  // namespace

void COrvaneProtocolAX::Reset() {
    fields_.clear();
    output_.clear();
    // shrink_to_fit also frees the buffer left by a large earlier Build, not just its contents.
    output_.shrink_to_fit();
    version_ = kVersion;
    type_ = MSG_STREAM_CONTROL;
    totalLength_ = kHeaderSize;
}

bool COrvaneProtocolAX::AddField(std::string_view name, std::string_view value) {
    if (Find(name)) return false;
    // Counts the 2 + 6 length digits, so name "Type" with value "1" takes 13 bytes.
    const std::size_t wireSize = 8 + name.size() + value.size();
    // The body so far plus the new field must still fit in 6 hex digits; when the field is
    // refused, nothing changes.
    if (name.size() > kMaxNameLength || totalLength_ - kHeaderSize + wireSize > kMaxBodyLength) {
        return false;
    }
    fields_.emplace_back(name, value);
    totalLength_ += wireSize;
    return true;
}

bool COrvaneProtocolAX::AddInt(std::string_view name, std::int64_t number, int width) {
    char text[32];
    // Width is clamped to 0..20 so the text fits the 32-byte buffer; 7 with width 3 gives "007",
    // and -7 gives "-07".
    std::snprintf(text, sizeof text, "%0*lld", width < 0 ? 0 : (width > 20 ? 20 : width),
                  static_cast<long long>(number));
    return AddField(name, text);
}

std::string_view COrvaneProtocolAX::Build() {
    output_.clear();
    // Exactly totalLength_ bytes follow: one field "Type"="1" yields "0100", four type digits,
    // "00000D", then "04000001Type1", 27 bytes in all.
    output_.reserve(totalLength_);
    AppendHex(output_, kVersion, 4);
    AppendHex(output_, type_, 4);
    AppendHex(output_, static_cast<std::uint32_t>(totalLength_ - kHeaderSize), 6);
    for (const Field& field : fields_) {
        AppendHex(output_, static_cast<std::uint32_t>(field.NameLength()), 2);
        AppendHex(output_, static_cast<std::uint32_t>(field.ValueLength()), 6);
        output_ += field.Name();
        output_ += field.Value();
    }
    return output_;
}

std::optional<std::uint32_t> COrvaneProtocolAX::BodyLengthOf(std::string_view header) {
    if (header.size() < kHeaderSize) return std::nullopt;
    return ReadHex(header.substr(8), 6);
}

bool COrvaneProtocolAX::Parse(std::string_view message) {
    // Reset comes first so a rejected or partly read message keeps no fields from earlier use.
    Reset();
    const auto version = ReadHex(message, 4);
    // The size check keeps substr from starting past the end, where it would throw.
    const auto type = message.size() >= 8 ? ReadHex(message.substr(4), 4) : std::nullopt;
    const auto bodyLength = BodyLengthOf(message);
    if (!version || !type || !bodyLength) return false;
    version_ = static_cast<std::uint16_t>(*version);
    type_ = static_cast<std::uint16_t>(*type);
    // The header is accepted, but a body that declares more than kMaxParsedBody is not read.
    if (*bodyLength > kMaxParsedBody) return true;

    // Only what was declared and what was actually handed in counts as body.
    const std::string_view body = message.substr(kHeaderSize, *bodyLength);
    std::size_t pos = 0;
    while (pos < body.size()) {
        const auto nameLength = ReadHex(body.substr(pos), 2);
        // Stops at the first non-hex name length or one larger than the declared body; fields read
        // so far are kept and Parse still returns true.
        if (!nameLength || *nameLength > *bodyLength) break;
        pos += 2;
        if (!AppendParsedField(body, pos, *nameLength)) break;
    }
    return true;
}

// Reads value length, name and value of one field at `pos` (just past its name length).
bool COrvaneProtocolAX::AppendParsedField(std::string_view body, std::size_t& pos,
                                          std::uint32_t nameLength) {
    const auto valueLength = ReadHex(body.substr(pos), 6);
    if (!valueLength || *valueLength > body.size()) return false;
    pos += 6;
    // ReadHex just read 6 digits at pos, so pos is at most body.size() and this subtraction cannot
    // wrap.
    if (body.size() - pos < std::size_t{nameLength} + *valueLength) return false;
    const std::string_view name = body.substr(pos, nameLength);
    const std::string_view value = body.substr(pos + nameLength, *valueLength);
    pos += std::size_t{nameLength} + *valueLength;
    // A repeated name (in any case) is skipped, but its bytes are still consumed, so TotalLength
    // can end below 14 plus the declared body.
    if (!Find(name)) {
        fields_.emplace_back(name, value);
        totalLength_ += 8 + name.size() + value.size();
    }
    return true;
}

// Linear scan; the returned pointer aims into fields_ and is invalidated when a later add grows
// the vector.
const Field* COrvaneProtocolAX::Find(std::string_view name) const {
    for (const Field& field : fields_) {
        if (field.NameIs(name)) return &field;
    }
    return nullptr;
}

}  // namespace vm
