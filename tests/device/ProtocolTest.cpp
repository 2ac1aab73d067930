// Wire format of device messages: byte-exact builds, and parsing of hostile or truncated input.
#include "client/device/COrvaneProtocolAX.h"
#include "client/device/DeviceParamBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vm {
namespace {

std::string Built(COrvaneProtocolAX& m) { return std::string(m.Build()); }

// A received message as it sits in the receive buffer: header, body, one zero byte.
COrvaneProtocolAX Parsed(const std::string& wire) {
    COrvaneProtocolAX m;
    // Parse reports success for any readable header even when it drops fields, so the bad-field
    // cases still pass this check. Unreadable headers are tested with Parse directly.
    EXPECT_TRUE(m.Parse(wire + std::string(1, '\0')));
    return m;
}

TEST(ProtocolTest, BuildsByteExactMessages) {
    COrvaneProtocolAX heartbeat;
    heartbeat.SetType(MSG_HEARTBEAT);
    // A message with no fields builds to the bare 14-character header. Its last six hex digits are
    // the body length, here zero.
    EXPECT_EQ(Built(heartbeat), "01002003000000");

    COrvaneProtocolAX params;
    params.SetType(MSG_COMMAND);
    params.AddInt("Command_Param", 3300);
    params.AddInt("Wait", 1);
    // Each field is an eight-hex-digit head (two digits of name length, six of value length), then
    // the name, then the value. The body here is 25 + 13 = 38 = 0x26 characters, and TotalLength
    // adds the 14-character header to give 52.
    EXPECT_EQ(Built(params), "01000010000026" "0D000004Command_Param3300" "04000001Wait1");
    EXPECT_EQ(params.TotalLength(), 52u);

    COrvaneProtocolAX start;  // a fresh message is a stream control message
    start.AddField("Command", "Start");
    start.AddField("Type", "Video");
    // Same arithmetic: 20 + 17 = 37 = 0x25 body characters, 51 in total.
    EXPECT_EQ(Built(start), "01000008000025" "07000005CommandStart" "04000005TypeVideo");
    EXPECT_EQ(start.TotalLength(), 51u);
}

TEST(ProtocolTest, IntegersAreDecimalTextWithOptionalPadding) {
    COrvaneProtocolAX m;
    m.AddInt("a", -1);
    // The third argument pads with leading zeros to that width, so 7 with width 3 becomes "007".
    m.AddInt("b", 7, 3);
    m.AddInt("c", 0);
    EXPECT_EQ(m.Find("a")->Value(), "-1");
    EXPECT_EQ(m.Find("b")->Value(), "007");
    EXPECT_EQ(m.Find("c")->Value(), "0");
}

TEST(ProtocolTest, DuplicateNamesInAnyCaseLeaveTheMessageUnchanged) {
    COrvaneProtocolAX m;
    ASSERT_TRUE(m.AddField("Ret", "1"));
    const std::string before = Built(m);
    for (const char* name : {"Ret", "RET", "ret", "rEt"}) {
        // Duplicates are detected regardless of case and refused without changing the built bytes,
        // so the first value stays.
        EXPECT_FALSE(m.AddField(name, "0")) << name;
        EXPECT_EQ(Built(m), before) << name;
    }
    EXPECT_EQ(m.Find("RET")->Value(), "1");
    // Find matches whole names only, so a prefix finds nothing.
    EXPECT_EQ(m.Find("Re"), nullptr);
}

TEST(ProtocolTest, RefusesFieldsTheHeaderCannotDescribe) {
    COrvaneProtocolAX m;
    // The name length has only two hex digits, so 255 is the longest name the head can describe.
    EXPECT_FALSE(m.AddField(std::string(256, 'n'), "v"));
    EXPECT_TRUE(m.AddField(std::string(255, 'n'), "v"));
    EXPECT_FALSE(m.AddField("big", std::string(COrvaneProtocolAX::kMaxBodyLength, 'x')));
    EXPECT_EQ(m.Fields().size(), 1u);
    // Only the 255-character field remains. Characters 8 to 13 hold the body length, 0x108 = 264.
    EXPECT_EQ(Built(m).substr(8, 6), "000108");  // 8 + 255 + 1
}

TEST(ProtocolTest, BinaryBlockSurvivesBuildAndParse) {
    DeviceParamBlock block{};
    block.command = kParamSetMain;
    std::strcpy(block.commandName, kParamNameSet);
    block.SetCloudRecordLength(11);
    block.year = 2014;
    COrvaneProtocolAX m;
    m.SetType(MSG_COMMAND);
    m.AddInt("Command_Param", 3302);
    // The raw struct bytes, zeros included, go in as the value, so the value length in the head,
    // not a terminator, carries its size.
    m.AddField("DevInfo", {reinterpret_cast<const char*>(&block), sizeof block});
    const std::string wire = Built(m);
    EXPECT_EQ(wire.substr(0, 14), "01000010000468");  // 25 + (8 + 7 + 1088) = 0x468

    const COrvaneProtocolAX back = Parsed(wire);
    EXPECT_EQ(back.Type(), MSG_COMMAND);
    EXPECT_EQ(back.Version(), 0x0100);
    ASSERT_NE(back.Find("devinfo"), nullptr);
    ASSERT_EQ(back.Find("DevInfo")->ValueLength(), sizeof block);
    EXPECT_EQ(std::memcmp(back.Find("DevInfo")->Value().data(), &block, sizeof block), 0);
    EXPECT_EQ(back.Find("Command_Param")->IntValue(), 3302);
}

TEST(ProtocolTest, UnalignedRecordLengthIsLittleEndian) {
    DeviceParamBlock block{};
    block.SetCloudRecordLength(0x1234);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&block);
    // The low byte sits at the lower offset, 723, and the accessor reads the same pair back.
    EXPECT_EQ(bytes[723], 0x34);
    EXPECT_EQ(bytes[724], 0x12);
    EXPECT_EQ(block.CloudRecordLength(), 0x1234);
}

TEST(ProtocolTest, FirstFieldOfANameWins) {
    // The header declares 0x26 = 38 body characters (12 + 12 + 14). The second Ret differs only in
    // case and is dropped, while parsing goes on to Type.
    const auto m = Parsed("01000011000026" "03000001Ret1" "03000001RET0" "04000002Type12");
    ASSERT_EQ(m.Fields().size(), 2u);
    EXPECT_EQ(m.Find("ret")->Value(), "1");
    EXPECT_EQ(m.Find("Type")->IntValue(), 12);
}

TEST(ProtocolTest, ParseStopsAtBadFieldsKeepingEarlierOnes) {
    struct Case {
        const char* what;
        std::string wire;
        std::size_t fields;
    };
    // Each case keeps the fields before the first bad one. The well-formed body is 12 + 14 = 26 =
    // 0x1A characters, and "field runs past the body" declares one less, 0x19.
    const Case cases[] = {
        {"well formed", "0100001100001A" "03000001Ret1" "04000002Type12", 2},
        {"name length above body length", "0100001100001A" "03000001Ret1" "FF000002Type12", 1},
        {"value length above body length", "0100001100001A" "03000001Ret1" "04FFFFFFType12", 1},
        {"field runs past the body", "01000011000019" "03000001Ret1" "04000002Type12", 1},
        {"input shorter than the body", "01000011000040" "03000001Ret1" "04000003Type1", 1},
        {"head not hexadecimal", "0100001100001A" "03000001Ret1" "0x000002Type12", 1},
        {"head cut short", "01000011000010" "03000001Ret1" "0400", 1},
        {"empty body", "01000011000000", 0},
        {"body above the parse limit", "0100001117FFF9" "03000001Ret1", 0},
    };
    for (const Case& c : cases) {
        const auto m = Parsed(c.wire);
        EXPECT_EQ(m.Fields().size(), c.fields) << c.what;
        if (c.fields) {
            EXPECT_EQ(m.Find("Ret")->Value(), "1") << c.what;
        }
    }
    // At the limit itself the fields are read.
    std::string atLimit = "0100001117FFF8" "03000001Ret1";
    // One below the rejected body length, the field is read even though the input is far shorter
    // than the declared body.
    EXPECT_EQ(Parsed(atLimit).Fields().size(), 1u);
}

TEST(ProtocolTest, UnreadableHeaderIsRejected) {
    // Covers empty input, headers cut at 4 and 8 characters, a non-hex length digit and a non-hex
    // version.
    for (const char* wire : {"", "0100", "01000011", "0100001100000G", "zz00001100000c03000001Ret1"}) {
        COrvaneProtocolAX m;
        EXPECT_FALSE(m.Parse(wire)) << wire;
        EXPECT_TRUE(m.Fields().empty()) << wire;
        EXPECT_EQ(m.Type(), MSG_STREAM_CONTROL) << wire;
    }
}

TEST(ProtocolTest, ParseReplacesEarlierContent) {
    COrvaneProtocolAX m;
    m.AddField("Old", "x");
    m.SetType(MSG_HEARTBEAT);
    // Parse clears the earlier fields and type, and TotalLength becomes 14 + 12 = 26.
    ASSERT_TRUE(m.Parse("0100200200000C03000001Ret1"));
    EXPECT_EQ(m.Type(), MSG_LOGIN_REPLY);
    EXPECT_EQ(m.Find("Old"), nullptr);
    EXPECT_EQ(m.TotalLength(), 26u);
}

TEST(ProtocolTest, IntegerValuesReadLikeCamerasWriteThem) {
    const struct { const char* text; std::int64_t value; } cases[] = {
        {"3101", 3101}, {"-1", -1}, {" 42", 42}, {"+7", 7}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"01", 1},
    };
    // A leading integer is read: leading whitespace and a sign are accepted, reading stops at the
    // first non-digit, and text with no digits gives 0.
    for (const auto& c : cases) EXPECT_EQ(Field("n", c.text).IntValue(), c.value) << c.text;
    // Text ends at the embedded zero byte, leaving only the first two characters.
    EXPECT_STREQ(Field("n", std::string("ab\0cd", 5)).Text(), "ab");
}

}  // namespace
}  // namespace vm
