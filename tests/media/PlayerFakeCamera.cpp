#include "tests/media/PlayerFakeCamera.h"

#include "client/device/SocketHelpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace vm::test {

// With no responder given, only MSG_LOGIN gets an answer, LoginReply() with "Ret" "1"; every other
// message gets an empty string, and an empty reply is never sent.
PlayerFakeCamera::PlayerFakeCamera(Responder responder) : responder_(std::move(responder)) {
    if (!responder_) {
        responder_ = [](const COrvaneProtocolAX& request) {
            return request.Type() == MSG_LOGIN ? LoginReply() : std::string();
        };
    }
    // The zero-initialised port in addr lets the kernel pick a free port; getsockname then reads
    // it back into port_.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 4);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread starts last, so listener_ and port_ are already set when Serve first reads them.
    thread_ = std::thread([this] { Serve(); });
}

PlayerFakeCamera::~PlayerFakeCamera() {
    // stop_ is set before the shutdown, so neither loop goes round again once the read fails; join
    // comes before close because Serve is still polling listener_ until it returns.
    stop_ = true;
    Drop();
    thread_.join();
    close(listener_);
}

void PlayerFakeCamera::Serve() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        // The 50 ms poll timeout bounds how long either loop takes to notice stop_.
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        // Published so Send and Drop reach this connection; a later client waits in the backlog of
        // 4 until this one ends.
        current_ = fd;
        ServeConnection(fd);
        {
            // Clearing current_ and closing under sendMutex_ means a concurrent Send either
            // finishes on the live fd or sees -1.
            std::lock_guard lock(sendMutex_);
            current_ = -1;
            close(fd);
        }
    }
}

void PlayerFakeCamera::ServeConnection(int fd) {
    while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, 50);
        if (ready == 0) continue;
        std::string raw(COrvaneProtocolAX::kHeaderSize, '\0');
        // A poll error, or a header not read in full within 2000 ms, ends this connection, and
        // Serve goes back to accepting.
        if (ready < 0 || RecvExact(fd, raw.data(), raw.size(), 2000) != static_cast<int>(raw.size())) return;
        const auto length = COrvaneProtocolAX::BodyLengthOf(raw);
        if (!length) return;
        raw.resize(raw.size() + *length);
        if (*length > 0 && RecvExact(fd, raw.data() + COrvaneProtocolAX::kHeaderSize, *length, 2000) != static_cast<int>(*length))
            return;
        COrvaneProtocolAX message;
        message.Parse(raw);
        {
            std::lock_guard lock(mutex_);
            // The bytes are recorded before the reply is sent, so a waiter sees a message no later
            // than its answer.
            raw_.push_back(raw);
        }
        changed_.notify_all();
        const std::string reply = responder_(message);
        if (!reply.empty()) Send(reply);
    }
}

std::vector<std::string> PlayerFakeCamera::Raw() {
    std::lock_guard lock(mutex_);
    return raw_;
}

bool PlayerFakeCamera::WaitForMessages(std::size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // The predicate is checked first, so messages that have already arrived count; the call
    // returns false if fewer than count arrived in time.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return raw_.size() >= count; });
}

bool PlayerFakeCamera::WaitForMessage(const std::string& raw, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // Only a byte-for-byte match of a whole message (header and body) counts.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& m : raw_)
            if (m == raw) return true;
        return false;
    });
}

bool PlayerFakeCamera::Send(const std::string& bytes) {
    std::lock_guard lock(sendMutex_);
    const int fd = current_.load();
    // False when there is no connection, or when SendAll writes fewer bytes than given within 2000
    // ms.
    return fd >= 0 && SendAll(fd, bytes.data(), bytes.size(), 2000) == static_cast<int>(bytes.size());
}

void PlayerFakeCamera::Drop() {
    std::lock_guard lock(sendMutex_);
    // shutdown, not close: Serve still owns the fd and closes it after the failed read returns
    // from ServeConnection.
    if (current_ >= 0) shutdown(current_, SHUT_RDWR);
}

std::string PlayerFakeCamera::Message(std::uint16_t type, const std::vector<std::pair<std::string, std::string>>& fields) {
    COrvaneProtocolAX message;
    message.SetType(type);
    for (const auto& [name, value] : fields) message.AddField(name, value);
    return std::string(message.Build());
}

std::string PlayerFakeCamera::LoginReply(const char* ret) {
    // A null ret gives a reply with no fields at all, which differs from one that carries "Ret"
    // with another value.
    if (!ret) return Message(MSG_LOGIN_REPLY, {});
    return Message(MSG_LOGIN_REPLY, {{"Ret", ret}});
}

std::string PlayerFakeCamera::WireFrame(std::uint32_t flags, std::uint32_t type, std::uint32_t rate,
                                        std::uint32_t timestamp, const std::string& payload) {
    MediaFrameHeader header;
    header.flags = flags;
    header.mediaType = type;
    header.payloadSize = static_cast<std::uint32_t>(payload.size());
    header.rate = rate;
    header.timestamp = timestamp;
    // payloadSize is taken from the real payload; a test that wants a header claiming more bytes
    // cuts the result afterwards.
    std::string bytes(MediaFrameHeader::kSize, '\0');
    header.WriteBigEndian(reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes + payload;
}

std::string PlayerFakeCamera::StreamData(const std::string& frames) {
    return Message(MSG_STREAM_DATA, {{"Ret", "1"}, {"Data", frames}});
}

}  // namespace vm::test
