#pragma once
// The socket calls of kestrel-server: loopback listeners, bounded reads and writes that a stop
// flag can cut short, framed packages (four hexadecimal length digits + package), and the
// reachability probe of device addresses.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class CKestrelPackageBuilder;

namespace vm::kserver {

class CServerSocket {
public:
    using Clock = std::chrono::steady_clock;

    // A listening TCP socket on 127.0.0.1:`port` (0: a free port). Returns the socket or -1;
    // `boundPort` receives the port in use.
    static int ListenLoopback(int port, int& boundPort);
    // Waits up to `timeoutMs` for a connection; the accepted socket, or -1.
    static int AcceptWithin(int listener, int timeoutMs);

    // Writes everything (never raises SIGPIPE); false when the peer is gone or stalls for 5 s.
    static bool SendAll(int fd, const char* data, std::size_t size);
    static bool SendFrame(int fd, CKestrelPackageBuilder& builder);

    enum class Read { Complete, TimedOut, Closed };
    // Reads exactly `size` bytes before `deadline`; stops early (Closed) when `stop` is set.
    static Read ReadExact(int fd, char* data, std::size_t size, Clock::time_point deadline, const std::atomic<bool>& stop);

    // Reads one framed package: waits until `idleDeadline` for its first byte (TimedOut when none
    // came), then gives the prefix 5 s and the package 15 s. A prefix that is not four hexadecimal
    // digits, or announces an empty package, is Closed: the stream cannot be trusted any more.
    static Read ReadPackage(int fd, std::string& package, Clock::time_point idleDeadline, const std::atomic<bool>& stop);

    // Tries a TCP connection to each target at once, waiting at most `timeoutMs` in all; result[i]
    // is true when target i accepted. Hosts must be numeric IPv4 addresses (no name lookups);
    // anything else is reported unreachable.
    struct Target {
        std::string host;
        std::uint16_t port = 0;
    };
    static std::vector<bool> ProbeAll(const std::vector<Target>& targets, int timeoutMs);

    static void Close(int& fd);
};

}  // namespace vm::kserver
