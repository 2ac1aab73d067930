#pragma once
// Runs the camera simulator (<build>/bin/camsim, beside the test program) for a test: starts it
// with the given arguments, waits for its "ready" line, tells the test each camera's port,
// serial, name and credentials, passes control commands (stop/start a camera, alarm, frozen
// timestamps) and ends it when destroyed (SIGTERM, then SIGKILL after a bound).
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vm::test {

class CamsimProcess {
public:
    struct Camera {
        int index = 0;
        std::string serial;
        std::string name;  // UTF-8
        std::string user;
        std::string password;
        std::uint16_t port = 0;
        bool mobile = false;
        // "ssp://127.0.0.1:<port>", the address a device record names it by.
        std::string Address() const { return "ssp://127.0.0.1:" + std::to_string(port); }
    };

    CamsimProcess() = default;
    CamsimProcess(const CamsimProcess&) = delete;
    CamsimProcess& operator=(const CamsimProcess&) = delete;

    // Starts camsim with `args` (e.g. {"--count", "2", "--port", "0", "--no-discovery"}) and waits
    // up to `timeout` for "ready". False, with Error() telling why, when it did not come.
    bool Start(const std::vector<std::string>& args, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Ends camsim: SIGTERM, then SIGKILL when it has not ended after `bound`.
    void Stop(std::chrono::milliseconds bound = std::chrono::seconds(5)) { child_.Stop(bound); }
    bool Running() const { return child_.Running(); }
    pid_t Pid() const { return child_.Pid(); }
    const std::string& Error() const { return child_.Error(); }

    const std::vector<Camera>& Cameras() const { return cameras_; }
    const Camera& At(std::size_t index) const { return cameras_.at(index); }

    // Sends one control command and returns camsim's answer (its last line starts with "ok" or
    // "error"); empty when camsim did not answer within `timeout`.
    std::string Command(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return child_.Command(line, timeout);
    }
    bool StopCamera(int index) { return IsOk(Command("stop " + std::to_string(index))); }
    bool StartCamera(int index) { return IsOk(Command("start " + std::to_string(index))); }
    bool RestartCamera(int index) { return IsOk(Command("restart " + std::to_string(index))); }
    bool SetAlarm(int index, bool on) { return IsOk(Command("alarm " + std::to_string(index) + (on ? " on" : " off"))); }
    bool PauseTimestamps(int index, bool on) { return IsOk(Command("pause " + std::to_string(index) + (on ? " on" : " off"))); }

    // Where camsim is looked for: the folder of the running test program.
    static std::string BinaryPath() { return ChildProcess::SiblingPath("camsim"); }

private:
    static bool IsOk(const std::string& answer) { return ChildProcess::IsOk(answer); }
    static bool ParseCameraLine(const std::string& line, Camera& camera);

    ChildProcess child_;
    std::vector<Camera> cameras_;
};

}  // namespace vm::test
