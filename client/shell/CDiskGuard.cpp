/*
 * Frees space in the recording folder. A worker started by Start wakes once per period and runs
 * CheckOnce, which measures free space through probe_ and, when it is short, removes the oldest
 * files chosen by ListCandidates and PickForDeficit. Stop signals stopEvent_ through the thread's
 * waker, ending the period wait at once.
 */
#include "client/shell/CDiskGuard.h"

#include "client/account/CAppSettings.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <sys/statvfs.h>

namespace vm {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kBytesPerMb = 1024 * 1024;

bool IsRecordingOrSnapshot(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The extension is lower-cased first, so "CLIP.JPG" matches as well as "clip.jpg".
    return extension == ".264" || extension == ".jpg";
}

}  // namespace

CDiskGuard::CDiskGuard(FolderSource folder, FreeSpaceProbe probe)
    : folder_(folder ? std::move(folder) : FolderSource([] { return CAppSettings::Instance().RecordFolder(); })),
      probe_(probe ? std::move(probe) : FreeSpaceProbe(&CDiskGuard::SystemFreeSpace)) {}

CDiskGuard::~CDiskGuard() { Stop(); }

bool CDiskGuard::Start(std::chrono::milliseconds period) {
    // Reset before the thread starts, so a signal left by an earlier Stop does not end the new
    // loop at once.
    stopEvent_.Reset();
    thread_.SetWaker([this] { stopEvent_.Set(); });
    return thread_.Start([this, period](CWorkerThread& self) {
        while (!self.StopRequested()) {
            if (stopEvent_.Wait(period)) return;
            CheckOnce();
        }
    });
}

bool CDiskGuard::Stop() {
    if (!thread_.Running()) return true;
    return thread_.Stop(kStopBound);
}

int CDiskGuard::CheckOnce() {
    const fs::path folder = folder_();
    if (folder.empty()) return 0;
    const auto freeBytes = probe_(folder);
    if (!freeBytes) return 0;
    // Whole megabytes, rounded down: 600.9 MB free gives 600, a deficit of 424 MB, that is
    // 444,596,224 bytes.
    const std::uint64_t freeMb = *freeBytes >> 20;
    if (freeMb >= kMinimumFreeMb) return 0;
    const std::uint64_t deficit = (kMinimumFreeMb - freeMb) * kBytesPerMb;
    int deleted = 0;
    for (const Candidate& file : PickForDeficit(ListCandidates(folder), deficit)) {
        std::error_code error;
        if (fs::remove(file.path, error)) ++deleted;
    }
    return deleted;
}

std::vector<CDiskGuard::Candidate> CDiskGuard::ListCandidates(const fs::path& folder) {
    std::vector<Candidate> files;
    std::error_code error;
    const auto options = fs::directory_options::skip_permission_denied;
    // The walk stops at its own first error; an error of a single entry only skips that entry.
    for (fs::recursive_directory_iterator it(folder, options, error), end; !error && it != end; it.increment(error)) {
        std::error_code entryError;
        // is_regular_file follows links, so is_symlink is checked as well to leave linked files
        // out.
        if (!it->is_regular_file(entryError) || it->is_symlink(entryError)) continue;
        if (!IsRecordingOrSnapshot(it->path())) continue;
        Candidate file;
        file.path = it->path();
        file.size = it->file_size(entryError);
        if (entryError) continue;
        file.time = it->last_write_time(entryError);
        if (entryError) continue;
        files.push_back(std::move(file));
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const Candidate& a, const Candidate& b) { return a.time < b.time; });
    return files;
}

std::vector<CDiskGuard::Candidate> CDiskGuard::PickForDeficit(const std::vector<Candidate>& oldestFirst,
                                                             std::uint64_t deficitBytes) {
    std::vector<Candidate> picked;
    std::uint64_t total = 0;
    for (const Candidate& file : oldestFirst) {
        total += file.size;
        // Files of 40, 50 and 30 MB against a 100 MB deficit: totals 40 and 90 are picked, 120
        // stops the walk, so 90 MB are deleted.
        if (total >= deficitBytes) break;
        picked.push_back(file);
    }
    return picked;
}

std::optional<std::uint64_t> CDiskGuard::SystemFreeSpace(const fs::path& folder) {
    fs::path probe = folder;
    std::error_code error;
    // Climbs to the nearest existing ancestor; the root is its own parent, which ends the climb,
    // and a relative path can run out to empty, giving nothing.
    while (!probe.empty() && !fs::exists(probe, error)) {
        if (probe == probe.parent_path()) break;
        probe = probe.parent_path();
    }
    struct statvfs info {};
    if (probe.empty() || statvfs(probe.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace vm
