#pragma once
// The simulated memory card: one directory per day ("YYYYMMDD"), hour directories inside it
// ("YYYYMMDDHH") and recordings named "YYYYMMDDhhmmss.264" holding raw H.264 elementary streams.
// Which hours and minutes hold recordings follows from the serial and the day, and a recording's
// bytes are encoded from its name on first use, so the same camera always has the same card.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vm::camsim {

class CSimCard {
public:
    // `lastDay` is "YYYYMMDD" (empty: today); the card holds `days` days ending with it.
    CSimCard(std::string serial, std::string cameraName, std::string lastDay, int days);

    const std::vector<std::string>& Days() const { return days_; }
    std::vector<std::string> HourDirs(const std::string& day) const;
    // Recordings of a day or an hour directory, in time order; none for an unknown directory.
    std::vector<std::string> Recordings(const std::string& dir) const;
    bool HasDirectory(const std::string& dir) const;

    // The recording's bytes, encoded on first use; nullptr when the card has no such file.
    std::shared_ptr<const std::string> Content(const std::string& fileName);

    // "count|name,number|...|" texts of the card replies.
    std::string DirListText() const;
    // Recordings of `dir` whose time (hhmmss) lies in [start, end] when both are given.
    std::string FileListText(const std::string& dir, const std::string& start, const std::string& end);

    static constexpr int kRecordingSeconds = 4;
    static constexpr int kRecordingFps = 10;

private:
    std::vector<int> HoursOf(const std::string& day) const;
    std::string Encode(const std::string& fileName) const;

    std::string serial_;
    std::string cameraName_;
    std::vector<std::string> days_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const std::string>> contents_;
};

}  // namespace vm::camsim
