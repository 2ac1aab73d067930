// Builder and parser of the account service protocol: byte-exact frames, round trips, header and
// section cases, integer sections, body announcement and the length prefix.
#include "sdk/kestrel_protocol/CKestrelPackageBuilder.h"
#include "sdk/kestrel_protocol/CKestrelPackageParser.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A null pointer becomes "<null>", so an absent section is told apart from an empty value.
std::string Text(char* data, int length) { return data ? std::string(data, std::size_t(length)) : std::string("<null>"); }

// value starts null and length at -1, so a lookup that leaves its outputs untouched reads back as
// "<null>".
std::string Section(CKestrelPackageParser& parser, const char* name) {
    char* value = nullptr;
    int length = -1;
    parser.getSectionByName(name, &value, length);
    return Text(value, length);
}

std::string Command(CKestrelPackageParser& parser) {
    char* text = nullptr;
    int length = 0;
    parser.getCommand(&text, length);
    return Text(text, length);
}

std::string Resource(CKestrelPackageParser& parser) {
    char* text = nullptr;
    int length = 0;
    parser.getResourceName(&text, length);
    return Text(text, length);
}

std::string Description(CKestrelPackageParser& parser) {
    char* text = nullptr;
    int length = 0;
    parser.getStatusDescription(&text, length);
    return Text(text, length);
}

// ASSERT inside a void helper ends only the helper, not the calling test.
void Add(CKestrelPackageBuilder& builder, const std::string& name, std::string value) {
    ASSERT_EQ(builder.addSection(name.data(), int(name.size()), value.data(), int(value.size())), 1) << name;
}

// Parses `package` from a heap block of exactly its size, so a read past the end is caught by ASan.
int ParseExact(CKestrelPackageParser& parser, const std::string& package) {
    // Empty input still gets a one-byte block, but parse is told its length is 0.
    std::unique_ptr<char[]> copy(new char[package.size() ? package.size() : 1]);
    std::memcpy(copy.get(), package.data(), package.size());
    return parser.parse(copy.get(), int(package.size()));
}

// The package of a built frame, its prefix checked against its length.
std::string PackageOf(CKestrelPackageBuilder& builder) {
    // The frame is the four-character length prefix followed by the package.
    const std::string frame(builder.getBuffer(), std::size_t(builder.getDataLen()));
    EXPECT_GE(frame.size(), 4u);
    // The prefix must announce exactly the byte count that follows it.
    const int announced = CKestrelPackageParser::parseLengthPrefix(frame.data());
    EXPECT_EQ(announced, int(frame.size()) - 4);
    return frame.substr(4);
}

// 0x31 = 49 bytes: "login user\r\n" (12), "username: demo\r\n" (16), "password: demo123\r\n" (19)
// and the closing blank line (2).
TEST(KestrelBuilder, LoginRequestIsByteExact) {
    CKestrelPackageBuilder builder;
    ASSERT_EQ(builder.setHeader("login user", 1), 1);
    Add(builder, "username", "demo");
    Add(builder, "password", "demo123");
    const std::string frame(builder.getBuffer(), std::size_t(builder.getDataLen()));
    EXPECT_EQ(frame, "0031login user\r\nusername: demo\r\npassword: demo123\r\n\r\n");
}

// A value containing line breaks is written as name;length: value. Here 18 is the byte count of
// "line one\r\nline two" (8 + 2 + 8).
TEST(KestrelBuilder, ValueWithLineBreaksUsesLengthForm) {
    CKestrelPackageBuilder builder;
    ASSERT_EQ(builder.setHeader("notify alarm", 1), 1);
    Add(builder, "message", "line one\r\nline two");
    EXPECT_EQ(PackageOf(builder), "notify alarm\r\nmessage;18: line one\r\nline two\r\n\r\n");
}

TEST(KestrelBuilder, EmptyUntilHeaderAndAfterReset) {
    CKestrelPackageBuilder builder;
    EXPECT_EQ(builder.getDataLen(), 0);
    Add(builder, "cseq", "5");
    EXPECT_EQ(builder.getDataLen(), 0) << "sections without a header are no message";
    ASSERT_EQ(builder.setHeader("get online-dev", 1), 1);
    EXPECT_GT(builder.getDataLen(), 0);
    // reset drops the header and every section, leaving the builder as empty as a new one.
    builder.reset();
    EXPECT_EQ(builder.getDataLen(), 0);
    ASSERT_EQ(builder.setHeader("HeartBeat user", 1), 1);
    EXPECT_EQ(PackageOf(builder), "HeartBeat user\r\n\r\n") << "reset dropped the earlier section";
}

// Headers are refused when null, empty, or holding CR LF or a control byte. Section names are
// refused when empty, or when they hold a space, colon, semicolon, CR LF or the UTF-8 character.
TEST(KestrelBuilder, RefusesWhatCannotBeFramed) {
    CKestrelPackageBuilder builder;
    EXPECT_EQ(builder.setHeader(nullptr, 1), 0);
    EXPECT_EQ(builder.setHeader("", 1), 0);
    EXPECT_EQ(builder.setHeader("get\r\nall-dev", 1), 0);
    EXPECT_EQ(builder.setHeader("get\x01 x", 1), 0);
    ASSERT_EQ(builder.setHeader("get all-dev", 1), 1);
    char value[] = "v";
    for (const char* name : {"", "a b", "a:b", "a;b", "a\r\n", "名"})
        EXPECT_EQ(builder.addSection(name, int(std::strlen(name)), value, 1), 0) << name;
    // A negative value length is refused, as is a null value with a non-zero length.
    EXPECT_EQ(builder.addSection("cseq", 4, value, -1), 0);
    EXPECT_EQ(builder.addSection("cseq", 4, nullptr, 3), 0);
    EXPECT_EQ(builder.addSection("cseq", 4, nullptr, 0), 1) << "an empty value needs no buffer";
}

// Each section is "device-id: " + 1000 bytes + CR LF = 1013 bytes. With "get dev-info\r\n" (14)
// and the blank line (2), 64 sections make 64848 bytes, and a 65th would reach 65861, above
// 0xFFFF.
TEST(KestrelBuilder, StopsAtTheLargestFrame) {
    CKestrelPackageBuilder builder;
    ASSERT_EQ(builder.setHeader("get dev-info", 1), 1);
    std::string value(1000, 'x');
    int added = 0;
    while (builder.addSection("device-id", 9, value.data(), int(value.size())) == 1) ++added;
    EXPECT_EQ(added, 64);
    // "tail: " + value + CR LF fills the package up to exactly 0xFFFF bytes.
    std::string rest(std::size_t(0xFFFF - (builder.getDataLen() - 4) - 8), 'y');
    ASSERT_EQ(builder.addSection("tail", 4, rest.data(), int(rest.size())), 1);
    EXPECT_EQ(builder.getDataLen(), 4 + 0xFFFF);
    // At the limit even the shortest section, name "x" with an empty value, is refused.
    EXPECT_EQ(builder.addSection("x", 1, value.data(), 0), 0) << "one byte over the limit";
    CKestrelPackageParser parser;
    const std::string package = PackageOf(builder);
    ASSERT_EQ(ParseExact(parser, package), 1);
    // 64 device-id sections plus the tail.
    EXPECT_EQ(parser.getSectionCount(), 65);
}

TEST(KestrelRoundTrip, SectionValuesComeBackUnchanged) {
    // The values cover empty, surrounding spaces, UTF-8, a lone CR, a lone LF, CR LF, an embedded
    // NUL, extra colons, a 3000-byte run and a doubled CR LF. Each must come back byte for byte.
    const std::vector<std::string> values = {
        "",  "demo", " leading and trailing ", "3 [dev-info]", "客厅摄像机", "a\r\nb", "\n", "\r", std::string("x\0y", 3),
        "name: inner: colon", std::string(3000, 'z'), "\r\n\r\n",
    };
    CKestrelPackageBuilder builder;
    ASSERT_EQ(builder.setHeader("get dev-info", 1), 1);
    for (std::size_t i = 0; i < values.size(); ++i) Add(builder, "s" + std::to_string(i), values[i]);
    CKestrelPackageParser parser;
    ASSERT_EQ(ParseExact(parser, PackageOf(builder)), 1);
    ASSERT_EQ(parser.getSectionCount(), int(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(Section(parser, ("s" + std::to_string(i)).c_str()), values[i]) << i;
    EXPECT_EQ(Command(parser), "get");
    EXPECT_EQ(Resource(parser), "dev-info");
    // The command "get" is not a number, so the status code stays -1.
    EXPECT_EQ(parser.getStatusCode(), -1);
}

TEST(KestrelRoundTrip, RepeatedSectionsInOrder) {
    CKestrelPackageBuilder builder;
    ASSERT_EQ(builder.setHeader("get dev-list", 1), 1);
    Add(builder, "device-id", "AAAA00000001");
    Add(builder, "group-id", "7");
    Add(builder, "device-id", "AAAA00000002");
    Add(builder, "cseq", "2 [dev-list]");
    CKestrelPackageParser parser;
    ASSERT_EQ(ParseExact(parser, PackageOf(builder)), 1);
    // getSectionByName returns the first section with that name.
    EXPECT_EQ(Section(parser, "device-id"), "AAAA00000001") << "the first of repeated names";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"device-id", "AAAA00000001"}, {"group-id", "7"}, {"device-id", "AAAA00000002"}, {"cseq", "2 [dev-list]"}};
    ASSERT_EQ(parser.getSectionCount(), 4);
    for (int i = 0; i < 4; ++i) {
        char *name = nullptr, *value = nullptr;
        int nameLength = 0, valueLength = 0;
        ASSERT_EQ(parser.getSectionAt(i, &name, nameLength, &value, valueLength), 1);
        EXPECT_EQ(Text(name, nameLength), expected[std::size_t(i)].first);
        EXPECT_EQ(Text(value, valueLength), expected[std::size_t(i)].second);
    }
    char* untouched = nullptr;
    int length = 0;
    // An index equal to the count, or a negative one, returns 0 and leaves the outputs untouched.
    EXPECT_EQ(parser.getSectionAt(4, &untouched, length, &untouched, length), 0);
    EXPECT_EQ(parser.getSectionAt(-1, &untouched, length, &untouched, length), 0);
    EXPECT_EQ(untouched, nullptr);
}

// The command is the first word and the resource the second. The description is everything after
// the first space. The status is the command read as a number, -1 when it holds a non-digit
// ("2x0") or has ten digits.
TEST(KestrelParser, HeaderWords) {
    struct Case {
        const char* header;
        int status;
        const char* command;
        const char* resource;
        const char* description;
    };
    const Case cases[] = {
        {"200 OK", 200, "200", "OK", "OK"},
        {"409 Dev already bind", 409, "409", "Dev", "Dev already bind"},
        {"notify alarm", -1, "notify", "alarm", "alarm"},
        {"HeartBeat user", -1, "HeartBeat", "user", "user"},
        {"200", 200, "200", "", ""},
        {"200 ", 200, "200", "", ""},
        {"2x0 OK", -1, "2x0", "OK", "OK"},
        {"1234567890 too long", -1, "1234567890", "too", "too long"},
        {"401 用户 不存在", 401, "401", "用户", "用户 不存在"},
    };
    for (const Case& c : cases) {
        CKestrelPackageParser parser;
        // A header line followed by the blank line is already a complete package.
        ASSERT_EQ(ParseExact(parser, std::string(c.header) + "\r\n\r\n"), 1) << c.header;
        EXPECT_EQ(parser.getStatusCode(), c.status) << c.header;
        EXPECT_EQ(Command(parser), c.command) << c.header;
        EXPECT_EQ(Resource(parser), c.resource) << c.header;
        EXPECT_EQ(Description(parser), c.description) << c.header;
    }
}

TEST(KestrelParser, HandWrittenSectionForms) {
    CKestrelPackageParser parser;
    // A colon with no space is accepted. One space after the colon is dropped and any further
    // spaces are kept. raw;4 takes four bytes verbatim, CR LF included, and none;0 takes none.
    ASSERT_EQ(ParseExact(parser, "200 OK\r\nexpire:60\r\nempty:\r\nspaced:  two\r\nraw;4: a\r\nb\r\nnone;0: \r\n\r\n"), 1);
    EXPECT_EQ(Section(parser, "expire"), "60");
    EXPECT_EQ(Section(parser, "empty"), "");
    EXPECT_EQ(Section(parser, "spaced"), " two") << "only one space separates";
    EXPECT_EQ(Section(parser, "raw"), "a\r\nb");
    EXPECT_EQ(Section(parser, "none"), "");
    EXPECT_EQ(Section(parser, "Expire"), "<null>") << "names compare exactly; absent leaves outputs untouched";
}

// Each bad package must return 0 and leave no command, status or section behind.
TEST(KestrelParser, RefusesMalformedPackages) {
    const std::vector<std::string> packages = {
        "",
        "\r\n\r\n",                                  // empty header
        " get x\r\n\r\n",                             // empty command
        "get all-dev\r\n",                            // no blank line
        "get all-dev",                                // no line end at all
        "get all-dev\n\n",                            // bare line feeds
        "get all-dev\r\ncseq: 5\r\n",                 // sections but no blank line
        "get all-dev\r\ncseq: 5\n\r\n",               // value ends in a bare line feed
        "get all-dev\r\ncseq: 5\rx\r\n\r\n",          // carriage return inside a plain value
        "get all-dev\r\n\r\nextra",                   // bytes after the blank line
        "get all-dev\r\n\r\n\r\n",                    // a second blank line
        "get all-dev\r\ncseq 5\r\n\r\n",              // no colon
        "get all-dev\r\n: 5\r\n\r\n",                 // empty name
        "get all-dev\r\nc s: 5\r\n\r\n",              // space in the name
        "get all-dev\r\nraw;9: short\r\n\r\n",        // length beyond the package
        "get all-dev\r\nraw;3: abcd\r\n\r\n",         // length shorter than the value
        "get all-dev\r\nraw;3:abc\r\n\r\n",           // length form without its space
        "get all-dev\r\nraw;: abc\r\n\r\n",           // length form without digits
        "get all-dev\r\nraw;000003: abc\r\n\r\n",     // more than five digits
        "get all-dev\r\nraw;-3: abc\r\n\r\n",         // sign in the length
        "get\x01 all-dev\r\n\r\n",                    // control character in the header
        std::string("get all-dev\r\n\0\r\n", 15),     // NUL instead of a name
    };
    for (const std::string& package : packages) {
        CKestrelPackageParser parser;
        EXPECT_EQ(ParseExact(parser, package), 0) << '"' << package << '"';
        EXPECT_EQ(parser.getStatusCode(), -1);
        EXPECT_EQ(parser.getSectionCount(), 0);
        EXPECT_EQ(Command(parser), "");
    }
}

// A failed parse also clears the sections of the earlier successful one, so no stale value
// survives.
TEST(KestrelParser, FailedParseForgetsThePreviousPackage) {
    CKestrelPackageParser parser;
    ASSERT_EQ(ParseExact(parser, "200 OK\r\ncseq: 5\r\n\r\n"), 1);
    EXPECT_EQ(ParseExact(parser, "200 OK\r\ncseq: 5\r\n"), 0);
    EXPECT_EQ(Section(parser, "cseq"), "<null>");
    EXPECT_EQ(parser.getIntegerSectionWithDefault("cseq", -9), -9);
}

// parse refuses a null buffer, a zero or negative length, and a length one byte short of the
// package.
TEST(KestrelParser, RefusesBadLengths) {
    char package[] = "200 OK\r\n\r\n";
    CKestrelPackageParser parser;
    EXPECT_EQ(parser.parse(nullptr, 10), 0);
    EXPECT_EQ(parser.parse(package, 0), 0);
    EXPECT_EQ(parser.parse(package, -1), 0);
    EXPECT_EQ(parser.parse(package, 9), 0) << "cut short by one byte";
    // 8 + 9 + 65530 + 2 + 2 = 65551 bytes, over the 0xFFFF limit.
    std::string big = "200 OK\r\nx;65530: " + std::string(65530, 'a') + "\r\n\r\n";
    EXPECT_EQ(ParseExact(parser, big), 0) << "over 0xFFFF bytes";
}

// The cases show the reading: optional leading spaces and sign, then digits up to the first
// non-digit ("12abc" gives 12, "3 [dev-info]" gives 3). No digits, an absent section, or a value
// outside int range yields the default.
TEST(KestrelParser, IntegerSections) {
    struct Case {
        const char* value;  // nullptr: section absent
        int expected;
    };
    const Case cases[] = {
        {"3 [dev-info]", 3},  {"2000", 2000},          {" 42", 42},           {"-7", -7},
        {"+8", 8},            {"12abc", 12},           {"abc", -1},           {"", -1},
        {"-", -1},            {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"2147483648", -1},
        {"99999999999999999999", -1}, {nullptr, -1},
    };
    for (const Case& c : cases) {
        CKestrelPackageBuilder builder;
        ASSERT_EQ(builder.setHeader("200 OK", 1), 1);
        if (c.value) Add(builder, "n", c.value);
        CKestrelPackageParser parser;
        ASSERT_EQ(ParseExact(parser, PackageOf(builder)), 1);
        EXPECT_EQ(parser.getIntegerSectionWithDefault("n", -1), c.expected) << (c.value ? c.value : "absent");
    }
}

TEST(KestrelParser, ContentLength) {
    struct Case {
        std::string package;
        int expected;
    };
    // The content-length value, 0 when absent, -1 when the package does not parse; a negative
    // value is returned as written.
    const Case cases[] = {
        {"200 OK\r\ncseq: 2000\r\ncontent-length: 512\r\n\r\n", 512},
        {"200 OK\r\ncseq: 2000\r\n\r\n", 0},
        {"200 OK\r\ncontent-length: 0\r\n\r\n", 0},
        {"200 OK\r\ncontent-length: -5\r\n\r\n", -5},
        {"200 OK\r\ncontent-length: 512\r\n", -1},  // malformed
    };
    for (const Case& c : cases) {
        // getContentLength is static and takes a raw buffer; the vector gives it a block of
        // exactly the package's size.
        std::vector<char> data(c.package.begin(), c.package.end());
        EXPECT_EQ(CKestrelPackageParser::getContentLength(data.data(), int(data.size())), c.expected) << c.package;
    }
}

// Exactly four hex digits in either case. A space, a sign, "0x", a non-hex letter or NULs give -1.
TEST(KestrelFraming, LengthPrefix) {
    struct Case {
        const char* prefix;
        int expected;
    };
    const Case cases[] = {
        {"0000", 0}, {"002a", 42}, {"002A", 42}, {"ffff", 0xFFFF}, {"FfFf", 0xFFFF}, {"1000", 4096},
        {"00 1", -1}, {" 123", -1}, {"0x12", -1}, {"12g4", -1}, {"-001", -1}, {"+001", -1},
        {"\0\0\0\0", -1}, {"ab", -1},  // a short text ends at its terminator, never beyond
    };
    for (const Case& c : cases) EXPECT_EQ(CKestrelPackageParser::parseLengthPrefix(c.prefix), c.expected) << c.prefix;
    // A null pointer also gives -1.
    EXPECT_EQ(CKestrelPackageParser::parseLengthPrefix(nullptr), -1);
}

// The sizes run from an empty value to one whose package needs all four prefix digits: 60000 + 15
// = 60015 bytes.
TEST(KestrelFraming, PrefixFollowsEveryFrameSize) {
    CKestrelPackageBuilder builder;
    ASSERT_EQ(builder.setHeader("200 OK", 1), 1);
    std::string value;
    for (int size : {0, 1, 200, 4000, 60000}) {
        // Without reset, each size would pile another "v" section onto the previous frame.
        builder.reset();
        ASSERT_EQ(builder.setHeader("200 OK", 1), 1);
        value.assign(std::size_t(size), 'q');
        Add(builder, "v", value);
        const std::string package = PackageOf(builder);  // checks prefix == size
        CKestrelPackageParser parser;
        ASSERT_EQ(ParseExact(parser, package), 1);
        EXPECT_EQ(Section(parser, "v").size(), std::size_t(size));
    }
}

}  // namespace
