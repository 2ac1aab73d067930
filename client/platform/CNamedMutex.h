#pragma once
// A named mutex between processes: an flock'ed file in the runtime folder. The lock goes with the
// process, so a crashed owner never leaves it held.
#include <string>

namespace vm {

class CNamedMutex {
public:
    explicit CNamedMutex(std::string name);
    ~CNamedMutex();
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    bool TryLock();   // false when another process (or object) holds it
    void Unlock();
    bool Owned() const { return fd_ >= 0; }

    // True when some process holds the mutex of that name (CreateMutex's "already exists").
    static bool Exists(const std::string& name);
    static std::string PathFor(const std::string& name);

private:
    std::string name_;
    int fd_ = -1;
};

}  // namespace vm
