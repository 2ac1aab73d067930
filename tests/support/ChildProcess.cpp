/*
 * Runs a helper program that sits beside the test program, with pipes on its standard input and
 * output, and talks to it in lines. Start forks and execs it. ReadLine splits its output into
 * lines through the pending_ buffer and honours a deadline. Command writes one line under a mutex
 * and collects the reply up to an ok or error line. Stop closes the program's input, sends SIGTERM
 * and falls back to SIGKILL; Start calls Stop first, so one object can run the program again.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

namespace vm::test {

std::string ChildProcess::SiblingPath(const std::string& program) {
    char self[PATH_MAX] = {};
    // readlink does not end the text with a zero, so only the n bytes it reports are used. When it
    // fails the path is empty, and the program is looked for in the current folder.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, std::size_t(n)) : std::string();
    const auto slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + program;
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
    Stop();
    signal(SIGPIPE, SIG_IGN);  // a program that died must fail a command, not end the test program
    pending_.clear();
    error_.clear();
    const std::string binary = SiblingPath(program);
    if (access(binary.c_str(), X_OK) != 0) {
        error_ = binary + " is missing (build the " + program + " target)";
        return false;
    }
    int input[2], output[2];
    // O_CLOEXEC keeps the pipe ends out of programs exec'd later. The dup2 calls below give the
    // child copies on 0 and 1 without the flag.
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
    // Taken before fork so the child can tell whether its parent died before PR_SET_PDEATHSIG took
    // effect.
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) {
        close(input[0]);
        close(input[1]);
        close(output[0]);
        close(output[1]);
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
        // The child inherits the parent's blocked signals; clearing them lets SIGTERM reach the
        // program.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    // The parent closes the child's ends so that read returns 0 once the program exits.
    close(input[0]);
    close(output[1]);
    pid_ = pid;
    toChild_ = input[1];
    fromChild_ = output[0];
    return true;
}

bool ChildProcess::ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline) {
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
        // Each wait lasts at most one second, so the deadline is checked again after every pass.
        const int ready = poll(&entry, 1, int(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        char buffer[1024];
        const ssize_t n = read(fromChild_, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending_.append(buffer, std::size_t(n));
    }
}

// The mutex keeps the lines and replies of two callers from interleaving.
std::string ChildProcess::Command(const std::string& line, std::chrono::milliseconds timeout) {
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

std::string ChildProcess::LastLine(const std::string& answer) {
    // The search starts one before the last character, so a trailing newline is not taken as the
    // break. For a, newline, ok 1, newline, the result is ok 1.
    const auto last = answer.rfind('\n', answer.size() >= 2 ? answer.size() - 2 : 0);
    std::string tail = last == std::string::npos ? answer : answer.substr(last + 1);
    if (!tail.empty() && tail.back() == '\n') tail.pop_back();
    return tail;
}

void ChildProcess::Stop(std::chrono::milliseconds bound) {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + bound;
        int status = 0;
        // Checks for the exit every 20 ms. Once the bound passes it sends SIGKILL and waits
        // without WNOHANG to reap the process.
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
