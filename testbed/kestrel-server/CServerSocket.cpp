/*
 * Wraps the POSIX socket calls the server uses: a loopback listener, an accept with a timeout,
 * sends that tolerate a full buffer for a while, deadline-bounded reads that a stop flag can end,
 * reading of length-prefixed packages, and a parallel connect probe. Every function is static, and
 * none keeps state between calls. ReadPackage is built on ReadExact and SendFrame on SendAll.
 * Blocking waits are split into 200 ms polls so the caller's stop flag is honoured quickly.
 * Sockets are opened with SOCK_CLOEXEC.
 */
#include "testbed/kestrel-server/CServerSocket.h"

#include "sdk/kestrel_protocol/CKestrelPackageBuilder.h"
#include "sdk/kestrel_protocol/CKestrelPackageParser.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vm::kserver {

namespace {

constexpr int kSliceMs = 200;  // how often blocking waits look at the stop flag
// Time for the rest of the prefix once its first byte has arrived.
constexpr auto kPrefixTime = std::chrono::seconds(5);
// Time for the package body once the prefix is complete.
constexpr auto kPackageTime = std::chrono::seconds(15);
// Longest wait for a socket to become writable again, counted anew for each stall, not in total.
constexpr int kSendStallMs = 5000;

// Remaining time clamped to 0..200 ms: 750 ms left gives 200, a passed deadline gives 0, so poll
// returns at once and ReadExact's deadline check then ends the read.
int MsUntil(CServerSocket::Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - CServerSocket::Clock::now()).count();
    return int(std::clamp<long long>(left, 0, kSliceMs));
}

}  // namespace

// SO_REUSEADDR lets a restarted server bind while old connections linger in TIME_WAIT. getsockname
// reads back the real port, which is what matters when port 0 asked for any free one. On any
// failure the socket is closed, -1 is returned and boundPort is left unchanged.
int CServerSocket::ListenLoopback(int port, int& boundPort) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Close(fd);
        return -1;
    }
    boundPort = ntohs(address.sin_port);
    return fd;
}

int CServerSocket::AcceptWithin(int listener, int timeoutMs) {
    pollfd entry{listener, POLLIN, 0};
    // A timeout and a poll error both give -1; accept4 can still give -1 after a ready poll.
    if (::poll(&entry, 1, timeoutMs) <= 0) return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// MSG_DONTWAIT keeps a send from blocking: a full buffer gives EAGAIN, and the loop then waits up
// to 5 s for POLLOUT before trying again. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A
// zero return or any other error gives false.
bool CServerSocket::SendAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd entry{fd, POLLOUT, 0};
            if (::poll(&entry, 1, kSendStallMs) > 0) continue;
        }
        return false;
    }
    return true;
}

// An empty or negative length from the builder counts as failure, and nothing is sent.
bool CServerSocket::SendFrame(int fd, CKestrelPackageBuilder& builder) {
    const int length = builder.getDataLen();
    return length > 0 && SendAll(fd, builder.getBuffer(), std::size_t(length));
}

// Stop and the deadline are checked before each poll, so a set stop flag gives Closed rather than
// TimedOut. EINTR from poll or recv and EAGAIN from recv only retry; recv returning 0 means the
// peer closed.
CServerSocket::Read CServerSocket::ReadExact(int fd, char* data, std::size_t size, Clock::time_point deadline,
                                             const std::atomic<bool>& stop) {
    std::size_t done = 0;
    while (done < size) {
        if (stop.load()) return Read::Closed;
        if (Clock::now() >= deadline) return Read::TimedOut;
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, MsUntil(deadline));
        if (ready < 0 && errno != EINTR) return Read::Closed;
        if (ready <= 0) continue;
        const ssize_t n = ::recv(fd, data + done, size - done, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return Read::Closed;
        if (n > 0) done += std::size_t(n);
    }
    return Read::Complete;
}

CServerSocket::Read CServerSocket::ReadPackage(int fd, std::string& package, Clock::time_point idleDeadline,
                                               const std::atomic<bool>& stop) {
    char prefix[CKestrelPackageParser::kLengthPrefixSize];
    // Only the first byte waits on the idle deadline, so TimedOut always means no package began.
    const Read first = ReadExact(fd, prefix, 1, idleDeadline, stop);
    if (first != Read::Complete) return first;
    // Once a package has started, any failure of the rest, even a timeout, gives Closed, because
    // the stream is no longer at a package boundary.
    if (ReadExact(fd, prefix + 1, sizeof prefix - 1, Clock::now() + kPrefixTime, stop) != Read::Complete)
        return Read::Closed;
    // A prefix read as 160 means a 160-byte body, read straight into the string sized for it.
    const int length = CKestrelPackageParser::parseLengthPrefix(prefix);
    if (length <= 0) return Read::Closed;
    package.assign(std::size_t(length), '\0');
    if (ReadExact(fd, package.data(), package.size(), Clock::now() + kPackageTime, stop) != Read::Complete)
        return Read::Closed;
    return Read::Complete;
}

// Each target gets a non-blocking connect. An immediate success (common on loopback) counts at
// once, EINPROGRESS joins the poll set, and `owner` maps each poll entry back to its target index.
// Port 0 and hosts that are not dotted IPv4 text stay false without a socket. A timeoutMs of 0 or
// less skips the wait, so every pending target is false.
std::vector<bool> CServerSocket::ProbeAll(const std::vector<Target>& targets, int timeoutMs) {
    std::vector<bool> reached(targets.size(), false);
    std::vector<pollfd> pending;
    std::vector<std::size_t> owner;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(targets[i].port);
        if (targets[i].port == 0 || inet_pton(AF_INET, targets[i].host.c_str(), &address.sin_addr) != 1) continue;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) continue;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            reached[i] = true;
            ::close(fd);
        } else if (errno == EINPROGRESS) {
            pending.push_back({fd, POLLOUT, 0});
            owner.push_back(i);
        } else {
            ::close(fd);
        }
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t open = pending.size();
    while (open > 0 && Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // At least 1 ms, so a rounded-down 0 still waits instead of polling in a busy loop.
        if (::poll(pending.data(), pending.size(), int(std::max<long long>(left, 1))) <= 0) continue;
        for (std::size_t k = 0; k < pending.size(); ++k) {
            // Any event, POLLOUT or POLLERR or POLLHUP, settles the entry; SO_ERROR then says
            // whether the connect succeeded.
            if (pending[k].fd < 0 || pending[k].revents == 0) continue;
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(pending[k].fd, SOL_SOCKET, SO_ERROR, &error, &length);
            reached[owner[k]] = error == 0 && (pending[k].revents & POLLOUT);
            ::close(pending[k].fd);
            pending[k].fd = -1;  // poll skips negative descriptors
            --open;
        }
    }
    // Connects still pending at the deadline are closed and stay false.
    for (pollfd& entry : pending)
        if (entry.fd >= 0) ::close(entry.fd);
    return reached;
}

// Resets the caller's descriptor to -1, so closing twice does nothing the second time.
void CServerSocket::Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace vm::kserver
