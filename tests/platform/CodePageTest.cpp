/*
 * Checks CCodePage conversions between UTF-8, UTF-16 and the configured ANSI code page, the
 * fixed-size field copy and read helpers, and how the ANSI name is chosen. The fixture sets the
 * ANSI name to GBK before each test. TearDown deletes CameraClient.ini from the program folder and
 * clears the name, so the next AnsiName call reads the configuration again. The name is
 * process-wide state, which the threaded test changes while other threads convert.
 */
#include "client/platform/CCodePage.h"
#include "client/platform/CProfileIni.h"
#include "client/platform/CProgramFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using vm::CCodePage;

// "中文": UTF-8 E4 B8 AD E6 96 87, GBK D6 D0 CE C4, Big5 A4 A4 A4 E5, UTF-16 4E2D 6587.
const std::string kUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";
const std::string kGbk = "\xD6\xD0\xCE\xC4";
const std::string kBig5 = "\xA4\xA4\xA4\xE5";
const std::u16string kUtf16 = u"\u4E2D\u6587";

class CodePage : public testing::Test {
protected:
    void SetUp() override { CCodePage::SetAnsiName("GBK"); }
    void TearDown() override {
        std::filesystem::remove(vm::CProgramFolder::File("CameraClient.ini"));
        CCodePage::SetAnsiName("");
    }
};

TEST_F(CodePage, ChineseTextConvertsEveryWay) {
    EXPECT_EQ(CCodePage::AnsiToUtf8("A" + kGbk), "A" + kUtf8);
    EXPECT_EQ(CCodePage::Utf8ToAnsi("A" + kUtf8), "A" + kGbk);
    EXPECT_EQ(CCodePage::Utf8ToUtf16(kUtf8), kUtf16);
    EXPECT_EQ(CCodePage::Utf16ToUtf8(kUtf16), kUtf8);
    EXPECT_EQ(CCodePage::AnsiToUtf16(kGbk), kUtf16);
    EXPECT_EQ(CCodePage::Utf16ToAnsi(kUtf16), kGbk);
    // Strings are converted by length, so an embedded zero is carried through rather than ending
    // the text.
    EXPECT_EQ(CCodePage::Utf8ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
    // A character outside the 16-bit range arrives as a surrogate pair and must come out as one
    // four-byte UTF-8 sequence.
    EXPECT_EQ(CCodePage::Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(CCodePage::AnsiToUtf8(""), "");
}

TEST_F(CodePage, BadInputBecomesOneQuestionMarkPerCharacter) {
    struct Case {
        const char* what;
        std::string got;
        std::string expected;
    };
    // A sequence cut off at the end gives one '?', while the encoded surrogate gives three, one
    // for each of its three bytes.
    const Case cases[] = {
        {"GBK lead byte cut off", CCodePage::AnsiToUtf8("x\xD6"), "x?"},
        {"byte outside GBK", CCodePage::AnsiToUtf8("\xFF" "A"), "?A"},
        {"broken UTF-8", CCodePage::Utf8ToAnsi("\xC3(" + kUtf8), "?(" + kGbk},
        {"UTF-8 cut off", CCodePage::Utf8ToAnsi("ab\xE4\xB8"), "ab?"},
        {"character GBK lacks", CCodePage::Utf8ToAnsi("a\xF0\x9F\x98\x80" "b"), "a?b"},
        {"lone surrogate", CCodePage::Utf16ToUtf8(u"x\xD800y"), "x?y"},
        {"surrogate pair GBK lacks", CCodePage::Utf16ToAnsi(u"x\U0001F600y"), "x?y"},
        {"UTF-8 encoded surrogate", CCodePage::Utf16ToUtf8(CCodePage::Utf8ToUtf16("\xED\xA0\x80z")), "???z"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    std::string noise;
    // Because 97 is odd, each run of 256 indices produces every byte value once. The conversions
    // must return some text rather than an empty string on bad input.
    for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 97) & 0xFF);
    EXPECT_FALSE(CCodePage::AnsiToUtf16(noise).empty());
    EXPECT_FALSE(CCodePage::Utf8ToUtf16(noise).empty());
}

TEST_F(CodePage, CopyToFieldCutsAtACharacterAndZeroFills) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t size;
        bool utf8;
        std::string expected;  // the whole field
    };
    // The field holds at most size-1 text bytes and always ends in zero. For example, with GBK
    // text and size 4 there is room for 3 bytes. The second two-byte character would need bytes 3
    // and 4, so only the first is copied and two zeros follow.
    const Case cases[] = {
        {"ascii fits", "abc", 4, false, std::string("abc\0", 4)},
        {"ascii cut", "abcdef", 4, false, std::string("abc\0", 4)},
        {"GBK cut before a trail byte", kGbk, 4, false, "\xD6\xD0" + std::string(2, '\0')},
        {"GBK after ascii", "a" + kGbk, 3, false, "a" + std::string(2, '\0')},
        {"GBK fits", kGbk, 5, false, kGbk + std::string(1, '\0')},
        {"UTF-8 cut inside the second character", kUtf8, 5, true, kUtf8.substr(0, 3) + std::string(2, '\0')},
        {"UTF-8 exact", kUtf8, 7, true, kUtf8 + std::string(1, '\0')},
        {"size one", "abc", 1, true, std::string(1, '\0')},
        {"stops at an embedded zero", std::string("ab\0cd", 5), 6, false, std::string("ab\0\0\0\0", 6)},
    };
    for (const auto& c : cases) {
        // Pre-filling with 0x55 shows that every byte of the field is written, including those
        // after an embedded zero.
        std::vector<char> field(c.size, '\x55');
        CCodePage::CopyToField(field.data(), field.size(), c.text, c.utf8);
        EXPECT_EQ(std::string(field.begin(), field.end()), c.expected) << c.what;
    }
}

TEST_F(CodePage, CopyToFieldWalksBig5LeadAndTrailBytes) {
    CCodePage::SetAnsiName("BIG5");
    char field[4];
    CCodePage::CopyToField(field, sizeof field, kBig5, false);
    EXPECT_EQ(std::string(field, 4), "\xA4\xA4" + std::string(2, '\0'));
    // In Big5 "\xA4\x41" is one character ("\x41" is a trail byte here, not 'A').
    CCodePage::CopyToField(field, sizeof field, "a\xA4\x41", false);
    EXPECT_EQ(std::string(field, 4), "a\xA4\x41" + std::string(1, '\0'));
    // With size 3 only two text bytes fit. Copying the lead byte after 'a' would split the
    // character, so only 'a' is kept.
    CCodePage::CopyToField(field, 3, "a\xA4\x41", false);
    EXPECT_EQ(std::string(field, 3), "a" + std::string(2, '\0'));
}

TEST_F(CodePage, FromFieldStopsAtZeroOrFieldEnd) {
    // Reads up to the first zero or the field size, whichever comes first.
    EXPECT_EQ(CCodePage::FromField("ab\0cd", 5), "ab");
    EXPECT_EQ(CCodePage::FromField("abcd", 4), "abcd");
    EXPECT_EQ(CCodePage::FromField("abcdef", 3), "abc");
}

TEST_F(CodePage, AnsiNameComesFromCameraClientIniAndIsCached) {
    const auto ini = vm::CProgramFolder::File("CameraClient.ini");
    std::filesystem::remove(ini);
    CCodePage::SetAnsiName("");
    // With no ini file the name falls back to GBK.
    EXPECT_EQ(CCodePage::AnsiName(), "GBK");

    ASSERT_TRUE(vm::CProfileIni::WriteString(ini, "CameraClient", "CodePage", "BIG5"));
    EXPECT_EQ(CCodePage::AnsiName(), "GBK") << "cached until SetAnsiName";
    CCodePage::SetAnsiName("");
    EXPECT_EQ(CCodePage::AnsiName(), "BIG5");
    EXPECT_EQ(CCodePage::AnsiToUtf8(kBig5), kUtf8);

    struct Case {
        const char* configured;
        const char* expected;
    };
    // "936" is turned into "CP936", while an unknown name and an empty value both fall back to
    // GBK.
    for (const Case& c : {Case{"936", "CP936"}, Case{"NO-SUCH-CODEPAGE", "GBK"}, Case{"", "GBK"}}) {
        ASSERT_TRUE(vm::CProfileIni::WriteString(ini, "CameraClient", "CodePage", c.configured));
        CCodePage::SetAnsiName("");
        EXPECT_EQ(CCodePage::AnsiName(), c.expected) << c.configured;
    }
}

TEST_F(CodePage, ConvertsFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    // A counter per thread keeps the threads from writing a shared variable. Thread 0 keeps
    // resetting the name while the others convert, and no result may differ.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (CCodePage::AnsiToUtf8(kGbk) != kUtf8) ++wrong[t];
                if (CCodePage::Utf16ToAnsi(kUtf16) != kGbk) ++wrong[t];
                if (t == 0) CCodePage::SetAnsiName("GBK");
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
