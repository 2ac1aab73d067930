/*
 * Exercises COrvaneRecorder, which writes media frames as header-plus-payload records into files
 * under the configured recording folder, in a device folder and then a date folder. RecorderTest
 * points the settings' record folder at a fresh directory, sets a ten-minute segment and injects a
 * clock that returns now_, so each test moves time by changing now_. Frames carry a payload that
 * repeats a tag byte, and ReadRecords with Tags reads a file back into its sequence of tags. The
 * tests pin down path naming, waiting for the first key frame, splitting on timestamp gaps and
 * segment length, restarts, names that collide within one second, hostile names, and writes made
 * with no open file.
 */
#include "client/account/CAppSettings.h"
#include "client/media/COrvaneRecorder.h"
#include "client/platform/CCodePage.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace vm {
namespace {

namespace fs = std::filesystem;

// One record read back: a decoded header and exactly header.payloadSize payload bytes.
struct Record {
    MediaFrameHeader header;
    std::vector<std::uint8_t> payload;
};

// Reads a recording file record by record; a trailing partial record fails the test.
std::vector<Record> ReadRecords(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line a variable definition rather
    // than a function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<Record> records;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // The subtraction cannot underflow because the loop condition keeps at below bytes.size().
        if (bytes.size() - at < MediaFrameHeader::kSize) {
            ADD_FAILURE() << "partial header at " << at << " in " << path;
            break;
        }
        // Records are stored little-endian, so the header is decoded with ReadLittleEndian.
        Record record{MediaFrameHeader::ReadLittleEndian(bytes.data() + at), {}};
        at += MediaFrameHeader::kSize;
        // A payload size running past the end of the file means a truncated last record.
        if (bytes.size() - at < record.header.payloadSize) {
            ADD_FAILURE() << "partial payload at " << at << " in " << path;
            break;
        }
        record.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + record.header.payloadSize));
        at += record.header.payloadSize;
        records.push_back(std::move(record));
    }
    return records;
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A value of -1 lets mktime decide whether daylight saving applies, so the result is the given
    // wall-clock time in the local zone.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// All ".264" files under `root`, sorted by path.
std::vector<fs::path> Recordings(const fs::path& root) {
    // A std::set sorts the paths, so index 0 is the earliest file name because names end in the
    // time.
    std::set<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".264") found.insert(entry.path());
    }
    return {found.begin(), found.end()};
}

std::set<fs::path> Listing(const fs::path& folder) {
    std::set<fs::path> entries;
    // Lists only the direct entries of the folder, so a later comparison catches anything created
    // beside the recording folder.
    for (const auto& entry : fs::directory_iterator(folder)) entries.insert(entry.path());
    return entries;
}

class RecorderTest : public testing::Test {
protected:
    void SetUp() override {
        root_ = test::FreshDir("recordings");
        auto& record = CAppSettings::Instance().Record();
        // Every path MakePath builds starts at this folder, so each test works only inside its own
        // fresh directory.
        CCodePage::CopyToField(record.recordFolder, sizeof record.recordFolder, CCodePage::Utf8ToAnsi(root_.string()),
                               false);
        // Ten-minute segments, which SegmentLengthStartsTheNextFile reaches with 600 seconds of
        // clock.
        record.segmentMinutes = 10;
        now_ = LocalTime(2017, 3, 5, 8, 9, 10);
    }

    COrvaneRecorder::Clock Clock() {
        // The lambda reads now_ through this when the recorder asks, so changing now_ changes the
        // recorder's time at once.
        return [this] { return now_; };
    }

    // A frame whose payload names it, so records can be told apart when read back.
    struct Frame {
        MediaFrameHeader header;
        std::vector<std::uint8_t> payload;
    };
    static Frame MakeFrame(std::uint32_t type, bool key, std::uint32_t timestamp, std::uint32_t rate, std::uint8_t tag) {
        Frame frame;
        frame.header.flags = key ? 1 : 0;
        frame.header.mediaType = type;
        frame.header.rate = rate;
        frame.header.timestamp = timestamp;
        // The payload is 5 + tag % 7 bytes, all equal to tag; tag 3 gives 8 bytes of 3, so the
        // first byte names the frame and the length varies.
        frame.payload.assign(5 + tag % 7, tag);
        frame.header.payloadSize = static_cast<std::uint32_t>(frame.payload.size());
        return frame;
    }
    static void Write(COrvaneRecorder& recorder, const Frame& frame) {
        recorder.WriteFrame(frame.payload.data(), frame.header);
    }
    static std::vector<std::uint8_t> Tags(const std::vector<Record>& records) {
        std::vector<std::uint8_t> tags;
        // An empty payload is reported as tag 0.
        for (const auto& r : records) tags.push_back(r.payload.empty() ? 0 : r.payload[0]);
        return tags;
    }

    fs::path root_;
    std::time_t now_ = 0;
};

TEST_F(RecorderTest, PathsFollowDeviceAndLocalTime) {
    COrvaneRecorder recorder(Clock());
    const fs::path folder = root_ / "Door(A1B2)" / "2017-03-05";
    // Files are named "<name>(<id>)_<local time>" with the ".264" extension, inside
    // "<name>(<id>)/<date>".
    EXPECT_EQ(recorder.MakePath("A1B2", "Door", false), folder / "Door(A1B2)_2017-03-05-08-09-10.264");
    // MakePath creates the date folder as a side effect, before any file is opened.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(recorder.MakePath("A1B2", "Door", true), folder / "Door(A1B2)_2017-03-05-08-09-10.jpg");

    // MakeSnapshotPath is static and uses the real time rather than the injected clock, so only
    // the folder layout and the name prefix are checked.
    const fs::path snapshot = COrvaneRecorder::MakeSnapshotPath("A1B2", "门口");
    EXPECT_EQ(snapshot.extension(), ".jpg");
    EXPECT_EQ(snapshot.parent_path().parent_path(), root_ / "门口(A1B2)");
    EXPECT_TRUE(fs::is_directory(snapshot.parent_path()));
    EXPECT_EQ(snapshot.filename().string().rfind("门口(A1B2)_", 0), 0u);
}

TEST_F(RecorderTest, FileStartsWithTheFirstKeyFrameAndKeepsArrivalOrder) {
    COrvaneRecorder recorder(Clock());
    const fs::path path = recorder.MakePath("A1B2", "Door", false);
    ASSERT_TRUE(recorder.OpenFile(path, "A1B2", "Door"));
    Write(recorder, MakeFrame(2, false, 1000, 8000, 1));  // audio before the key frame
    Write(recorder, MakeFrame(1, false, 1010, 25, 2));    // video before the key frame
    // Rate 0 in the written header comes out as 25 in the file, as the byte table below shows.
    Frame key = MakeFrame(1, true, 1040, 0, 3);           // rate 0 is stored as 25
    key.header.flags = 0x0101;                            // key frame with alarm mark
    // Bytes in reserved must be copied into the file unchanged.
    std::memcpy(key.header.reserved, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    Write(recorder, key);
    Write(recorder, MakeFrame(2, false, 1050, 8000, 4));
    Write(recorder, MakeFrame(1, false, 1080, 15, 5));
    recorder.CloseFile();

    std::ifstream file(path, std::ios::binary);
    std::uint8_t first[28];
    // The first header in the file is compared byte for byte with the expected little-endian
    // layout.
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(first), sizeof first));
    const std::uint8_t expected[28] = {0x01, 0x01, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 25, 0, 0, 0,
                                       0x10, 0x04, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(first, expected, sizeof first));

    const auto records = ReadRecords(path);
    // Frames 1 and 2 came before the first key frame and were dropped; everything from the key
    // frame on is kept in arrival order, audio included.
    EXPECT_EQ(Tags(records), (std::vector<std::uint8_t>{3, 4, 5}));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].header.mediaType, 2u);
    EXPECT_EQ(records[1].header.rate, 8000u);
    // Each record keeps its own rate; only rate 0 is replaced.
    EXPECT_EQ(records[2].header.rate, 15u);
    EXPECT_EQ(records[2].payload, MakeFrame(1, false, 1080, 15, 5).payload);
}

TEST_F(RecorderTest, TimestampGapAboveThreeSecondsStartsTheNextFile) {
    COrvaneRecorder recorder(Clock());
    ASSERT_TRUE(recorder.OpenFile(recorder.MakePath("A1B2", "Door", false), "A1B2", "Door"));
    Write(recorder, MakeFrame(1, true, 1000, 25, 1));
    // Timestamps are in milliseconds: 4000 - 1000 = 3000 is not above 3000, so this frame stays in
    // the first file.
    Write(recorder, MakeFrame(1, false, 4000, 25, 2));  // exactly 3 s: same file
    now_ += 5;
    // 7500 - 4000 = 3500 is above the 3000 limit, so the recorder closes the file and opens one
    // named at now_, 5 seconds later; this frame only triggers the switch.
    Write(recorder, MakeFrame(1, true, 7500, 25, 3));  // 3.5 s pause: new file, frame not written
    // A new file waits for a key frame, so this frame is dropped and frame 5 becomes the first
    // record of the second file.
    Write(recorder, MakeFrame(1, false, 7540, 25, 4));  // waits for a key frame
    Write(recorder, MakeFrame(1, true, 7580, 25, 5));
    recorder.CloseFile();

    const auto files = Recordings(root_);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filename(), "Door(A1B2)_2017-03-05-08-09-10.264");
    // The second file is named by the clock at the moment of the switch, 5 seconds after the
    // first.
    EXPECT_EQ(files[1].filename(), "Door(A1B2)_2017-03-05-08-09-15.264");
    EXPECT_EQ(Tags(ReadRecords(files[0])), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(Tags(ReadRecords(files[1])), (std::vector<std::uint8_t>{5}));
}

TEST_F(RecorderTest, SegmentLengthStartsTheNextFile) {
    COrvaneRecorder recorder(Clock());
    ASSERT_TRUE(recorder.OpenFile(recorder.MakePath("A1B2", "Door", false), "A1B2", "Door"));
    Write(recorder, MakeFrame(1, true, 1000, 25, 1));  // segment clock starts here
    now_ += 599;
    Write(recorder, MakeFrame(1, false, 1040, 25, 2));
    now_ += 1;  // 600 s = 10 minutes
    // The segment has reached 600 seconds, so this key frame opens a file named by the clock, 10
    // minutes after the first, and is itself not written.
    Write(recorder, MakeFrame(1, true, 1080, 25, 3));  // begins the next file, not written
    // The first key frame in the new file is written, and the segment clock restarts here, so 599
    // seconds later frame 5 is still in this file.
    Write(recorder, MakeFrame(1, true, 1120, 25, 4));
    now_ += 599;
    Write(recorder, MakeFrame(1, false, 1160, 25, 5));
    recorder.CloseFile();

    const auto files = Recordings(root_);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].filename(), "Door(A1B2)_2017-03-05-08-19-10.264");
    EXPECT_EQ(Tags(ReadRecords(files[0])), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(Tags(ReadRecords(files[1])), (std::vector<std::uint8_t>{4, 5}));
}

TEST_F(RecorderTest, ClockSetBackCountsAsWithinTheSegment) {
    COrvaneRecorder recorder(Clock());
    ASSERT_TRUE(recorder.OpenFile(recorder.MakePath("A1B2", "Door", false), "A1B2", "Door"));
    Write(recorder, MakeFrame(1, true, 1000, 25, 1));
    // Going back in time gives a negative elapsed time, which does not end the segment.
    now_ -= 3600;
    Write(recorder, MakeFrame(1, false, 1040, 25, 2));
    recorder.CloseFile();
    const auto files = Recordings(root_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(Tags(ReadRecords(files[0])), (std::vector<std::uint8_t>{1, 2}));
}

TEST_F(RecorderTest, NewFilesWithinOneSecondGetDistinctNames) {
    COrvaneRecorder recorder(Clock());
    ASSERT_TRUE(recorder.OpenFile(recorder.MakePath("A1B2", "Door", false), "A1B2", "Door"));
    Write(recorder, MakeFrame(1, true, 1000, 25, 1));
    // An 8-second gap forces a new file while the clock still shows the same second, so the name
    // gets "_1" rather than reopening and truncating the first file.
    Write(recorder, MakeFrame(1, true, 9000, 25, 2));  // gap, same second: must not truncate file 1
    Write(recorder, MakeFrame(1, true, 9040, 25, 3));
    recorder.CloseFile();

    // A second pane recording the same device in the same second, and two snapshots.
    COrvaneRecorder other(Clock());
    // A second recorder sees the "_1" file on disk and takes "_2".
    const fs::path otherPath = other.MakePath("A1B2", "Door", false);
    ASSERT_TRUE(other.OpenFile(otherPath, "A1B2", "Door"));
    other.CloseFile();
    // Two snapshot paths in the same second must differ too, so a second snapshot cannot overwrite
    // the first.
    EXPECT_NE(other.MakePath("A1B2", "Door", true), other.MakePath("A1B2", "Door", true));

    const auto files = Recordings(root_);
    ASSERT_EQ(files.size(), 3u);
    const fs::path folder = root_ / "Door(A1B2)" / "2017-03-05";
    EXPECT_EQ(files[0], folder / "Door(A1B2)_2017-03-05-08-09-10.264");
    EXPECT_EQ(files[1], folder / "Door(A1B2)_2017-03-05-08-09-10_1.264");
    EXPECT_EQ(files[2], folder / "Door(A1B2)_2017-03-05-08-09-10_2.264");
    EXPECT_EQ(otherPath, files[2]);
    EXPECT_EQ(Tags(ReadRecords(files[0])), (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(Tags(ReadRecords(files[1])), (std::vector<std::uint8_t>{3}));
}

TEST_F(RecorderTest, HostileNamesStayInsideTheirFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"../../escape", "A1B2"}, {"..", ".."}, {"Door", "../../../tmp/x"}, {"a\\..\\b", "id"},
        {"line\nbreak\x7f", "tab\there"}, {"/abs/path", "/"}, {std::string(300, 'n'), std::string(300, 'i')},
    };
    const auto outside = Listing(root_.parent_path());
    COrvaneRecorder recorder(Clock());
    const fs::path root = fs::weakly_canonical(root_);
    for (const auto& [name, id] : cases) {
        const fs::path path = recorder.MakePath(id, name, false);
        const fs::path canonical = fs::weakly_canonical(path);
        // Exactly <root>/<device>/<date>/<file>, all below the recording folder.
        EXPECT_EQ(canonical.parent_path().parent_path().parent_path(), root) << path;
        // The path as built must already be the resolved path: no ".." or link inside it leads
        // elsewhere.
        EXPECT_EQ(canonical, fs::weakly_canonical(root_) / path.lexically_relative(root_)) << path;
        const std::string file = path.filename().string();
        // 255 bytes is a common limit on the length of a file name.
        EXPECT_LE(file.size(), 255u);
        // Control characters and DEL must have been removed or replaced in the file name.
        for (const char c : file) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) << path;
        // Each cleaned path must also be creatable, not just well formed.
        ASSERT_TRUE(recorder.OpenFile(path, id, name)) << path;
        recorder.CloseFile();
    }
    // Nothing appeared beside the recording folder.
    EXPECT_EQ(Listing(root_.parent_path()), outside);
}

TEST_F(RecorderTest, RestartedRecordingBeginsAFreshSegment) {
    COrvaneRecorder recorder(Clock());
    ASSERT_TRUE(recorder.OpenFile(recorder.MakePath("A1B2", "Door", false), "A1B2", "Door"));
    Write(recorder, MakeFrame(1, true, 1000, 25, 1));
    recorder.CloseFile();
    // CloseFile must reset the segment clock and the last timestamp, otherwise the first frame
    // after reopening would count as a gap or a full segment and be dropped.
    now_ += 3600;  // an hour later, well past the 10-minute segment of the first recording
    const fs::path second = recorder.MakePath("A1B2", "Door", false);
    ASSERT_TRUE(recorder.OpenFile(second, "A1B2", "Door"));
    // A timestamp far from the previous recording's last one must not count as a gap once the file
    // is newly opened.
    Write(recorder, MakeFrame(1, true, 500000, 25, 2));
    recorder.CloseFile();
    EXPECT_EQ(Tags(ReadRecords(second)), (std::vector<std::uint8_t>{2}));
    EXPECT_EQ(Recordings(root_).size(), 2u);
}

TEST_F(RecorderTest, ClosedOrUncreatableFileWritesNothing) {
    COrvaneRecorder recorder(Clock());
    // With no open file the frame is dropped and no file is created.
    Write(recorder, MakeFrame(1, true, 1000, 25, 1));  // never opened
    // The "missing" folder does not exist and OpenFile does not create it, so opening fails.
    EXPECT_FALSE(recorder.OpenFile(root_ / "missing" / "x.264", "A1B2", "Door"));
    Write(recorder, MakeFrame(1, true, 1000, 25, 2));
    EXPECT_FALSE(recorder.IsFileOpen());
    // CloseFile with nothing open must be harmless.
    recorder.CloseFile();
    Write(recorder, MakeFrame(1, true, 1000, 25, 3));
    // This gap would start a new file while recording, but only while a file is open.
    Write(recorder, MakeFrame(1, true, 90000, 25, 4));  // a gap after CloseFile opens nothing
    EXPECT_TRUE(Recordings(root_).empty());
}

}  // namespace
}  // namespace vm
