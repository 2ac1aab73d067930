/*
 * Implements the ASCII case-folding comparison of names and the lenient decimal reading of field
 * values.
 */
#include "client/device/Field.h"

namespace vm {

namespace {
// Only A-Z are folded; all other bytes, including non-ASCII ones, must match exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool Field::EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

std::int64_t Field::IntValue() const {
    std::size_t i = 0;
    while (i < value_.size() && (value_[i] == ' ' || value_[i] == '\t')) ++i;
    bool negative = false;
    // Only one sign is taken, so "--5" reads as 0.
    if (i < value_.size() && (value_[i] == '-' || value_[i] == '+')) negative = value_[i++] == '-';
    // Accumulate unsigned so an over-long number wraps instead of overflowing.
    std::uint64_t number = 0;
    for (; i < value_.size() && value_[i] >= '0' && value_[i] <= '9'; ++i) {
        number = number * 10 + static_cast<std::uint64_t>(value_[i] - '0');
    }
    // For example, "  -12x" gives -12 and "abc" gives 0.
    return static_cast<std::int64_t>(negative ? 0 - number : number);
}

}  // namespace vm
