/*
 * Runs control commands against a fixed list of cameras. Commands come from stdin and from an
 * optional TCP listener on the loopback address, each served by its own thread. Both threads split
 * their input into lines, pass each line to Execute and send the answer back on the same channel.
 * Execute's mutex runs one command at a time. The loops poll with a 200 ms timeout, so the
 * destructor's stop flag ends them within about that time before it joins them.
 */
#include "testbed/camsim/CCamsimControl.h"

#include "testbed/camsim/CSimCamera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>

namespace vm::camsim {

namespace {
// Keeps sending after partial sends until all of text is out. MSG_NOSIGNAL makes a closed peer
// return an error instead of raising SIGPIPE, and any error drops the rest of the text.
void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += std::size_t(n);
    }
}
}  // namespace

CCamsimControl::CCamsimControl(std::vector<CSimCamera*> cameras) : cameras_(std::move(cameras)) {}

CCamsimControl::~CCamsimControl() {
    stop_ = true;
    if (stdinThread_.joinable()) stdinThread_.join();
    if (portThread_.joinable()) portThread_.join();
    // The listener is closed only after the port thread has stopped polling it.
    if (listener_ >= 0) ::close(listener_);
}

std::string CCamsimControl::CameraLine(std::size_t index) const {
    const CSimCamera& c = *cameras_[index];
    return "camera " + std::to_string(index) + " serial " + c.Serial() + " port " + std::to_string(c.Port()) + " user " +
           c.User() + " password " + c.Password() + " mobile " + (c.Config().mobile ? "1" : "0") + " running " +
           (c.Running() ? "1" : "0") + " name " + c.Name();
}

// For example, "alarm 0 on" switches camera 0's alarm on and returns "ok alarm 0 on\n", while
// "alarm 0 maybe" returns an unknown-command error.
std::string CCamsimControl::Execute(const std::string& line) {
    std::lock_guard lock(executeMutex_);
    std::istringstream in(line);
    std::string verb, argument;
    long index = -1;
    in >> verb;
    if (verb.empty()) return "";
    if (verb == "quit") {
        // quit only sets the flag that QuitRequested reports; no camera is touched here.
        quit_ = true;
        return "ok quit\n";
    }
    if (verb == "status") {
        std::string out;
        for (std::size_t i = 0; i < cameras_.size(); ++i) out += CameraLine(i) + "\n";
        return out + "ok status\n";
    }
    static const std::string kVerbs[] = {"stop", "start", "restart", "alarm", "pause"};
    // The verb is checked before the index, so an unknown verb is reported even when the index is
    // also bad.
    if (std::find(std::begin(kVerbs), std::end(kVerbs), verb) == std::end(kVerbs)) return "error " + line + ": unknown command\n";
    // A missing, non-numeric, negative or too large index all give the same error.
    if (!(in >> index) || index < 0 || std::size_t(index) >= cameras_.size()) return "error " + line + ": no such camera\n";
    CSimCamera& camera = *cameras_[std::size_t(index)];
    in >> argument;
    std::string error;
    if (verb == "stop") {
        camera.Stop();
    } else if (verb == "start" || verb == "restart") {
        // restart stops the camera first, so a failed start leaves it stopped.
        if (verb == "restart") camera.Stop();
        if (!camera.Start(error)) return "error " + line + ": " + error + "\n";
    } else if (verb == "alarm" && (argument == "on" || argument == "off")) {
        camera.SetAlarm(argument == "on");
    } else if (verb == "pause" && (argument == "on" || argument == "off")) {
        camera.SetTimestampsPaused(argument == "on");
    } else {
        return "error " + line + ": unknown command\n";
    }
    return "ok " + line + "\n";
}

void CCamsimControl::StartStdin() {
    stdinThread_ = std::thread([this] { StdinLoop(); });
}

void CCamsimControl::StdinLoop() {
    std::string pending;
    char buffer[512];
    while (!stop_) {
        // Polling fd 0 with a timeout lets the loop notice stop_ instead of blocking in read.
        pollfd entry{0, POLLIN, 0};
        if (::poll(&entry, 1, 200) <= 0) continue;
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) return;  // stdin closed: commands come no more, the cameras keep running
        pending.append(buffer, std::size_t(n));
        // Bytes after the last newline stay in pending until the rest of their line arrives.
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            const std::string answer = Execute(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            std::fputs(answer.c_str(), stdout);
            std::fflush(stdout);
        }
    }
}

int CCamsimControl::StartPort(int port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return -1;
    const int one = 1;
    // SO_REUSEADDR lets a new run bind the same port while old connections to it still linger.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // With port 0 the kernel picks a free port, and getsockname reads it back. On failure the
    // socket stays open until the destructor closes it.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    portThread_ = std::thread([this] { PortLoop(); });
    return ntohs(address.sin_port);
}

void CCamsimControl::PortLoop() {
    while (!stop_) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, 200) <= 0) continue;
        // Only one client is served at a time. Others wait in the listen backlog until the current
        // one disconnects or stop_ is set.
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::string pending;
        char buffer[512];
        while (!stop_) {
            pollfd c{client, POLLIN, 0};
            if (::poll(&c, 1, 200) <= 0) continue;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            pending.append(buffer, std::size_t(n));
            for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
                WriteAll(client, Execute(pending.substr(0, nl)));
                pending.erase(0, nl + 1);
            }
        }
        ::close(client);
    }
}

}  // namespace vm::camsim
