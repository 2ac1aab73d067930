/*
 * Runs kestrel-server on a fresh database, asking for port 0 for both login and register. It
 * learns the real ports from the lines the server prints before ready, and can write a client
 * settings file that points at them on 127.0.0.1. Each other method sends one control command with
 * every text argument quoted and reads the result from the reply's last line. The Wait methods
 * repeat a query every 50 ms until it matches or the time runs out.
 */
#include "tests/support/KestrelServerProcess.h"

#include "tests/support/TempHome.h"

#include <fstream>
#include <thread>

namespace vm::test {

bool KestrelServerProcess::Start(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    // Reset first, so a failed start leaves no port from an earlier run.
    loginPort_ = registerPort_ = 0;
    database_ = FreshDir("kestrel") / "kestrel.db";
    std::vector<std::string> all{"--db", database_.string(), "--login-port", "0", "--register-port", "0"};
    all.insert(all.end(), args.begin(), args.end());
    if (!child_.Start("kestrel-server", all)) return false;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (child_.ReadLine(line, deadline)) {
        if (line == "ready") {
            // A ready line that arrives without both ports counts as a failure.
            if (loginPort_ && registerPort_) return true;
            break;
        }
        // 11 and 14 are the lengths of the prefixes "login-port " and "register-port ".
        if (line.rfind("login-port ", 0) == 0) loginPort_ = std::uint16_t(std::stoi(line.substr(11)));
        if (line.rfind("register-port ", 0) == 0) registerPort_ = std::uint16_t(std::stoi(line.substr(14)));
    }
    child_.Stop();
    child_.SetError("kestrel-server did not report its ports and ready (bad arguments, or it ended; see its stderr)");
    return false;
}

bool KestrelServerProcess::WriteClientSettings(const std::filesystem::path& folder) const {
    std::ofstream ini(folder / "CameraClient.ini", std::ios::trunc);
    ini << "[CameraClient]\n"
        << "LoginIP=127.0.0.1\nLoginIP1=127.0.0.1\nRegisterIP=127.0.0.1\nRegisterIP1=127.0.0.1\n"
        << "Loginport=" << loginPort_ << "\nRegisterport=" << registerPort_ << "\n";
    // The result tells whether the stream is still good after all the writes.
    return bool(ini.flush());
}

// Wraps a word in double quotes, escaping quotes and backslashes and writing CR and LF as
// backslash r and backslash n, so each command stays on one line.
std::string KestrelServerProcess::Quote(const std::string& word) {
    std::string quoted = "\"";
    for (char c : word) {
        if (c == '\n' || c == '\r') {
            quoted += c == '\n' ? "\\n" : "\\r";
            continue;
        }
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

bool KestrelServerProcess::AddUser(const std::string& name, const std::string& password, const std::string& nickname) {
    return IsOk(Command("add-user " + Quote(name) + " " + Quote(password) + " " + Quote(nickname)));
}

int KestrelServerProcess::AddGroup(const std::string& user, const std::string& name, int parent) {
    const std::string last = LastLine(Command("add-group " + Quote(user) + " " + Quote(name) + " " + std::to_string(parent)));
    // A last line of ok group 7 gives 7. Any other last line, including an empty one when no reply
    // came, gives -1.
    return last.rfind("ok group ", 0) == 0 ? std::stoi(last.substr(9)) : -1;
}

bool KestrelServerProcess::AddDevice(const std::string& hid, const std::string& name, const std::string& url, int type) {
    return IsOk(Command("add-device " + Quote(hid) + " " + Quote(name) + " " + Quote(url) + " " + std::to_string(type)));
}

bool KestrelServerProcess::Bind(const std::string& user, const std::string& hid, int group) {
    return IsOk(Command("bind " + Quote(user) + " " + Quote(hid) + " " + std::to_string(group)));
}

int KestrelServerProcess::Alarm(const std::string& hid, const std::string& title, const std::string& message) {
    const std::string last = LastLine(Command("alarm " + Quote(hid) + " " + Quote(title) + " " + Quote(message)));
    return last.rfind("ok alarm sent ", 0) == 0 ? std::stoi(last.substr(14)) : -1;
}

// Only an exact ok online 1 counts as online, so no reply counts as offline.
bool KestrelServerProcess::Online(const std::string& hid) { return LastLine(Command("online " + Quote(hid))) == "ok online 1"; }

bool KestrelServerProcess::WaitOnline(const std::string& hid, bool online, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (Online(hid) == online) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int KestrelServerProcess::Sessions() {
    const std::string last = LastLine(Command("sessions"));
    // Gives -1 when no reply came, which WaitSessions never matches for a count of zero or more.
    return last.rfind("ok sessions ", 0) == 0 ? std::stoi(last.substr(12)) : -1;
}

bool KestrelServerProcess::WaitSessions(int count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (Sessions() == count) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace vm::test
