#pragma once
// One named value of a device message. The value is kept as raw bytes; it is always followed by a
// zero byte in memory so a text value can be used as a C string.
#include <cstdint>
#include <string>
#include <string_view>

namespace vm {

class Field {
public:
    Field(std::string_view name, std::string_view value) : name_(name), value_(value) {}

    const std::string& Name() const { return name_; }
    std::string_view Value() const { return value_; }
    // The value as a zero-terminated string (stops at the first zero byte of a binary value).
    const char* Text() const { return value_.c_str(); }
    std::size_t NameLength() const { return name_.size(); }
    std::size_t ValueLength() const { return value_.size(); }
    // Bytes the field takes on the wire: 2 + 6 hex digits, name, value.
    std::size_t WireSize() const { return 8 + name_.size() + value_.size(); }

    // Field names compare ignoring ASCII letter case.
    bool NameIs(std::string_view other) const { return EqualsIgnoreCase(name_, other); }
    // The value read as a decimal integer the way cameras write them: optional blanks, an
    // optional sign and the leading digits; 0 when there are none.
    std::int64_t IntValue() const;

    static bool EqualsIgnoreCase(std::string_view a, std::string_view b);

private:
    std::string name_;
    std::string value_;
};

}  // namespace vm
