/*
 * Checks CProfileIni reading and writing of INI files: lookups with defaults, names that ignore
 * case, trimming and quote removal, leading-number parsing, and writes that change only their
 * target line. Each test writes text into a fresh folder with WriteFixture and reads the result
 * back whole through CAtomicFile::Read.
 */
#include "client/platform/CAtomicFile.h"
#include "client/platform/CProfileIni.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

using vm::CProfileIni;
namespace fs = std::filesystem;

// The fixture has a duplicate ShowAlarm in one section, the same key in another section, a padded
// value, a quoted value, an empty value, a hex number and a number followed by letters.
constexpr char kFixture[] =
    "; written by hand\n"
    "[CameraClient]\n"
    "  CodePage =  GBK  \n"
    "ShowAlarm=1\n"
    "Quoted=\" padded \"\n"
    "Empty=\n"
    "ShowAlarm=2\n"
    "\n"
    "[Other]\n"
    "ShowAlarm=7\n"
    "Hex=0x1F\n"
    "Neg=-12abc\n";

fs::path WriteFixture(const char* content) {
    const fs::path file = vm::test::FreshDir("ini") / "CameraClient.ini";
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

// An unreadable file shows as "<missing>", so it cannot be mistaken for an empty file.
std::string ReadAll(const fs::path& file) { return vm::CAtomicFile::Read(file).value_or("<missing>"); }

TEST(ProfileIni, GetStringFollowsTheProfileRules) {
    const fs::path file = WriteFixture(kFixture);
    const fs::path missing = file.parent_path() / "Missing.ini";
    struct Case {
        fs::path file;
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {missing, "CameraClient", "CodePage", "def"},     // no file
        {file, "NoSection", "CodePage", "def"},           // no section
        {file, "CameraClient", "NoKey", "def"},           // no key
        {file, "CameraClient", "CodePage", "GBK"},        // blanks trimmed
        {file, "cameraclient", "CODEPAGE", "GBK"},        // names ignore case
        {file, "CameraClient", "ShowAlarm", "1"},         // first entry wins
        {file, "Other", "ShowAlarm", "7"},                // keys belong to their section
        {file, "CameraClient", "Quoted", " padded "},     // quotes dropped, inside kept
        {file, "CameraClient", "Empty", ""},              // present but empty: not the default
        {file, "Other", "CodePage", "def"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CProfileIni::GetString(c.file, c.section, c.key, "def"), c.expected)
            << c.file.filename() << " [" << c.section << "] " << c.key;
}

TEST(ProfileIni, GetIntReadsTheLeadingNumber) {
    const fs::path file = WriteFixture(kFixture);
    struct Case {
        const char* section;
        const char* key;
        int expected;
    };
    // "0x1F" reads as 31, and "-12abc" stops at the first letter, giving -12. "GBK" has no digits
    // and gives 0, but an empty value gives the default 42.
    const Case cases[] = {
        {"Other", "ShowAlarm", 7}, {"Other", "Hex", 31},       {"Other", "Neg", -12},
        {"CameraClient", "CodePage", 0}, {"CameraClient", "Empty", 42},
        {"CameraClient", "NoKey", 42},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CProfileIni::GetInt(file, c.section, c.key, 42), c.expected) << c.key;
}

TEST(ProfileIni, WriteReplacesInsertsAndAppendsKeepingTheRest) {
    const fs::path file = WriteFixture(kFixture);
    // Lowercase names still match, and only the first ShowAlarm changes. New lands after the last
    // line of [Other], and [Fresh] is appended after a blank line, with the newline in the value
    // turned into a space.
    ASSERT_TRUE(CProfileIni::WriteString(file, "cameraclient", "showalarm", "0"));
    ASSERT_TRUE(CProfileIni::WriteString(file, "Other", "New", "v"));
    ASSERT_TRUE(CProfileIni::WriteString(file, "Fresh", "Key", "two\nlines"));
    EXPECT_EQ(ReadAll(file),
              "; written by hand\n"
              "[CameraClient]\n"
              "  CodePage =  GBK  \n"
              "ShowAlarm=0\n"
              "Quoted=\" padded \"\n"
              "Empty=\n"
              "ShowAlarm=2\n"
              "\n"
              "[Other]\n"
              "ShowAlarm=7\n"
              "Hex=0x1F\n"
              "Neg=-12abc\n"
              "New=v\n"
              "\n"
              "[Fresh]\n"
              "Key=two lines\n")
        << "the first ShowAlarm must be the one replaced";
}

TEST(ProfileIni, WriteCreatesTheFileAndKeepsCrLfFiles) {
    const fs::path dir = vm::test::FreshDir("ini-new");
    const fs::path fresh = dir / "SkinInfo.ini";
    ASSERT_TRUE(CProfileIni::WriteString(fresh, "Skin", "Name", "Blue"));
    EXPECT_EQ(ReadAll(fresh), "[Skin]\nName=Blue\n");
    EXPECT_EQ(CProfileIni::GetString(fresh, "Skin", "Name", ""), "Blue");
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // A file created by WriteString is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const fs::path crlf = WriteFixture("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    ASSERT_TRUE(CProfileIni::WriteString(crlf, "A", "z", "3"));
    // Line endings stay CRLF, and z is inserted at the end of [A], before the blank line that
    // separates the sections.
    EXPECT_EQ(ReadAll(crlf), "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
    EXPECT_EQ(CProfileIni::GetString(crlf, "B", "y", ""), "2");

    // A key containing '=' or an empty section name is refused rather than written.
    EXPECT_FALSE(CProfileIni::WriteString(crlf, "A", "bad=key", "v"));
    EXPECT_FALSE(CProfileIni::WriteString(crlf, "", "k", "v"));
}

}  // namespace
