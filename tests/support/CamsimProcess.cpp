#include "tests/support/CamsimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <sstream>
#include <thread>

namespace vm::test {

CamsimProcess::~CamsimProcess() { Stop(); }

std::string CamsimProcess::BinaryPath() {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, std::size_t(n)) : std::string();
    const auto slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/camsim";
}

bool CamsimProcess::Start(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    Stop();
    signal(SIGPIPE, SIG_IGN);  // a camsim that died must fail a command, not end the test program
    cameras_.clear();
    pending_.clear();
    error_.clear();
    const std::string binary = BinaryPath();
    if (access(binary.c_str(), X_OK) != 0) {
        error_ = binary + " is missing (build the camsim target)";
        return false;
    }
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
    std::vector<std::string> argvText{binary};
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
        if (line == "ready") return true;
        Camera camera;
        if (ParseCameraLine(line, camera)) cameras_.push_back(camera);
    }
    error_ = "camsim did not report ready (bad arguments, or it ended; see its stderr)";
    Stop();
    return false;
}

bool CamsimProcess::ParseCameraLine(const std::string& line, Camera& camera) {
    // "camera I serial S port P user U password W mobile M running R name NAME..."
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word != "camera" || !(in >> camera.index)) return false;
    while (in >> word) {
        if (word == "name") {
            std::string rest;
            std::getline(in, rest);
            camera.name = rest.empty() ? rest : rest.substr(1);
            return true;
        }
        std::string value;
        if (!(in >> value)) return false;
        if (word == "serial") camera.serial = value;
        else if (word == "port") camera.port = std::uint16_t(std::stoi(value));
        else if (word == "user") camera.user = value;
        else if (word == "password") camera.password = value;
        else if (word == "mobile") camera.mobile = value == "1";
    }
    return false;
}

bool CamsimProcess::ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline) {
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

std::string CamsimProcess::Command(const std::string& line, std::chrono::milliseconds timeout) {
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

bool CamsimProcess::IsOk(const std::string& answer) {
    const auto last = answer.rfind('\n', answer.size() >= 2 ? answer.size() - 2 : 0);
    const std::string tail = last == std::string::npos ? answer : answer.substr(last + 1);
    return tail.rfind("ok", 0) == 0;
}

void CamsimProcess::Stop(std::chrono::milliseconds bound) {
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
