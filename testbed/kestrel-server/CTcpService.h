#pragma once
// A loopback TCP listener that runs each accepted connection on a thread of its own, at most
// `maxConnections` at a time (a connection beyond that is closed at once). Stop wakes every
// connection (its socket is shut down), and joins them all; a handler sees the stop flag set.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vm::kserver {

class CTcpService {
public:
    // Serves one connection; the service closes `fd` when it returns.
    using Handler = std::function<void(int fd, const std::atomic<bool>& stop)>;

    CTcpService(int maxConnections, Handler handler);
    ~CTcpService();
    CTcpService(const CTcpService&) = delete;
    CTcpService& operator=(const CTcpService&) = delete;

    // Listens on 127.0.0.1:`port` (0: a free port); false when that fails.
    bool Start(int port);
    int Port() const { return port_; }
    void Stop();

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void AcceptLoop();
    void ReapFinished();

    const int maxConnections_;
    const Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptThread_;
    std::mutex mutex_;
    std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace vm::kserver
