/*
 * Implements whole-file replacement and whole-file reading on POSIX descriptors. Write first fixes
 * the final mode, then fills a uniquely named temporary beside the target, sets its mode, syncs
 * and closes it, and only then renames it over the target. On any failure it unlinks the
 * temporary. Read reads until end of file, retrying after EINTR.
 */
#include "client/platform/CAtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vm {

namespace {

bool WriteAll(int fd, std::string_view content) {
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // An interrupted write is retried. A short write advances the pointer and writes the
            // rest.
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

mode_t ModeFor(const std::filesystem::path& file, mode_t newFileMode) {
    struct stat st {};
    // An existing file keeps its permission bits; the mask 07777 drops the file-type bits. If stat
    // fails for any reason, not only because the file is absent, newFileMode is used.
    if (::stat(file.c_str(), &st) == 0) return st.st_mode & 07777;
    return newFileMode;
}

}  // namespace

bool CAtomicFile::Write(const std::filesystem::path& file, std::string_view content,
                        mode_t newFileMode) {
    const mode_t mode = ModeFor(file, newFileMode);
    std::string tmpl = file.string() + ".tmp-XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // created 0600, so secrets are never exposed
    if (fd < 0) return false;
    // The data is synced before the rename, so the name never points at content still in memory
    // only.
    bool ok = WriteAll(fd, content) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // The descriptor is closed even when an earlier step failed. close can also report a delayed
    // write error, which makes the whole write fail.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmpl.c_str(), file.c_str()) == 0) return true;
    ::unlink(tmpl.c_str());
    return false;
}

std::optional<std::string> CAtomicFile::Read(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

}  // namespace vm
