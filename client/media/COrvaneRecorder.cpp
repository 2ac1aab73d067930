#include "client/media/COrvaneRecorder.h"

#include "client/account/CAppSettings.h"

#include <array>
#include <set>
#include <system_error>

namespace vm {

namespace fs = std::filesystem;

namespace {

// Each of name and id is cut to this many bytes so that a file name stays well inside the
// 255-byte limit of the file system: 2 x 96 + "()_" + 19 date characters + suffix + extension.
constexpr std::size_t kMaxComponentTextBytes = 96;

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Text that becomes part of one folder or file name: separators and control characters turn into
// '_' (so the text can never leave its folder), and it is cut on a character boundary.
std::string SafeNamePart(const std::string& text) {
    std::string safe = text.substr(0, text.find('\0'));
    if (safe.size() > kMaxComponentTextBytes) {
        std::size_t cut = kMaxComponentTextBytes;
        while (cut > 0 && IsUtf8Continuation(safe[cut])) --cut;
        safe.resize(cut);
    }
    for (char& c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) c = '_';
    }
    return safe;
}

std::tm LocalTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), format, args...);
    return text.data();
}

// Names handed out during the current second, across all recorders of the process: a snapshot
// file is written only later, so the disk alone cannot tell that its name is taken.
std::mutex g_claimMutex;
std::string g_claimStamp;
std::set<fs::path> g_claimed;

// `folder`/`base``extension`, or the first free `base`_N`extension` when that is taken on disk or
// was handed out for the same time stamp.
fs::path ClaimFreePath(const fs::path& folder, const std::string& base, const std::string& stamp,
                       const char* extension) {
    std::lock_guard lock(g_claimMutex);
    if (stamp != g_claimStamp) {
        g_claimed.clear();
        g_claimStamp = stamp;
    }
    fs::path candidate = folder / (base + extension);
    std::error_code error;
    for (int suffix = 1; g_claimed.count(candidate) != 0 || fs::exists(candidate, error); ++suffix) {
        candidate = folder / (base + "_" + std::to_string(suffix) + extension);
    }
    g_claimed.insert(candidate);
    return candidate;
}

}  // namespace

COrvaneRecorder::COrvaneRecorder(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::time(nullptr); })) {}

COrvaneRecorder::~COrvaneRecorder() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

bool COrvaneRecorder::OpenFile(const fs::path& path, const std::string& deviceId, const std::string& name) {
    const auto& settings = CAppSettings::Instance();
    std::lock_guard lock(mutex_);
    CloseLocked();
    deviceId_ = deviceId;
    name_ = name;
    root_ = settings.RecordFolder();
    const std::int32_t minutes = settings.Record().segmentMinutes;
    segmentSeconds_ = minutes > 0 ? std::int64_t{minutes} * 60 : 0;
    // A recording started again later must not inherit the old segment clock (it would be cut at
    // once, leaving an empty file behind).
    segmentStarted_ = false;
    armed_ = true;
    return OpenLocked(path);
}

void COrvaneRecorder::CloseFile() {
    std::lock_guard lock(mutex_);
    CloseLocked();
    armed_ = false;
}

void COrvaneRecorder::WriteFrame(const std::uint8_t* payload, const MediaFrameHeader& header) {
    if (payload == nullptr && header.payloadSize > 0) return;
    std::lock_guard lock(mutex_);
    if (!armed_) return;
    const std::time_t now = clock_();
    if (!segmentStarted_) {
        segmentStarted_ = true;
        segmentStart_ = now;
    }
    if (lastTimestamp_ != 0 && header.timestamp - lastTimestamp_ > kMaxTimestampGapMs) {
        StartNewFileLocked();
        return;
    }
    lastTimestamp_ = header.timestamp;
    if (SegmentEndedLocked(now)) {
        StartNewFileLocked();
        return;
    }
    if (file_ == nullptr) return;
    if (!writingStarted_ && header.KeyFrameByte() == 0) return;
    writingStarted_ = true;
    WriteRecordLocked(payload, header);
}

fs::path COrvaneRecorder::MakePath(const std::string& deviceId, const std::string& name, bool snapshot) {
    return BuildPath(CAppSettings::Instance().RecordFolder(), deviceId, name, clock_(), snapshot);
}

fs::path COrvaneRecorder::MakeSnapshotPath(const std::string& deviceId, const std::string& name) {
    return BuildPath(CAppSettings::Instance().RecordFolder(), deviceId, name, std::time(nullptr), true);
}

bool COrvaneRecorder::IsFileOpen() const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

fs::path COrvaneRecorder::BuildPath(const fs::path& root, const std::string& deviceId, const std::string& name,
                                    std::time_t when, bool snapshot) {
    const std::tm t = LocalTime(when);
    const int year = t.tm_year + 1900;
    const int month = t.tm_mon + 1;
    const std::string device = SafeNamePart(name) + "(" + SafeNamePart(deviceId) + ")";
    const fs::path folder = root / device / Format("%d-%02d-%02d", year, month, t.tm_mday);
    const std::string stamp =
        Format("%d-%02d-%02d-%02d-%02d-%02d", year, month, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    // A folder that cannot be created makes the later file creation fail; nothing more to do here.
    std::error_code error;
    fs::create_directories(folder, error);
    return ClaimFreePath(folder, device + "_" + stamp, stamp, snapshot ? ".jpg" : ".264");
}

bool COrvaneRecorder::OpenLocked(const fs::path& path) {
    file_ = std::fopen(path.c_str(), "wbe");
    return file_ != nullptr;
}

void COrvaneRecorder::CloseLocked() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    writingStarted_ = false;
    lastTimestamp_ = 0;
}

void COrvaneRecorder::StartNewFileLocked() {
    const fs::path next = BuildPath(root_, deviceId_, name_, clock_(), false);
    CloseLocked();
    OpenLocked(next);
    segmentStarted_ = false;
}

bool COrvaneRecorder::SegmentEndedLocked(std::time_t now) const {
    if (segmentSeconds_ == 0) return false;
    // A start time in the future (the clock was set back) counts as within the segment.
    return now >= segmentStart_ && now - segmentStart_ >= segmentSeconds_;
}

void COrvaneRecorder::WriteRecordLocked(const std::uint8_t* payload, MediaFrameHeader header) {
    if (header.rate == 0) header.rate = kDefaultVideoRate;
    std::uint8_t bytes[MediaFrameHeader::kSize];
    header.WriteLittleEndian(bytes);
    // A failed write (disk full) is not reported: the recording simply lacks the frame.
    if (std::fwrite(bytes, 1, sizeof bytes, file_) == sizeof bytes && header.payloadSize > 0) {
        std::fwrite(payload, 1, header.payloadSize, file_);
    }
}

}  // namespace vm
