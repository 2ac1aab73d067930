#pragma once
// A testbed program run by a test: started from the test program's own folder with a pipe to its
// standard input and from its standard output, read line by line with deadlines, and ended with
// SIGTERM (SIGKILL after a bound). It dies with the test program if that crashes.
#include <chrono>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vm::test {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` (a file beside the test program) with `args`. False, with Error() telling
    // why, when it could not be started.
    bool Start(const std::string& program, const std::vector<std::string>& args);
    void Stop(std::chrono::milliseconds bound = std::chrono::seconds(5));
    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    const std::string& Error() const { return error_; }
    void SetError(std::string error) { error_ = std::move(error); }

    // The next line the program wrote; false at the deadline or when its output ended.
    bool ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline);
    // Writes one command line and returns every line of the answer up to the one that starts
    // with "ok" or "error"; empty when no such line came within `timeout`.
    std::string Command(const std::string& line, std::chrono::milliseconds timeout);

    static std::string LastLine(const std::string& answer);
    static bool IsOk(const std::string& answer) { return LastLine(answer).rfind("ok", 0) == 0; }
    // `program` in the folder of the running test program.
    static std::string SiblingPath(const std::string& program);

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;
    std::string error_;
    std::mutex commandMutex_;
};

}  // namespace vm::test
