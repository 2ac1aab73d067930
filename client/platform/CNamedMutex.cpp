#include "client/platform/CNamedMutex.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vm {

namespace {

// The runtime folder is private to the user; /tmp is shared, so there the user id is part of the
// name and symbolic links are refused.
std::string LockFolderPrefix() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
        return std::string(runtime) + "/vistamon-";
    return "/tmp/vistamon-" + std::to_string(::getuid()) + "-";
}

std::string SafeFileName(const std::string& name) {
    std::string out;
    for (unsigned char c : name)
        out += (c == '/' || c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c);
    return out;
}

int OpenLockFile(const std::string& path, bool create) {
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    int fd;
    do fd = ::open(path.c_str(), flags, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool TryExclusive(int fd) {
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

}  // namespace

CNamedMutex::CNamedMutex(std::string name) : name_(std::move(name)) {}

CNamedMutex::~CNamedMutex() { Unlock(); }

std::string CNamedMutex::PathFor(const std::string& name) {
    return LockFolderPrefix() + SafeFileName(name) + ".lock";
}

// Each object opens the file itself: flock locks belong to the open file, so a second object in
// the same process is refused just like another process.
bool CNamedMutex::TryLock() {
    if (fd_ >= 0) return true;
    const int fd = OpenLockFile(PathFor(name_), true);
    if (fd < 0) return false;
    if (!TryExclusive(fd)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

// The file stays: removing it would let a newcomer lock a fresh file while a waiter still holds
// the old one.
void CNamedMutex::Unlock() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

bool CNamedMutex::Exists(const std::string& name) {
    const int fd = OpenLockFile(PathFor(name), false);
    if (fd < 0) return false;  // nobody ever created it
    const bool free = TryExclusive(fd);
    ::close(fd);  // closing also releases the probe lock at once
    return !free;
}

}  // namespace vm
