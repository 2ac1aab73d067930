#pragma once
// One device message, to be built or just parsed. On the wire a message is a 14-character header
// ("0100", 4 hex digits of message type, 6 hex digits of body length) followed by fields, each
// 2 hex digits of name length, 6 hex digits of value length, the name and the value. Hex digits are
// upper case, numbers zero-padded, nothing between or after the fields.
#include "client/device/Field.h"
#include "client/device/OrvaneMessageTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

class COrvaneProtocolAX {
public:
    static constexpr std::uint16_t kVersion = 0x0100;
    static constexpr std::size_t kHeaderSize = 14;
    // The largest body length a received message may declare and still be parsed.
    static constexpr std::uint32_t kMaxParsedBody = 0x17FFF8;
    // What the wire format can express: 2 hex digits of name length, 6 of value and body length.
    static constexpr std::size_t kMaxNameLength = 0xFF;
    static constexpr std::size_t kMaxBodyLength = 0xFFFFFF;

    COrvaneProtocolAX() { Reset(); }

    // Drops all fields and the built bytes; version 0x0100, type MSG_STREAM_CONTROL, length 14.
    void Reset();

    // Appends a field. Nothing happens (false) when a field of that name, in any letter case, is
    // already present, or when the name or the message would outgrow what the header can state.
    bool AddField(std::string_view name, std::string_view value);
    // Adds `number` as decimal text, zero-padded to `width` digits (0: no padding).
    bool AddInt(std::string_view name, std::int64_t number, int width = 0);

    void SetType(std::uint16_t type) { type_ = type; }
    std::uint16_t Type() const { return type_; }
    std::uint16_t Version() const { return version_; }
    // 14 + the wire size of every field.
    std::size_t TotalLength() const { return totalLength_; }

    // Writes the message; the view stays valid until the next change of this object.
    std::string_view Build();

    // Reads a received message (header and body; bytes past the body are ignored). Returns false
    // when there is no readable header. Fields are read as far as they are whole and within the
    // declared body; a declared body above kMaxParsedBody gives no fields at all.
    bool Parse(std::string_view message);

    // The first field of that name, ignoring ASCII case; nullptr when there is none.
    const Field* Find(std::string_view name) const;
    const std::vector<Field>& Fields() const { return fields_; }

    // Body length from a 14-byte header; nothing when the header is short or not hexadecimal.
    static std::optional<std::uint32_t> BodyLengthOf(std::string_view header);

private:
    bool AppendParsedField(std::string_view body, std::size_t& pos, std::uint32_t nameLength);

    std::uint16_t version_ = kVersion;
    std::uint16_t type_ = MSG_STREAM_CONTROL;
    std::vector<Field> fields_;
    std::size_t totalLength_ = kHeaderSize;
    std::string output_;
};

}  // namespace vm
