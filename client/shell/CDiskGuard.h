#pragma once
// Keeps the disk of the recording folder from filling up. Every 20 s (or until its stop event is
// signalled) it asks for the free space available to the caller; below 1,024 MB it deletes the
// oldest recordings (".264") and snapshots (".jpg") found below the recording folder itself -
// never any other file, never anything outside that folder - until the deleted files cover the
// deficit: walking from the oldest file, a file is deleted while the running total of sizes,
// itself included, stays below (1,024 - free MB) MB; the file that reaches the deficit and all
// newer ones are kept. Nothing is reported; a failed deletion is ignored.
#include "client/platform/CAutoEvent.h"
#include "client/platform/CWorkerThread.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace vm {

class CDiskGuard {
public:
    static constexpr std::uint64_t kMinimumFreeMb = 1024;
    static constexpr std::chrono::milliseconds kPeriod{20000};
    static constexpr std::chrono::milliseconds kStopBound{1400};

    // Free bytes available to the caller on the disk holding `folder`; nothing when unknown.
    using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::filesystem::path& folder)>;
    // The recording folder, read at every round (the settings may change it).
    using FolderSource = std::function<std::filesystem::path()>;

    struct Candidate {
        std::filesystem::path path;
        std::uint64_t size = 0;
        std::filesystem::file_time_type time;  // last modification: the file's age
    };

    // Empty arguments: the settings record's recording folder and statvfs.
    explicit CDiskGuard(FolderSource folder = {}, FreeSpaceProbe probe = {});
    ~CDiskGuard();  // Stop
    CDiskGuard(const CDiskGuard&) = delete;
    CDiskGuard& operator=(const CDiskGuard&) = delete;

    bool Start(std::chrono::milliseconds period = kPeriod);
    // Signals the stop event and waits up to 1,400 ms.
    bool Stop();

    // One round: probe, and clean up when below the minimum. Returns the number of files deleted.
    int CheckOnce();

    // The recordings and snapshots below `folder` (recursively, regular files only, symbolic
    // links neither followed nor deleted), oldest first.
    static std::vector<Candidate> ListCandidates(const std::filesystem::path& folder);
    // The oldest files whose running total stays below `deficitBytes`.
    static std::vector<Candidate> PickForDeficit(const std::vector<Candidate>& oldestFirst, std::uint64_t deficitBytes);
    // statvfs: f_bavail x f_frsize of the folder (or its nearest existing parent).
    static std::optional<std::uint64_t> SystemFreeSpace(const std::filesystem::path& folder);

private:
    FolderSource folder_;
    FreeSpaceProbe probe_;
    CAutoEvent stopEvent_;
    CWorkerThread thread_;
};

}  // namespace vm
