#pragma once
// A loopback camera for the live session tests: accepts connections one after another on a free
// port of 127.0.0.1, records every message the client sends (raw bytes, in order), answers with
// what the test's responder returns, and lets the test push stream data at any time.
#include "client/device/COrvaneProtocolAX.h"
#include "client/media/MediaFrame.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vm::test {

class PlayerFakeCamera {
public:
    // The raw reply to one received message (empty: no reply).
    using Responder = std::function<std::string(const COrvaneProtocolAX& request)>;

    // The default answers a login with "Ret" "1" and nothing else.
    explicit PlayerFakeCamera(Responder responder = {});
    ~PlayerFakeCamera();
    PlayerFakeCamera(const PlayerFakeCamera&) = delete;
    PlayerFakeCamera& operator=(const PlayerFakeCamera&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Address() const { return "ssp://127.0.0.1:" + std::to_string(port_); }

    // Every message received so far, as sent (header and body).
    std::vector<std::string> Raw();
    // Waits up to `timeoutMs` until `count` messages have arrived.
    bool WaitForMessages(std::size_t count, int timeoutMs = 5000);
    // Waits until a received message equals `raw`.
    bool WaitForMessage(const std::string& raw, int timeoutMs = 5000);

    // Sends bytes to the current connection; false when there is none.
    bool Send(const std::string& bytes);
    // Closes the current connection from the camera's side.
    void Drop();

    // A wire message of `type` with the fields in order.
    static std::string Message(std::uint16_t type, const std::vector<std::pair<std::string, std::string>>& fields);
    static std::string LoginReply(const char* ret = "1");
    // One frame as the wire carries it: the 28-byte big-endian header, then the payload.
    static std::string WireFrame(std::uint32_t flags, std::uint32_t type, std::uint32_t rate, std::uint32_t timestamp,
                                 const std::string& payload);
    // A stream data message ("Ret" "1", "Data") carrying `frames`.
    static std::string StreamData(const std::string& frames);

private:
    void Serve();
    void ServeConnection(int fd);

    Responder responder_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> current_{-1};
    std::mutex sendMutex_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> raw_;
    std::thread thread_;
};

}  // namespace vm::test
