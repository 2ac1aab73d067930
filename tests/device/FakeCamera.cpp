/*
 * Runs a TCP server on a free loopback port for tests, serving one client at a time on a thread
 * that the constructor starts. Serve accepts a client and counts it, then hands it to
 * ServeConnection. ServeConnection reads each framed message, records its raw bytes and sends back
 * whatever the responder answers. The counters, the recorded messages and the peer-closed flag
 * change under mutex_ and are announced on changed_, which every Wait method blocks on.
 */
#include "FakeCamera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace vm::test {

namespace {

// Loops because recv may return fewer bytes than asked for. A zero return (orderly close) and a
// negative one (error) both report failure, so a partial read is never passed on.
bool ReadExact(int fd, char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = recv(fd, out + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

FakeCamera::FakeCamera(Responder responder) : responder_(std::move(responder)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed port asks the kernel for any free port, and getsockname reads the chosen one back
    // into port_.
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(listener_, 4);
    // Started last, so Serve only ever sees a bound, listening socket.
    thread_ = std::thread([this] { Serve(); });
}

FakeCamera::~FakeCamera() {
    stop_.store(true);
    // Shutting down the accepted socket wakes a ReadExact blocked in recv, which could otherwise
    // wait on a silent client and keep join from returning.
    if (const int fd = current_.load(); fd >= 0) shutdown(fd, SHUT_RDWR);
    thread_.join();
    close(listener_);
}

void FakeCamera::Serve() {
    while (!stop_.load()) {
        pollfd pfd{listener_, POLLIN, 0};
        // The 50 ms timeout bounds how long a stop request goes unseen while no client connects.
        if (poll(&pfd, 1, 50) <= 0) continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Published so the destructor can shut this socket down, and reset to -1 before close.
        current_.store(fd);
        peerClosed_.store(false);
        {
            // Incrementing under the mutex keeps a waiter from checking the count and then missing
            // this notify.
            std::lock_guard lock(mutex_);
            ++connections_;
        }
        changed_.notify_all();
        ServeConnection(fd);
        current_.store(-1);
        close(fd);
    }
}

void FakeCamera::ServeConnection(int fd) {
    while (!stop_.load()) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0) continue;
        std::string message(COrvaneProtocolAX::kHeaderSize, '\0');
        const auto body = ReadExact(fd, message.data(), message.size())
                              ? COrvaneProtocolAX::BodyLengthOf(message) : std::nullopt;
        if (!body) break;
        message.resize(message.size() + *body);
        if (!ReadExact(fd, message.data() + COrvaneProtocolAX::kHeaderSize, *body)) break;
        COrvaneProtocolAX request;
        request.Parse(message);
        {
            std::lock_guard lock(mutex_);
            raw_.push_back(message);
        }
        changed_.notify_all();
        bool closeIt = false;
        const std::string answer = responder_ ? responder_(request, closeIt) : std::string();
        if (!answer.empty()) send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        // Returning here skips setting peerClosed_, so WaitForPeerClose does not report closes
        // asked for by the responder.
        if (closeIt) return;
    }
    {
        std::lock_guard lock(mutex_);
        peerClosed_.store(true);
    }
    changed_.notify_all();
}

bool FakeCamera::WaitForMessages(std::size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // raw_ is never cleared, so count includes messages from earlier connections. Returns false on
    // timeout.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return raw_.size() >= count; });
}

bool FakeCamera::WaitForConnections(int count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return connections_.load() >= count; });
}

bool FakeCamera::WaitForPeerClose(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return peerClosed_.load(); });
}

std::vector<COrvaneProtocolAX> FakeCamera::Messages() {
    std::vector<COrvaneProtocolAX> parsed;
    // RawMessages returns a copy taken under the lock, so parsing happens without holding mutex_.
    for (const std::string& raw : RawMessages()) {
        parsed.emplace_back();
        parsed.back().Parse(raw);
    }
    return parsed;
}

std::vector<std::string> FakeCamera::RawMessages() {
    std::lock_guard lock(mutex_);
    return raw_;
}

std::string FakeCamera::Reply(std::uint16_t type, std::vector<std::pair<std::string, std::string>> fields) {
    COrvaneProtocolAX m;
    m.SetType(type);
    for (const auto& [name, value] : fields) m.AddField(name, value);
    return std::string(m.Build());
}

}  // namespace vm::test
