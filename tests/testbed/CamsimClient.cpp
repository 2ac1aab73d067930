/*
 * Speaks the camera device protocol over one loopback TCP socket held in socket_. Connect replaces
 * any earlier socket; Send builds a COrvaneProtocolAX message from name/value fields, and Read
 * takes the fixed-size header and then the body whose length that header declares. ReadUntil
 * repeats Read under one deadline, skipping messages that do not match, and Login, ReplyTo and
 * CollectFrames are built on it. Frames splits a stream data message's Data field into 28-byte
 * big-endian headers and their payloads.
 */
#include "tests/testbed/CamsimClient.h"

#include "client/device/SocketHelpers.h"

#include <unistd.h>

namespace vm::test {

namespace {
// Joins four bytes from `at`, most significant first; e.g. 00 00 01 2C gives 300. The unsigned
// char casts keep bytes above 0x7F from sign-extending, and the caller must leave four bytes from
// `at`.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(bytes[at])) << 24 |
           std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 8 | std::uint32_t(static_cast<unsigned char>(bytes[at + 3]));
}
}  // namespace

CamsimClient::~CamsimClient() { Close(); }

bool CamsimClient::Connect(std::uint16_t port, int timeoutMs) {
    // Closing first means a repeated Connect does not leak the old descriptor; Connect returns
    // false when TcpConnect gives a negative value.
    Close();
    socket_ = TcpConnect("127.0.0.1", port, timeoutMs);
    return socket_ >= 0;
}

void CamsimClient::Close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

bool CamsimClient::Send(std::uint16_t type, const std::vector<std::pair<std::string, std::string>>& fields) {
    COrvaneProtocolAX message;
    message.SetType(type);
    for (const auto& [name, value] : fields) message.AddField(name, value);
    const std::string_view bytes = message.Build();
    // True only when every byte went out within 1000 ms.
    return SendAll(socket_, bytes.data(), bytes.size(), 1000) == int(bytes.size());
}

std::optional<COrvaneProtocolAX> CamsimClient::Read(int timeoutMs, std::uint32_t maxBody, std::uint32_t* bodyLength) {
    std::string buffer(COrvaneProtocolAX::kHeaderSize, '\0');
    if (RecvExact(socket_, buffer.data(), buffer.size(), timeoutMs) != int(buffer.size())) return std::nullopt;
    const auto length = COrvaneProtocolAX::BodyLengthOf(buffer);
    // A header BodyLengthOf rejects ends the read.
    if (!length) return std::nullopt;
    // The declared length is reported before the size check, so a caller can see how large a
    // refused body was.
    if (bodyLength) *bodyLength = *length;
    // Above maxBody the body is left unread on the socket, so later reads on this connection are
    // out of step.
    if (*length > maxBody) return std::nullopt;
    buffer.resize(buffer.size() + *length);
    // A zero-length body needs no second read.
    if (*length > 0 && RecvExact(socket_, buffer.data() + COrvaneProtocolAX::kHeaderSize, *length, timeoutMs) != int(*length))
        return std::nullopt;
    COrvaneProtocolAX message;
    if (!message.Parse(buffer)) return std::nullopt;
    return message;
}

std::optional<COrvaneProtocolAX> CamsimClient::ReadUntil(const std::function<bool(const COrvaneProtocolAX&)>& match,
                                                         int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The time left is recomputed each round, so all reads share one deadline; at least 1 ms is
    // passed so Read never gets zero or a negative time-out.
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto message = Read(int(std::max<long long>(1, left.count())));
        // A failed read ends the wait at once; a non-matching message only loops again.
        if (!message) return std::nullopt;
        if (match(*message)) return message;
    }
    return std::nullopt;
}

std::optional<COrvaneProtocolAX> CamsimClient::Login(const std::string& user, const std::string& password,
                                                     const std::string& serial) {
    if (!Send(MSG_LOGIN, {{"UserName", user}, {"Password", password}, {"DeviceSerial", serial}})) return std::nullopt;
    return ReadUntil([](const COrvaneProtocolAX& m) { return m.Type() == MSG_LOGIN_REPLY; }, 10000);
}

std::optional<COrvaneProtocolAX> CamsimClient::ReplyTo(const std::vector<std::pair<std::string, std::string>>& fields,
                                                       int code, int timeoutMs) {
    if (!Command(fields)) return std::nullopt;
    return ReadUntil(
        [code](const COrvaneProtocolAX& m) {
            const Field* c = m.Find("Command_Param");
            // Matches only command replies whose Command_Param field is present and equals `code`.
            return m.Type() == MSG_COMMAND_REPLY && c && c->IntValue() == code;
        },
        timeoutMs);
}

std::vector<CamsimFrame> CamsimClient::Frames(const COrvaneProtocolAX& message) {
    std::vector<CamsimFrame> frames;
    const Field* data = message.Find("Data");
    if (!data) return frames;
    const std::string bytes(data->Value());
    std::size_t at = 0;
    // Each frame is a 28-byte header, with flags, type, size, rate and timestamp at offsets 0 to
    // 19 and bytes 20 to 27 not read, followed by `size` payload bytes.
    while (at + 28 <= bytes.size()) {
        CamsimFrame frame;
        frame.flags = BigEndian(bytes, at);
        frame.type = BigEndian(bytes, at + 4);
        frame.size = BigEndian(bytes, at + 8);
        frame.rate = BigEndian(bytes, at + 12);
        frame.timestamp = BigEndian(bytes, at + 16);
        // substr keeps only the bytes present, so a cut last frame gets a short payload; `at` then
        // moves past the end and the loop stops.
        frame.payload = bytes.substr(at + 28, frame.size);
        at += 28 + std::size_t(frame.size);
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::vector<CamsimFrame> CamsimClient::CollectFrames(std::uint32_t type, std::size_t count, int timeoutMs) {
    std::vector<CamsimFrame> frames;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (frames.size() < count && std::chrono::steady_clock::now() < deadline) {
        // Each message is waited for at most 3 s, so a silent camera ends the collection then; the
        // overall deadline is only checked between messages.
        auto message = ReadUntil([](const COrvaneProtocolAX& m) { return m.Type() == MSG_STREAM_DATA; }, 3000);
        if (!message) break;
        // Frames of other media types in the same message are dropped.
        for (auto& frame : Frames(*message))
            if (frame.type == type) frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace vm::test
