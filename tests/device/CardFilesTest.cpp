// Memory-card list parsing, command addresses and the local path of a download.
#include "client/device/DeviceAddress.h"
#include "client/device/MemoryCardFiles.h"
#include "client/platform/CCodePage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vm {
namespace {

// Each entry is a name and a size between a bar and a comma, closed by a later bar. Here "a,5|"
// and "b,7|" qualify, the leading "3" and the "x" before a bar are not names, and "c,9" has no
// closing bar.
TEST(CardFilesTest, ListEntriesNeedACommaAndAClosingBar) {
    const auto items = ParseCardList("3|a,5|x|b,7|c,9", false);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_STREQ(items[0].szName, "a");
    EXPECT_EQ(items[0].nSize, 5u);
    EXPECT_STREQ(items[1].szName, "b");
    EXPECT_EQ(items[1].nSize, 7u);
    EXPECT_STREQ(items[1].szDay, "");
    // With false, the list is a directory list, so no day is filled and no long-name flag is set.
    EXPECT_EQ(items[1].bLongName, 0);

    // An empty string, text without bars, and a bar with no comma after it each yield no entries.
    EXPECT_TRUE(ParseCardList("", true).empty());
    EXPECT_TRUE(ParseCardList("no bars at all,5", true).empty());
    EXPECT_TRUE(ParseCardList("lead|", true).empty());
}

TEST(CardFilesTest, FileListFillsDayAndLongNameFlag) {
    // With true, szDay takes the first eight characters of the name. bLongName is set only for
    // names longer than ten characters: "0123456789" gives 0 and "01234567890" gives 1.
    const auto items = ParseCardList("2|20140704153000.264,2048|0123456789,1|01234567890,4294967301|", true);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_STREQ(items[0].szDay, "20140704");
    EXPECT_EQ(items[0].bLongName, 1);
    EXPECT_EQ(items[0].nSize, 2048u);
    EXPECT_EQ(items[1].bLongName, 0);  // exactly 10 characters: an hour directory
    EXPECT_EQ(items[2].bLongName, 1);
    // The size is kept in 32 bits: 4294967301 is 2^32 + 5.
    EXPECT_EQ(items[2].nSize, 5u);     // low 32 bits of 4294967301
}

TEST(CardFilesTest, OverlongNamesAreCutAndStayTerminated) {
    const std::string name(100, 'n');
    // The 100-character name is cut to 63 characters and stays NUL-terminated. The day is still
    // taken from its first eight characters.
    const auto items = ParseCardList("|" + name + ",1|", true);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::strlen(items[0].szName), 63u);
    EXPECT_EQ(std::strlen(items[0].szDay), 8u);
}

TEST(CardFilesTest, CommandAddressTakesHostAndPortOfTheFirstElement) {
    const struct {
        const char* address;
        bool reachable;
        const char* host;
        std::uint16_t port;
    } cases[] = {
        {"ssp://cam.example:5552;ddns://x:1;tutkid://ABC", true, "cam.example", 5552},
        {"10.1.2.3:80", true, "10.1.2.3", 80},
        {"ssp://h:8080xyz", true, "h", 8080},
        {"ssp://:5552", true, "", 5552},
        {"ssp://host-without-port", false, "", 0},
        {"ssp://h:", false, "", 0},
        {"ssp://h:0", false, "", 0},
        {"ssp://h:65536", false, "", 0},
        {"ssp://h:65535", true, "h", 65535},
        {";ssp://h:1", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseCommandAddress(c.address);
        ASSERT_EQ(parsed.has_value(), c.reachable) << c.address;
        if (!parsed) continue;
        EXPECT_EQ(parsed->host, c.host) << c.address;
        EXPECT_EQ(parsed->port, c.port) << c.address;
    }
}

// Zeroing the struct first leaves every unset string empty and terminated.
DeviceInfo Device(const char* name, const char* serial, std::int32_t coding = 0) {
    DeviceInfo d;
    std::memset(&d, 0, sizeof d);
    std::strcpy(d.name, name);
    std::strcpy(d.deviceId, serial);
    d.nameCoding = coding;
    return d;
}

// The path is root/Name(Serial)/YYYY-MM-DD/Name(Serial)_YYYY-MM-DD-HH-MM-SS.ext, cut from the
// fixed positions of the entry name. The extension is lowercased, so "AVI" becomes "avi".
TEST(CardFilesTest, DownloadPathFollowsTheNamingRule) {
    const std::filesystem::path root = "/rec";
    EXPECT_EQ(BuildCardDownloadPath(root, Device("Door", "SN1"), "20140704153000.264"),
              "/rec/Door(SN1)/2014-07-04/Door(SN1)_2014-07-04-15-30-00.264");
    EXPECT_EQ(BuildCardDownloadPath(root, Device("Cam", "S"), "20140704153000.AVI"),
              "/rec/Cam(S)/2014-07-04/Cam(S)_2014-07-04-15-30-00.avi");
    // A short name gives empty pieces; no dot makes the whole name the extension.
    EXPECT_EQ(BuildCardDownloadPath(root, Device("Cam", "S"), "2014"),
              "/rec/Cam(S)/2014--/Cam(S)_2014-----.2014");
    // An empty entry gives an empty path rather than a path to a folder.
    EXPECT_TRUE(BuildCardDownloadPath(root, Device("Cam", "S"), "").empty());
    // A UTF-8 name stays UTF-8 in the path.
    EXPECT_EQ(BuildCardDownloadPath(root, Device("\xE9\x97\xA8", "S", kNameCodingUtf8), "20140704153000.264"),
              "/rec/\xE9\x97\xA8(S)/2014-07-04/\xE9\x97\xA8(S)_2014-07-04-15-30-00.264");
}

// Each entry, device name and serial here mixes parent hops, both slash kinds, absolute paths and
// control bytes.
TEST(CardFilesTest, HostileNamesNeverLeaveTheRecordFolder) {
    const std::filesystem::path root = "/rec";
    const struct { const char* device; const char* serial; const char* entry; } cases[] = {
        {"Cam", "S", "../../../../etc/passwd"},
        {"Cam", "S", "..\\..\\..\\x.264"},
        {"Cam", "S", "/abs/olute/path.264"},
        {"Cam", "S", "2014/../../../..264"},
        {"Cam", "S", "....////....x"},
        {"Cam", "S", "\x01\x02\n\t\x7f.264"},
        {"Cam", "S", "20140704153000./../../../x"},
        {"..", "..", ".."},
        {"../../up", "/", "20140704153000.264"},
        {"", "", "."},
    };
    for (const auto& c : cases) {
        const auto path = BuildCardDownloadPath(root, Device(c.device, c.serial), c.entry);
        // After normalising, the path must lie under root in exactly three parts: device folder,
        // day folder and file. No part may be "." or "..".
        const auto relative = path.lexically_normal().lexically_relative(root);
        ASSERT_FALSE(relative.empty()) << c.entry;
        EXPECT_EQ(std::distance(relative.begin(), relative.end()), 3) << c.entry << " -> " << path;
        for (const auto& part : relative) {
            EXPECT_NE(part, "..") << path;
            EXPECT_NE(part, ".") << path;
            // Only bytes below 0x20 are checked, so 0x7f in an entry is not rejected by this loop.
            for (unsigned char ch : part.string()) EXPECT_GE(ch, 0x20) << path;
        }
    }
}

TEST(CardFilesTest, SafePathComponentKeepsOrdinaryText) {
    EXPECT_EQ(SafePathComponent("Door(SN1)_2014-07-04"), "Door(SN1)_2014-07-04");
    EXPECT_EQ(SafePathComponent("a/b\\c"), "a_b_c");
    // Separators become '_'. An exact ".." gets a '_' prefix and an empty component becomes "_",
    // while "..x" is an ordinary name and stays as it is.
    EXPECT_EQ(SafePathComponent(".."), "_..");
    EXPECT_EQ(SafePathComponent(""), "_");
    EXPECT_EQ(SafePathComponent("..x"), "..x");
}

}  // namespace
}  // namespace vm
