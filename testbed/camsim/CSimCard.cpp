/*
 * Simulates a camera's memory card as a pure function of its serial, name and day range. Each day
 * has three recording hours chosen by a hash of the serial and day, and each hour has two
 * recordings whose minutes and second come from a hash of the serial, day and hour. Listings are
 * rebuilt from these hashes on every call. Only a recording's bytes are kept: Content encodes a
 * test-pattern H.264 stream from the file name on first request and caches it under the mutex, so
 * repeated downloads and size listings match.
 */
#include "testbed/camsim/CSimCard.h"

#include "testbed/camsim/CH264Encoder.h"
#include "testbed/camsim/CScenePainter.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace vm::camsim {

namespace {
// 32-bit FNV-1a hash, computed byte by byte, so the card layout depends only on the input text.
std::uint32_t Fnv1a(const std::string& text) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
    return hash;
}
bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

CSimCard::CSimCard(std::string serial, std::string cameraName, std::string lastDay, int days)
    : serial_(std::move(serial)), cameraName_(std::move(cameraName)) {
    QDate last = QDate::fromString(QString::fromStdString(lastDay), QStringLiteral("yyyyMMdd"));
    if (!last.isValid()) last = QDate::currentDate();
    // Oldest day first, so days_ ascends and ends with `last`; days = 3 gives last-2, last-1,
    // last, and days ≤ 0 gives an empty card.
    for (int i = std::max(0, days) - 1; i >= 0; --i)
        days_.push_back(last.addDays(-i).toString(QStringLiteral("yyyyMMdd")).toStdString());
}

std::vector<int> CSimCard::HoursOf(const std::string& day) const {
    if (std::find(days_.begin(), days_.end(), day) == days_.end()) return {};
    const std::uint32_t hash = Fnv1a(serial_ + day);
    // `first` lies in 6..9, so hours run from 6 to 20; for example hash % 4 = 2 gives hours 8, 13
    // and 19.
    const int first = 6 + int(hash % 4);
    return {first, first + 5, first + 11};
}

std::vector<std::string> CSimCard::HourDirs(const std::string& day) const {
    std::vector<std::string> dirs;
    for (int hour : HoursOf(day)) {
        char text[16];
        std::snprintf(text, sizeof text, "%s%02d", day.c_str(), hour);
        dirs.emplace_back(text);
    }
    return dirs;
}

std::vector<std::string> CSimCard::Recordings(const std::string& dir) const {
    if ((dir.size() != 8 && dir.size() != 10) || !AllDigits(dir)) return {};
    const std::string day = dir.substr(0, 8);
    std::vector<std::string> names;
    for (int hour : HoursOf(day)) {
        // For an hour directory, only the hour named by its last two digits is kept, so an hour
        // that is not a recording hour yields no files.
        if (dir.size() == 10 && std::stoi(dir.substr(8, 2)) != hour) continue;
        const std::uint32_t hash = Fnv1a(serial_ + day + std::to_string(hour));
        // One recording falls in minutes 0..19 and one in 30..49, and both share one second; for
        // example hour 13, minutes 7 and 42, second 25 give "<day>130725.264" and
        // "<day>134225.264".
        const int minutes[2] = {int(hash % 20), 30 + int((hash >> 8) % 20)};
        for (int m : minutes) {
            char text[32];
            std::snprintf(text, sizeof text, "%s%02d%02d%02d.264", day.c_str(), hour, m, int((hash >> 16) % 60));
            names.emplace_back(text);
        }
    }
    return names;
}

bool CSimCard::HasDirectory(const std::string& dir) const {
    if (!AllDigits(dir)) return false;
    if (dir.size() == 8) return !HoursOf(dir).empty();
    return dir.size() == 10 && !Recordings(dir).empty();
}

std::shared_ptr<const std::string> CSimCard::Content(const std::string& fileName) {
    // The name must be one of the generated recordings; matching the whole list also rejects names
    // of the right length with a wrong time.
    if (fileName.size() < 14) return nullptr;
    const auto names = Recordings(fileName.substr(0, 10));
    if (std::find(names.begin(), names.end(), fileName) == names.end()) return nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = contents_.find(fileName);
        if (it != contents_.end()) return it->second;
    }
    // Encoding runs outside the lock so other files stay readable meanwhile; if two threads encode
    // the same file, try_emplace keeps whichever was stored first and both get that buffer.
    auto bytes = std::make_shared<const std::string>(Encode(fileName));
    std::lock_guard lock(mutex_);
    return contents_.try_emplace(fileName, bytes).first->second;
}

std::string CSimCard::Encode(const std::string& fileName) const {
    CH264Encoder encoder;
    // If the encoder cannot open, the empty result is cached and listed with size 0.
    if (!encoder.Open({352, 288, kRecordingFps, 200, 2})) return {};
    CScenePainter painter(352, 288);
    const QDateTime start(QDate::fromString(QString::fromStdString(fileName.substr(0, 8)), QStringLiteral("yyyyMMdd")),
                          QTime::fromString(QString::fromStdString(fileName.substr(8, 6)), QStringLiteral("HHmmss")),
                          QTimeZone::systemTimeZone());
    CScenePainter::Scene scene;
    scene.name = QString::fromStdString(cameraName_);
    scene.streamLabel = QStringLiteral("SD卡录像 ") + QString::fromStdString(fileName);
    std::string stream;
    std::vector<uint8_t> unit;
    // kRecordingSeconds × kRecordingFps = 40 frames; only frame 0 is forced to be a key frame, and
    // a failed encode ends the stream early with the frames made so far.
    for (int i = 0; i < kRecordingSeconds * kRecordingFps; ++i) {
        scene.frameCounter = quint64(i);
        // The painted clock starts at the time in the file name and advances one second every 10
        // frames.
        scene.clockSeconds = start.toSecsSinceEpoch() + i / kRecordingFps;
        painter.Paint(scene);
        painter.ToYuv420(encoder.Plane(0), encoder.Stride(0), encoder.Plane(1), encoder.Stride(1), encoder.Plane(2),
                         encoder.Stride(2));
        bool key = false;
        if (!encoder.Encode(i == 0, unit, key)) break;
        stream.append(reinterpret_cast<const char*>(unit.data()), unit.size());
    }
    return stream;
}

std::string CSimCard::DirListText() const {
    std::string text = std::to_string(days_.size()) + "|";
    // Every day in days_ has three hours of two recordings, so each count here is 6; for two days
    // the text is "2|d1,6|d2,6|".
    for (const auto& day : days_) text += day + "," + std::to_string(Recordings(day).size()) + "|";
    return text;
}

std::string CSimCard::FileListText(const std::string& dir, const std::string& start, const std::string& end) {
    std::vector<std::pair<std::string, std::size_t>> entries;
    for (const auto& name : Recordings(dir)) {
        const std::string time = name.substr(8, 6);
        // Times are fixed-width hhmmss, so string comparison orders them correctly; the filter
        // applies only when both bounds are given and start < end.
        if (!start.empty() && !end.empty() && start < end && (time < start || time > end)) continue;
        // Sizes come from the encoded bytes, so the first listing of a directory encodes every
        // recording in it.
        auto bytes = Content(name);
        entries.emplace_back(name, bytes ? bytes->size() : 0);
    }
    std::string text = std::to_string(entries.size()) + "|";
    for (const auto& [name, size] : entries) text += name + "," + std::to_string(size) + "|";
    return text;
}

}  // namespace vm::camsim
