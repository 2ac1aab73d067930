#pragma once
// Writes the frames of a live stream into ".264" recording files and names recordings and
// snapshots.
//
// A recording file has no header, index or trailer: it is a run of records, each the 28-byte
// frame header in little-endian order followed by the payload, video and audio interleaved in the
// order they arrived. The first record of a file is a key frame. A new file is begun when the
// camera's timestamps jump by more than 3 s or when the segment has reached the segment length
// of the settings record.
//
// Paths: <recording folder>/<name>(<deviceId>)/<Y-MM-DD>/<name>(<deviceId>)_<Y-MM-DD-hh-mm-ss>.264
// (".jpg" for a snapshot), in local time. Name and id are made safe for use as one folder-name
// component, and a name already taken on disk or handed out in the same second gets a "_1",
// "_2"... suffix, so no file is ever overwritten by a later one.
//
// Texts (deviceId, name) are UTF-8. All operations are serialised by one lock: WriteFrame runs on
// the frame-dispatch thread, OpenFile and CloseFile on the user-interface thread.
#include "client/media/MediaFrame.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace vm {

class COrvaneRecorder {
public:
    // Seconds of the system clock (time_t); injected by tests, std::time by default.
    using Clock = std::function<std::time_t()>;

    static constexpr std::uint32_t kMaxTimestampGapMs = 3000;
    static constexpr std::uint32_t kDefaultVideoRate = 25;

    explicit COrvaneRecorder(Clock clock = {});
    virtual ~COrvaneRecorder();
    COrvaneRecorder(const COrvaneRecorder&) = delete;
    COrvaneRecorder& operator=(const COrvaneRecorder&) = delete;

    // Closes the current file, keeps deviceId and name for the files that follow, restarts the
    // segment clock, takes the recording folder and segment length from the settings record, and
    // creates `path` (truncating it). False when the file cannot be created: the recorder then
    // stays armed and writes nothing until a later cut opens a file.
    bool OpenFile(const std::filesystem::path& path, const std::string& deviceId, const std::string& name);
    // Closes the current file and disarms the recorder: later frames are ignored.
    void CloseFile();
    // Applies the recording rule to one frame (header in host order).
    void WriteFrame(const std::uint8_t* payload, const MediaFrameHeader& header);

    // A fresh ".264" (or ".jpg") path under the recording folder of the settings record, named
    // from the current time; its folders are created.
    std::filesystem::path MakePath(const std::string& deviceId, const std::string& name, bool snapshot);
    // The snapshot path for TakeSnapshot: as MakePath(deviceId, name, true) at the system time.
    static std::filesystem::path MakeSnapshotPath(const std::string& deviceId, const std::string& name);

    bool IsFileOpen() const;

private:
    static std::filesystem::path BuildPath(const std::filesystem::path& root, const std::string& deviceId,
                                           const std::string& name, std::time_t when, bool snapshot);
    bool OpenLocked(const std::filesystem::path& path);
    void CloseLocked();
    void StartNewFileLocked();
    bool SegmentEndedLocked(std::time_t now) const;
    void WriteRecordLocked(const std::uint8_t* payload, MediaFrameHeader header);

    Clock clock_;
    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    bool armed_ = false;            // between OpenFile and CloseFile
    bool writingStarted_ = false;   // a key frame has been written to the current file
    bool segmentStarted_ = false;
    std::time_t segmentStart_ = 0;
    std::uint32_t lastTimestamp_ = 0;  // 0 = none
    std::int64_t segmentSeconds_ = 0;  // 0 = no length limit
    std::filesystem::path root_;
    std::string deviceId_;
    std::string name_;
};

}  // namespace vm
