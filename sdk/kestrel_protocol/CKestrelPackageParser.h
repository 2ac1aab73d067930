#pragma once
// Parses one package of the account service protocol (see docs/account-protocol.md).
//
// The class lives in the global namespace: it is the library's public interface, the same names the
// account worker is written against. parse() copies the package, so every pointer handed out stays
// valid until the next parse() on the same parser. The parser never reads beyond the length it is
// given and refuses anything that is not a well-formed package.
#include <string>
#include <vector>

class CKestrelPackageParser {
public:
    static constexpr int kLengthPrefixSize = 4;
    static constexpr int kMaxPackageLength = 0xFFFF;
    // The section that announces a body following the package on the stream.
    static constexpr const char* kContentLengthSection = "content-length";

    // Parses one package (without its length prefix). Returns 1, or 0 for a malformed package, after
    // which the parser holds nothing (status -1, empty header, no sections).
    int parse(char* data, int length);

    // The leading number of a reply header ("200 OK" gives 200); -1 when the header does not start
    // with a decimal number (requests, notifications) or nothing was parsed.
    int getStatusCode();
    // Everything after the first space of the header ("OK", "Dev already bind"); not terminated.
    void getStatusDescription(char** text, int& length);
    // First and second word of the header ("notify" and "alarm").
    void getCommand(char** text, int& length);
    void getResourceName(char** text, int& length);

    // Value of the first section called `name` (exact comparison); absent leaves the outputs untouched.
    void getSectionByName(const char* name, char** value, int& length);
    // The leading decimal number of the section's value ("3 [dev-info]" gives 3); `defaultValue` when
    // the section is absent, does not start with a number or the number does not fit an int.
    int getIntegerSectionWithDefault(const char* name, int defaultValue);

    // Sections in package order, repeated names included (a request may carry fifty "device-id"s).
    int getSectionCount();
    // Name and value of section `index`; returns 0 and leaves the outputs untouched when out of range.
    int getSectionAt(int index, char** name, int& nameLength, char** value, int& valueLength);

    // Length of the body announced by the package (its "content-length" section); 0 when none is
    // announced, -1 when the package is malformed.
    static int getContentLength(char* data, int length);

    // Reads the four-character length prefix that comes before every package: exactly four
    // hexadecimal digits (either case). Returns the package length (0 to 0xFFFF), or -1 when a
    // character is not a hexadecimal digit.
    static int parseLengthPrefix(const char* prefix);

private:
    struct Span {
        int offset = 0;
        int length = 0;
    };
    struct Section {
        Span name;
        Span value;
    };

    void Clear();
    bool ParseHeader(int& position);
    bool ParseSection(int& position);
    char* At(const Span& span) { return package_.data() + span.offset; }

    std::string package_;
    Span command_, resource_, description_;
    int statusCode_ = -1;
    std::vector<Section> sections_;
};
