#pragma once
// Runs the account service (<build>/bin/kestrel-server, beside the test program) for a test:
// starts it on free loopback ports with a database in a fresh temporary folder, waits for its
// "ready" line, tells the test both ports, passes control commands (users, groups, devices,
// bindings, alarms, online states) and ends it when destroyed (SIGTERM, then SIGKILL after a bound).
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vm::test {

class KestrelServerProcess {
public:
    KestrelServerProcess() = default;
    KestrelServerProcess(const KestrelServerProcess&) = delete;
    KestrelServerProcess& operator=(const KestrelServerProcess&) = delete;

    // Starts kestrel-server with "--db <temp>/kestrel.db --login-port 0 --register-port 0" and
    // `args` (e.g. {"--seed-demo", "--demo-device", "客厅=ssp://127.0.0.1:40001", "--probe-ms", "200"}),
    // and waits up to `timeout` for "ready". False, with Error() telling why, when it did not come.
    bool Start(const std::vector<std::string>& args = {}, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Ends the server: SIGTERM, then SIGKILL when it has not ended after `bound`.
    void Stop(std::chrono::milliseconds bound = std::chrono::seconds(5)) { child_.Stop(bound); }
    bool Running() const { return child_.Running(); }
    const std::string& Error() const { return child_.Error(); }

    std::uint16_t LoginPort() const { return loginPort_; }
    std::uint16_t RegisterPort() const { return registerPort_; }
    const std::filesystem::path& Database() const { return database_; }

    // Writes `folder`/CameraClient.ini so the client's account worker uses this server on both
    // slots of both server pairs.
    bool WriteClientSettings(const std::filesystem::path& folder) const;

    // Sends one control command and returns the answer (every line up to the one starting with
    // "ok" or "error"); empty when the server did not answer within `timeout`.
    std::string Command(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return child_.Command(line, timeout);
    }
    // One control word, quoted so spaces and quotes survive.
    static std::string Quote(const std::string& word);

    bool AddUser(const std::string& name, const std::string& password, const std::string& nickname = {});
    // The new group's id, or -1.
    int AddGroup(const std::string& user, const std::string& name, int parent = 0);
    bool AddDevice(const std::string& hid, const std::string& name, const std::string& url, int type = 0);
    bool Bind(const std::string& user, const std::string& hid, int group = 0);
    // Pushes an alarm; returns the number of sessions it reached, or -1.
    int Alarm(const std::string& hid, const std::string& title, const std::string& message);
    bool Online(const std::string& hid);
    // Waits until the server's online state of `hid` is `online`; false when it is not within `timeout`.
    bool WaitOnline(const std::string& hid, bool online, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Logged-in sessions, or -1.
    int Sessions();
    bool WaitSessions(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Where kestrel-server is looked for: the folder of the running test program.
    static std::string BinaryPath() { return ChildProcess::SiblingPath("kestrel-server"); }

private:
    static bool IsOk(const std::string& answer) { return ChildProcess::IsOk(answer); }
    static std::string LastLine(const std::string& answer) { return ChildProcess::LastLine(answer); }

    ChildProcess child_;
    std::uint16_t loginPort_ = 0;
    std::uint16_t registerPort_ = 0;
    std::filesystem::path database_;
};

}  // namespace vm::test
