/*
 * Thin wrappers over POSIX sockets for the client's device and account connections. TcpConnect
 * connects in non-blocking mode so the wait can honour a time-out and a cancel flag, then returns
 * a blocking descriptor. SendAll and RecvExact loop over partial transfers and set the socket
 * time-out on every call. BroadcastParamBlock sends one UDP datagram from each local IPv4 address.
 * Per-socket send locks live in one process-wide table shared by every caller of SendAll.
 */
#include "client/device/SocketHelpers.h"

#include "client/device/DeviceParamBlock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vm {

namespace {

// One lock per socket number, kept for the life of the process (numbers are reused, locks too).
std::mutex& SendLockFor(int socket) {
    // The table gains one entry per distinct descriptor number and is never pruned; each mutex
    // sits behind a unique_ptr, so the returned reference stays valid when the map rehashes.
    static std::mutex tableMutex;
    static std::unordered_map<int, std::unique_ptr<std::mutex>> locks;
    std::lock_guard guard(tableMutex);
    auto& lock = locks[socket];
    if (!lock) lock = std::make_unique<std::mutex>();
    return *lock;
}

void SetTimeout(int socket, int option, int timeoutMs) {
    timeval tv{};
    // 2500 ms becomes 2 s plus 500000 us; a failing setsockopt is not reported.
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    setsockopt(socket, SOL_SOCKET, option, &tv, sizeof tv);
}

bool SetBlocking(int socket, bool blocking) {
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0) return false;
    return fcntl(socket, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

in_addr ResolveOrLoopback(const char* host) {
    in_addr address{};
    address.s_addr = htonl(INADDR_LOOPBACK);
    // A null or empty host means loopback; a dotted address is used as is, without a name lookup.
    if (!host || !*host) return address;
    if (inet_pton(AF_INET, host, &address) == 1) return address;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
        address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    } else {
        address.s_addr = htonl(INADDR_LOOPBACK);
    }
    if (found) freeaddrinfo(found);
    return address;
}

// Waits for the pending connect in slices so a cancel request is noticed quickly.
bool WaitConnected(int socket, int timeoutMs, const std::atomic<bool>* cancel) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (cancel && cancel->load()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd pfd{socket, POLLOUT, 0};
        // Polls at most 50 ms at a time, so the cancel flag and the deadline are rechecked between
        // slices; EINTR just starts another slice.
        const int ready = poll(&pfd, 1, static_cast<int>(left < 50 ? left : 50));
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0) {
            int error = 0;
            socklen_t size = sizeof error;
            // POLLOUT is reported both when the connect completes and when it fails, so SO_ERROR
            // decides which.
            return getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
    }
}

}  // namespace

int TcpConnect(const char* host, std::uint16_t port, int timeoutMs, const std::atomic<bool>* cancel) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    SetSocketBuffers(kSocketBufferSize, fd);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr = ResolveOrLoopback(host);

    // The non-blocking connect lets WaitConnected enforce the time-out; the descriptor is switched
    // back to blocking before it is returned and is closed on any failure.
    bool connected = SetBlocking(fd, false);
    if (connected) {
        const int rc = connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);
        // With timeoutMs of 0 or less, any connect that does not complete at once fails, because
        // WaitConnected finds no time left.
        connected = rc == 0 || (errno == EINPROGRESS && WaitConnected(fd, timeoutMs, cancel));
    }
    if (!connected || !SetBlocking(fd, true)) {
        close(fd);
        return -1;
    }
    return fd;
}

int SendAll(int socket, const void* data, std::size_t length, int timeoutMs) {
    if (socket < 0 || !data) return 0;
    if (length == 0) length = std::strlen(static_cast<const char*>(data));
    // The lock is taken before the time-out is set, so the option and the whole send loop belong
    // to the same message.
    std::lock_guard serialised(SendLockFor(socket));
    SetTimeout(socket, SO_SNDTIMEO, timeoutMs);
    const auto* bytes = static_cast<const char*>(data);
    std::size_t sent = 0;
    while (sent < length) {
        const ssize_t n = send(socket, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0, or any error other than EINTR (a time-out included), ends the loop; the
        // caller only learns how far it got.
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    return static_cast<int>(sent);
}

int RecvExact(int socket, void* buffer, std::size_t length, int timeoutMs) {
    if (socket < 0 || length == 0 || !buffer) return 0;
    SetTimeout(socket, SO_RCVTIMEO, timeoutMs);
    auto* bytes = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = recv(socket, bytes + got, length - got, 0);
        if (n < 0 && errno == EINTR) continue;
        // Bytes already received are not reported: a time-out or close midway returns -1 and
        // leaves a partial read in the buffer.
        if (n <= 0) return -1;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<int>(length);
}

int SetSocketBuffers(int size, int socket) {
    if (socket < 0) return 0;
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return 1;
}

int WaitReadable(int socket) {
    if (socket < 0) return 0;
    pollfd pfd{socket, POLLIN, 0};
    for (;;) {
        const int ready = poll(&pfd, 1, 10000);
        // After a signal the full 10 s wait starts again.
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 ? 1 : 0;
    }
}

int BroadcastParamBlock(std::uint16_t port, const DeviceParamBlock& block) {
    char hostName[128] = {};
    // One byte is held back so the name stays terminated even when it is truncated.
    if (gethostname(hostName, sizeof hostName - 1) != 0) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* addresses = nullptr;
    if (getaddrinfo(hostName, nullptr, &hints, &addresses) != 0 || !addresses) return -1;

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    int sentFrom = 0;
    for (const addrinfo* a = addresses; a; a = a->ai_next) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        SetSocketBuffers(kSocketBufferSize, fd);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        // Binding to each local address in turn sends the broadcast out through that address's
        // interface; port 0 lets the system choose the source port.
        sockaddr_in local = *reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        local.sin_port = 0;
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            sendto(fd, &block, sizeof block, 0, reinterpret_cast<sockaddr*>(&target), sizeof target) ==
                static_cast<ssize_t>(sizeof block)) {
            ++sentFrom;
        }
        close(fd);
    }
    freeaddrinfo(addresses);
    return sentFrom;
}

}  // namespace vm
