#include "tests/support/KestrelServerProcess.h"

#include "tests/support/TempHome.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <thread>

namespace vm::test {

KestrelServerProcess::~KestrelServerProcess() { Stop(); }

std::string KestrelServerProcess::BinaryPath() {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, std::size_t(n)) : std::string();
    const auto slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/kestrel-server";
}

bool KestrelServerProcess::Start(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    Stop();
    signal(SIGPIPE, SIG_IGN);  // a server that died must fail a command, not end the test program
    pending_.clear();
    error_.clear();
    loginPort_ = registerPort_ = 0;
    const std::string binary = BinaryPath();
    if (access(binary.c_str(), X_OK) != 0) {
        error_ = binary + " is missing (build the kestrel-server target)";
        return false;
    }
    database_ = FreshDir("kestrel") / "kestrel.db";
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return false;
    }
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        error_ = "pipe failed";
        return false;
    }
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<std::string> argvText{binary, "--db", database_.string(), "--login-port", "0", "--register-port", "0"};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
        if (getppid() != parent) _exit(127);
        dup2(input[0], 0);
        dup2(output[1], 1);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    pid_ = pid;
    toChild_ = input[1];
    fromChild_ = output[0];

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (ReadLine(line, deadline)) {
        if (line == "ready") {
            if (loginPort_ && registerPort_) return true;
            break;
        }
        if (line.rfind("login-port ", 0) == 0) loginPort_ = std::uint16_t(std::stoi(line.substr(11)));
        if (line.rfind("register-port ", 0) == 0) registerPort_ = std::uint16_t(std::stoi(line.substr(14)));
    }
    error_ = "kestrel-server did not report its ports and ready (bad arguments, or it ended; see its stderr)";
    Stop();
    return false;
}

bool KestrelServerProcess::WriteClientSettings(const std::filesystem::path& folder) const {
    std::ofstream ini(folder / "CameraClient.ini", std::ios::trunc);
    ini << "[CameraClient]\n"
        << "LoginIP=127.0.0.1\nLoginIP1=127.0.0.1\nRegisterIP=127.0.0.1\nRegisterIP1=127.0.0.1\n"
        << "Loginport=" << loginPort_ << "\nRegisterport=" << registerPort_ << "\n";
    return bool(ini.flush());
}

bool KestrelServerProcess::ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (fromChild_ < 0 || left.count() <= 0) return false;
        pollfd entry{fromChild_, POLLIN, 0};
        const int ready = poll(&entry, 1, int(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        char buffer[1024];
        const ssize_t n = read(fromChild_, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending_.append(buffer, std::size_t(n));
    }
}

std::string KestrelServerProcess::Command(const std::string& line, std::chrono::milliseconds timeout) {
    std::lock_guard lock(commandMutex_);
    if (toChild_ < 0) return {};
    const std::string text = line + "\n";
    if (write(toChild_, text.data(), text.size()) != ssize_t(text.size())) return {};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string answer, reply;
    while (ReadLine(reply, deadline)) {
        answer += reply + "\n";
        if (reply.rfind("ok", 0) == 0 || reply.rfind("error", 0) == 0) return answer;
    }
    return {};
}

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

std::string KestrelServerProcess::LastLine(const std::string& answer) {
    const auto last = answer.rfind('\n', answer.size() >= 2 ? answer.size() - 2 : 0);
    std::string tail = last == std::string::npos ? answer : answer.substr(last + 1);
    if (!tail.empty() && tail.back() == '\n') tail.pop_back();
    return tail;
}

bool KestrelServerProcess::IsOk(const std::string& answer) { return LastLine(answer).rfind("ok", 0) == 0; }

bool KestrelServerProcess::AddUser(const std::string& name, const std::string& password, const std::string& nickname) {
    return IsOk(Command("add-user " + Quote(name) + " " + Quote(password) + " " + Quote(nickname)));
}

int KestrelServerProcess::AddGroup(const std::string& user, const std::string& name, int parent) {
    const std::string last = LastLine(Command("add-group " + Quote(user) + " " + Quote(name) + " " + std::to_string(parent)));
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

void KestrelServerProcess::Stop(std::chrono::milliseconds bound) {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + bound;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
    }
    if (fromChild_ >= 0) close(fromChild_);
    fromChild_ = -1;
}

}  // namespace vm::test
