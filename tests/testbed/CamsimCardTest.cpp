// camsim's memory card: deterministic listings, downloads in chunks, ranges, unknown entries.
#include "tests/support/CamsimProcess.h"
#include "tests/testbed/CamsimClient.h"
#include "tests/testbed/H264Check.h"

#include <gtest/gtest.h>

#include <map>

namespace vm::test {
namespace {

// Gives the field's text, or "<missing>" so a comparison with an expected value fails visibly when
// the field is absent.
std::string Value(const COrvaneProtocolAX& m, const char* name) {
    const Field* f = m.Find(name);
    return f ? std::string(f->Value()) : std::string("<missing>");
}

// "count|name,number|...|" → name → number.
std::map<std::string, long long> ParseList(const std::string& text) {
    // Parsing starts after the first '|', so the leading count is skipped and each span between
    // two bars is one entry; e.g. "2|a,5|b,7|" gives {a:5, b:7}.
    std::map<std::string, long long> entries;
    std::size_t at = text.find('|');
    while (at != std::string::npos) {
        const std::size_t end = text.find('|', at + 1);
        // A trailing piece with no closing bar is dropped.
        if (end == std::string::npos) break;
        const std::string entry = text.substr(at + 1, end - at - 1);
        const auto comma = entry.find(',');
        // Entries without a comma are skipped; a repeated name keeps its last number, and a
        // non-numeric number makes stoll throw, which fails the test.
        if (comma != std::string::npos) entries[entry.substr(0, comma)] = std::stoll(entry.substr(comma + 1));
        at = end;
    }
    return entries;
}

// One camsim camera with a fixed serial and card date, logged in as admin; `started` is false when
// the start, the connect or the login failed, so each test checks it first.
class CardCamera {
public:
    explicit CardCamera(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"--port", "0", "--no-discovery", "--serial", "CARD00000042", "--card-date", "20240704"};
        args.insert(args.end(), extra.begin(), extra.end());
        started = camsim.Start(args);
        if (!started) return;
        started = client.Connect(camsim.At(0).port) && client.Login("admin", "123456", "CARD00000042").has_value();
    }
    std::optional<COrvaneProtocolAX> Card(std::vector<std::pair<std::string, std::string>> fields, const char* type) {
        // Type and Command_Param go first and Wait last, around the caller's fields; the answer is
        // the next message with the same Type, with other messages skipped.
        fields.insert(fields.begin(), {{"Type", type}, {"Command_Param", "3100"}});
        fields.emplace_back("Wait", "1");
        if (!client.Command(fields)) return std::nullopt;
        return client.ReadUntil([type](const COrvaneProtocolAX& m) { return Value(m, "Type") == type; }, 20000);
    }
    // Downloads through Type 3 chunks up to the closing Type 4.
    std::string Download(const std::string& name, const char* start = "-1", const char* length = "-1") {
        // A start and length of "-1" leave the range open; the camera answers with Type 3 chunks
        // under Command_Param 3101 and ends with a Type 4.
        if (!client.Command({{"Type", "3"}, {"Command_Param", "3100"}, {"FileName", name}, {"nStartPos", start},
                             {"nOffSet", length}, {"Wait", "1"}}))
            return "<send failed>";
        std::string bytes;
        for (;;) {
            auto m = client.ReadUntil([](const COrvaneProtocolAX& r) { return Value(r, "Command_Param") == "3101"; }, 20000);
            if (!m) return "<no end>";
            // The joined chunks are returned only when the closing Type 4 has Ret 1; otherwise
            // "<failed>", which tests compare against.
            if (Value(*m, "Type") == "4") return Value(*m, "Ret") == "1" ? bytes : "<failed>";
            EXPECT_EQ(Value(*m, "Type"), "3");
            EXPECT_EQ(Value(*m, "FileName"), name);
            bytes += Value(*m, "FileData");
        }
    }
    CamsimProcess camsim;
    CamsimClient client;
    bool started = false;
};

TEST(CamsimCard, ListingIsDeterministicAndDownloadsMatch) {
    // Two separate camsim processes with the same serial and card date, so equal listings show
    // that the card content follows from these two values.
    CardCamera first, second;
    ASSERT_TRUE(first.started && second.started);

    auto dirs = first.Card({}, "1");
    ASSERT_TRUE(dirs);
    EXPECT_EQ(Value(*dirs, "Ret"), "1");
    const auto days = ParseList(Value(*dirs, "DirList"));
    ASSERT_EQ(days.size(), 3u);
    // The map orders names, so begin and rbegin are the earliest and latest days listed.
    EXPECT_EQ(days.begin()->first, "20240702");
    EXPECT_EQ(days.rbegin()->first, "20240704");

    auto list1 = first.Card({{"DirName", "20240703"}}, "2");
    auto list2 = second.Card({{"DirName", "20240703"}}, "2");
    ASSERT_TRUE(list1 && list2);
    EXPECT_EQ(Value(*list1, "FileList"), Value(*list2, "FileList")) << "same serial and day, same card";
    const auto files = ParseList(Value(*list1, "FileList"));
    // Each day's number in DirList is its count of recordings.
    ASSERT_EQ(files.size(), std::size_t(days.at("20240703")));
    const auto& [name, size] = *files.begin();
    // A name is 18 characters: the 8-digit day, 6 digits of time, then ".264".
    EXPECT_EQ(name.size(), 18u);
    EXPECT_EQ(name.substr(0, 8), "20240703");
    EXPECT_EQ(name.substr(14), ".264");
    ASSERT_GT(size, 32 * 1024) << "the recording spans several chunks";

    const std::string whole = first.Download(name);
    ASSERT_EQ((long long)whole.size(), size);
    EXPECT_EQ(second.Download(name), whole);
    // A range download of 5000 bytes from offset 1000 must equal that slice of the whole file.
    EXPECT_EQ(first.Download(name, "1000", "5000"), whole.substr(1000, 5000));

    H264Check decoder;
    EXPECT_TRUE(decoder.DecodeStream(whole));
    EXPECT_EQ(decoder.Pictures(), 40);  // 4 s at 10 frames/s
}

TEST(CamsimCard, TimeRangesHoursAndUnknownEntries) {
    CardCamera camera;
    ASSERT_TRUE(camera.started);
    auto all = camera.Card({{"DirName", "20240704"}}, "2");
    ASSERT_TRUE(all);
    const auto files = ParseList(Value(*all, "FileList"));
    ASSERT_EQ(files.size(), 6u);  // three hours, two recordings each

    // The range keeps exactly the recordings whose hhmmss lies inside it.
    const std::string firstTime = files.begin()->first.substr(8, 6);
    // With TimeStart 000000 and TimeEnd equal to the first recording's time, exactly that
    // recording is kept, so the end is inclusive.
    auto ranged = camera.Card({{"DirName", "20240704"}, {"TimeStart", "000000"}, {"TimeEnd", firstTime}}, "2");
    ASSERT_TRUE(ranged);
    EXPECT_EQ(ParseList(Value(*ranged, "FileList")).size(), 1u);

    // An hour directory lists that hour's recordings, then the Type 7 answer follows.
    const std::string hour = files.begin()->first.substr(0, 10);
    // Type 7 takes an hour name made of the first 10 characters of a recording name.
    ASSERT_TRUE(camera.client.Command({{"Type", "7"}, {"Command_Param", "3100"}, {"DataHourDirName", hour}, {"Wait", "1"}}));
    // The hour's listing arrives as a Type 2 before the Type 7 answer; ReadUntil skips
    // non-matching messages, so waiting for Type 7 first would lose the list.
    auto hourList = camera.client.ReadUntil([](const COrvaneProtocolAX& m) { return Value(m, "Type") == "2"; }, 20000);
    ASSERT_TRUE(hourList);
    const auto hourFiles = ParseList(Value(*hourList, "FileList"));
    EXPECT_EQ(hourFiles.size(), 2u);
    for (const auto& entry : hourFiles) EXPECT_EQ(entry.first.substr(0, 10), hour);
    EXPECT_TRUE(camera.client.ReadUntil([](const COrvaneProtocolAX& m) { return Value(m, "Type") == "7"; }, 5000));

    // An unknown day lists nothing, and a Type 5 message follows.
    auto unknown = camera.Card({{"DirName", "19990101"}}, "2");
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(ParseList(Value(*unknown, "FileList")).empty());
    EXPECT_TRUE(camera.client.ReadUntil([](const COrvaneProtocolAX& m) { return Value(m, "Type") == "5"; }, 5000));
    // A well-formed name with no recording and a path climbing out of the card both end in a Type
    // 4 without Ret 1.
    EXPECT_EQ(camera.Download("20240704999999.264"), "<failed>");
    EXPECT_EQ(camera.Download("../../etc/passwd"), "<failed>");
}

TEST(CamsimCard, NoCardMeansEmptyLists) {
    // --no-card makes the directory listing empty.
    CardCamera camera({"--no-card"});
    ASSERT_TRUE(camera.started);
    auto dirs = camera.Card({}, "1");
    ASSERT_TRUE(dirs);
    EXPECT_TRUE(ParseList(Value(*dirs, "DirList")).empty());
}

}  // namespace
}  // namespace vm::test
