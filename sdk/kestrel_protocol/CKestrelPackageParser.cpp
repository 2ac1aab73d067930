/*
 * Checks one package and records where its parts lie. parse copies the bytes into package_,
 * ParseHeader splits the first line into command, resource, description and an optional status
 * code, and ParseSection runs repeatedly until the blank line. Results are offset/length spans
 * into package_, and the getters return pointers into that copy. Any failure calls Clear, so the
 * parser holds either a whole package or nothing.
 */
#include "sdk/kestrel_protocol/CKestrelPackageParser.h"

#include "sdk/kestrel_protocol/KestrelSyntax.h"

#include <climits>
#include <cstring>

namespace {

constexpr int kMaxLengthDigits = 5;   // 0xFFFF has five decimal digits
constexpr int kMaxStatusDigits = 9;   // always fits an int

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void CKestrelPackageParser::Clear() {
    package_.clear();
    command_ = resource_ = description_ = Span{};
    // -1 is the "no status" value, reported for requests and after a failed parse.
    statusCode_ = -1;
    sections_.clear();
}

int CKestrelPackageParser::parse(char* data, int length) {
    Clear();
    if (!data || length <= 0 || length > kMaxPackageLength) return 0;
    package_.assign(data, std::size_t(length));
    int position = 0;
    if (!ParseHeader(position)) {
        Clear();
        return 0;
    }
    for (;;) {
        // A section name cannot start with CR, so a CRLF here can only be the closing blank line.
        if (length - position >= 2 && package_[position] == '\r' && package_[position + 1] == '\n') {
            // The blank line ends the package; nothing may follow it.
            if (position + 2 == length) return 1;
            break;
        }
        if (!ParseSection(position)) break;
    }
    Clear();
    return 0;
}

bool CKestrelPackageParser::ParseHeader(int& position) {
    const int length = int(package_.size());
    int end = 0;
    // The header ends at the first CR or LF. A lone LF then fails the CRLF check below.
    while (end < length && package_[end] != '\r' && package_[end] != '\n') {
        if (!kestrel_detail::IsHeaderChar(static_cast<unsigned char>(package_[end]))) return false;
        ++end;
    }
    if (end == 0 || end + 1 >= length || package_[end] != '\r' || package_[end + 1] != '\n') return false;

    int space = 0;
    while (space < end && package_[space] != ' ') ++space;
    // A header that starts with a space would leave the command empty, so it is refused.
    if (space == 0) return false;
    command_ = {0, space};
    // Example: "200 OK" gives command "200" with description and resource "OK". "get all-dev"
    // gives command "get" and resource "all-dev".
    if (space < end) {
        description_ = {space + 1, end - space - 1};
        int word = space + 1;
        while (word < end && package_[word] != ' ') ++word;
        resource_ = {space + 1, word - space - 1};
    } else {
        // A one-word header gets empty description and resource spans that point at the line end.
        description_ = resource_ = {end, 0};
    }

    // Capping the word at nine digits keeps the status below INT_MAX, so the sum below cannot
    // overflow. A longer numeric first word leaves the status at -1.
    bool numeric = space <= kMaxStatusDigits;
    for (int i = 0; numeric && i < space; ++i) numeric = IsDigit(package_[i]);
    if (numeric) {
        statusCode_ = 0;
        for (int i = 0; i < space; ++i) statusCode_ = statusCode_ * 10 + (package_[i] - '0');
    }
    position = end + 2;
    return true;
}

bool CKestrelPackageParser::ParseSection(int& position) {
    const int length = int(package_.size());
    int p = position;
    while (p < length && kestrel_detail::IsNameChar(static_cast<unsigned char>(package_[p]))) ++p;
    // A name that runs to the end of the package leaves no room for a separator, so it is refused.
    if (p == position || p >= length) return false;
    Section section;
    section.name = {position, p - position};

    if (package_[p] == ':') {
        ++p;
        // Plain form: one optional space after the colon, then the value up to the next CR or LF.
        if (p < length && package_[p] == ' ') ++p;
        const int start = p;
        while (p < length && package_[p] != '\r' && package_[p] != '\n') ++p;
        section.value = {start, p - start};
    } else if (package_[p] == ';') {
        ++p;
        const int digitsStart = p;
        long valueLength = 0;
        // At most five digits are read, so valueLength stays at 99999 or below. A sixth digit then
        // sits where ':' is required, and the section is refused.
        while (p < length && IsDigit(package_[p]) && p - digitsStart < kMaxLengthDigits)
            valueLength = valueLength * 10 + (package_[p++] - '0');
        if (p == digitsStart || length - p < 2 || package_[p] != ':' || package_[p + 1] != ' ') return false;
        p += 2;
        // The declared length must fit in the bytes that remain. The value may hold CR and LF, as
        // the builder writes it.
        if (valueLength > length - p) return false;
        section.value = {p, int(valueLength)};
        p += int(valueLength);
    } else {
        return false;
    }
    // Both forms must end with CRLF right after the value.
    if (length - p < 2 || package_[p] != '\r' || package_[p + 1] != '\n') return false;
    sections_.push_back(section);
    position = p + 2;
    return true;
}

int CKestrelPackageParser::getStatusCode() { return statusCode_; }

void CKestrelPackageParser::getStatusDescription(char** text, int& length) {
    *text = At(description_);
    length = description_.length;
}

void CKestrelPackageParser::getCommand(char** text, int& length) {
    *text = At(command_);
    length = command_.length;
}

void CKestrelPackageParser::getResourceName(char** text, int& length) {
    *text = At(resource_);
    length = resource_.length;
}

void CKestrelPackageParser::getSectionByName(const char* name, char** value, int& length) {
    // A null name leaves the outputs untouched, the same as an absent section.
    if (!name) return;
    const std::size_t nameLength = std::strlen(name);
    // Linear scan in package order, so with repeated names the first one wins.
    for (const Section& section : sections_) {
        if (std::size_t(section.name.length) == nameLength &&
            std::memcmp(package_.data() + section.name.offset, name, nameLength) == 0) {
            *value = At(section.value);
            length = section.value.length;
            return;
        }
    }
}

int CKestrelPackageParser::getIntegerSectionWithDefault(const char* name, int defaultValue) {
    // value starts null because getSectionByName leaves it unchanged when the section is missing.
    // An empty value is found but then fails the digit test.
    char* value = nullptr;
    int length = 0;
    getSectionByName(name, &value, length);
    if (!value) return defaultValue;
    int i = 0;
    while (i < length && (value[i] == ' ' || value[i] == '\t')) ++i;
    bool negative = false;
    if (i < length && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    if (i >= length || !IsDigit(value[i])) return defaultValue;
    long long number = 0;
    for (; i < length && IsDigit(value[i]); ++i) {
        number = number * 10 + (value[i] - '0');
        // The sum stops one past INT_MAX so that INT_MIN's magnitude still fits. "-2147483648" is
        // accepted, while "2147483648" passes here and fails the range check below.
        if (number > static_cast<long long>(INT_MAX) + 1) return defaultValue;
    }
    if (negative) number = -number;
    if (number > INT_MAX || number < INT_MIN) return defaultValue;
    return int(number);
}

int CKestrelPackageParser::getSectionCount() { return int(sections_.size()); }

int CKestrelPackageParser::getSectionAt(int index, char** name, int& nameLength, char** value, int& valueLength) {
    if (index < 0 || index >= int(sections_.size())) return 0;
    const Section& section = sections_[std::size_t(index)];
    *name = At(section.name);
    nameLength = section.name.length;
    *value = At(section.value);
    valueLength = section.value.length;
    return 1;
}

int CKestrelPackageParser::getContentLength(char* data, int length) {
    // A throwaway parser, so this call disturbs no parser instance.
    CKestrelPackageParser parser;
    if (!parser.parse(data, length)) return -1;
    return parser.getIntegerSectionWithDefault(kContentLengthSection, 0);
}

int CKestrelPackageParser::parseLengthPrefix(const char* prefix) {
    if (!prefix) return -1;
    int value = 0;
    // Exactly four characters are read. A terminating NUL among them is not a hex digit, so a
    // short string returns -1 before any byte past it is read. "00ff" gives 255 and "FFFF" gives
    // 65535.
    for (int i = 0; i < kLengthPrefixSize; ++i) {
        const int digit = HexValue(prefix[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}
