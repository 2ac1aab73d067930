#pragma once
// A loopback stand-in for a camera's command port: accepts connections one after another, reads
// device messages and answers each with whatever the test's responder returns (raw wire bytes).
#include "client/device/COrvaneProtocolAX.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vm::test {

class FakeCamera {
public:
    // Returns the bytes to send back (may be empty); `close` set to true drops the connection.
    using Responder = std::function<std::string(const COrvaneProtocolAX& request, bool& close)>;

    explicit FakeCamera(Responder responder);
    ~FakeCamera();

    std::uint16_t Port() const { return port_; }
    // Waits up to `timeoutMs` until `count` messages (all connections) were received.
    bool WaitForMessages(std::size_t count, int timeoutMs = 5000);
    bool WaitForConnections(int count, int timeoutMs = 5000);
    std::vector<COrvaneProtocolAX> Messages();
    std::vector<std::string> RawMessages();
    int Connections() const { return connections_.load(); }
    // True when the current connection was closed by the client.
    bool WaitForPeerClose(int timeoutMs);

    // A wire message of `type` with the fields in order.
    static std::string Reply(std::uint16_t type, std::vector<std::pair<std::string, std::string>> fields);

private:
    void Serve();
    void ServeConnection(int fd);

    Responder responder_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<bool> peerClosed_{false};
    std::atomic<int> current_{-1};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> raw_;
    std::thread thread_;
};

}  // namespace vm::test
