#pragma once
// A minimal device-protocol client for testing camsim through real sockets: log in, send
// commands and stream control, read replies and stream data frames.
#include "client/device/COrvaneProtocolAX.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vm::test {

struct CamsimFrame {
    std::uint32_t flags = 0, type = 0, size = 0, rate = 0, timestamp = 0;
    std::string payload;  // as received; shorter than `size` when the camera cut it
};

class CamsimClient {
public:
    CamsimClient() = default;
    ~CamsimClient();
    CamsimClient(const CamsimClient&) = delete;
    CamsimClient& operator=(const CamsimClient&) = delete;

    bool Connect(std::uint16_t port, int timeoutMs = 2000);
    void Close();
    int Socket() const { return socket_; }

    bool Send(std::uint16_t type, const std::vector<std::pair<std::string, std::string>>& fields);
    bool Command(const std::vector<std::pair<std::string, std::string>>& fields) { return Send(MSG_COMMAND, fields); }
    // Reads one whole message; nothing on time-out, error or close. `bodyLength` tells the
    // declared length even when the message was not read (above `maxBody`).
    std::optional<COrvaneProtocolAX> Read(int timeoutMs, std::uint32_t maxBody = 0x4FFFE, std::uint32_t* bodyLength = nullptr);
    // Reads until a message satisfies `match` (other messages are skipped) or `timeoutMs` passes.
    std::optional<COrvaneProtocolAX> ReadUntil(const std::function<bool(const COrvaneProtocolAX&)>& match, int timeoutMs);
    // Login and its reply.
    std::optional<COrvaneProtocolAX> Login(const std::string& user, const std::string& password, const std::string& serial);
    // The reply whose "Command_Param" is `code`.
    std::optional<COrvaneProtocolAX> ReplyTo(const std::vector<std::pair<std::string, std::string>>& fields, int code,
                                             int timeoutMs = 10000);

    // The frames of a stream data message, headers turned to host order.
    static std::vector<CamsimFrame> Frames(const COrvaneProtocolAX& message);
    // Collects frames of the given media type until `count` came or `timeoutMs` passed.
    std::vector<CamsimFrame> CollectFrames(std::uint32_t type, std::size_t count, int timeoutMs);

private:
    int socket_ = -1;
};

}  // namespace vm::test
