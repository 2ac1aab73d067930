#pragma once
// Runs the camera simulator (<build>/bin/camsim, beside the test program) for a test: starts it
// with the given arguments, waits for its "ready" line, tells the test each camera's port,
// serial, name and credentials, passes control commands (stop/start a camera, alarm, frozen
// timestamps) and ends it when destroyed (SIGTERM, then SIGKILL after a bound).
#include <chrono>
#include <cstdint>
#include <mutex>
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
    ~CamsimProcess();
    CamsimProcess(const CamsimProcess&) = delete;
    CamsimProcess& operator=(const CamsimProcess&) = delete;

    // Starts camsim with `args` (e.g. {"--count", "2", "--port", "0", "--no-discovery"}) and waits
    // up to `timeout` for "ready". False, with Error() telling why, when it did not come.
    bool Start(const std::vector<std::string>& args, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Ends camsim: SIGTERM, then SIGKILL when it has not ended after `bound`.
    void Stop(std::chrono::milliseconds bound = std::chrono::seconds(5));
    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    const std::string& Error() const { return error_; }

    const std::vector<Camera>& Cameras() const { return cameras_; }
    const Camera& At(std::size_t index) const { return cameras_.at(index); }

    // Sends one control command and returns camsim's answer (its last line starts with "ok" or
    // "error"); empty when camsim did not answer within `timeout`.
    std::string Command(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool StopCamera(int index) { return IsOk(Command("stop " + std::to_string(index))); }
    bool StartCamera(int index) { return IsOk(Command("start " + std::to_string(index))); }
    bool RestartCamera(int index) { return IsOk(Command("restart " + std::to_string(index))); }
    bool SetAlarm(int index, bool on) { return IsOk(Command("alarm " + std::to_string(index) + (on ? " on" : " off"))); }
    bool PauseTimestamps(int index, bool on) { return IsOk(Command("pause " + std::to_string(index) + (on ? " on" : " off"))); }

    // Where camsim is looked for: the folder of the running test program.
    static std::string BinaryPath();

private:
    static bool IsOk(const std::string& answer);
    bool ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline);
    static bool ParseCameraLine(const std::string& line, Camera& camera);

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;
    std::string error_;
    std::vector<Camera> cameras_;
    std::mutex commandMutex_;
};

}  // namespace vm::test
