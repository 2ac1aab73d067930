/*
 * Drives a kestrel server over a loopback TCP socket held in `socket_`, which Connect opens and
 * Close resets to -1. Send frames a header and sections with the package builder and passes the
 * bytes to SendRaw. Read takes a 4-byte length prefix, then the package, then any announced body,
 * all through ReadExact under one shared deadline. ClosedWithin drains the stream until the peer
 * ends it. Request chains these for servers that answer once per connection.
 */
#include "tests/testbed/KestrelTestClient.h"

#include "sdk/kestrel_protocol/CKestrelPackageBuilder.h"
#include "sdk/kestrel_protocol/CKestrelPackageParser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vm::test {

namespace {
// Read rejects any announced body above this cap (1 << 20 = 1048576 bytes) before allocating a
// buffer for it.
constexpr std::size_t kMaxBody = 1 << 20;

// Copies exactly `length` bytes, so parser fields need no terminating NUL.
std::string Text(char* data, int length) { return std::string(data, std::size_t(length)); }
}  // namespace

std::string KestrelPackage::Section(const std::string& name) const {
    for (const auto& [n, v] : sections)
        if (n == name) return v;
    return {};
}

bool KestrelPackage::Has(const std::string& name) const {
    for (const auto& section : sections)
        if (section.first == name) return true;
    return false;
}

KestrelTestClient::~KestrelTestClient() { Close(); }

bool KestrelTestClient::Connect(std::uint16_t port) {
    // Closing first keeps a reconnect from leaking the previous descriptor.
    Close();
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Either failure leaves `socket_` at -1, so every later send or read fails at once.
    if (socket_ < 0 || ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Close();
        return false;
    }
    return true;
}

void KestrelTestClient::Close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

bool KestrelTestClient::SendRaw(const std::string& bytes) {
    std::size_t done = 0;
    while (socket_ >= 0 && done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE; the
        // loop resumes after partial sends.
        const ssize_t n = ::send(socket_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    // With no open socket this is false even for empty `bytes`.
    return socket_ >= 0;
}

bool KestrelTestClient::Send(const std::string& header, const KestrelSections& sections) {
    CKestrelPackageBuilder builder;
    if (!builder.setHeader(header.c_str(), 1)) return false;
    for (auto [name, value] : sections)
        if (!builder.addSection(name.data(), int(name.size()), value.data(), int(value.size()))) return false;
    return SendRaw(std::string(builder.getBuffer(), std::size_t(builder.getDataLen())));
}

bool KestrelTestClient::ReadExact(char* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    std::size_t done = 0;
    while (socket_ >= 0 && done < size) {
        // Time left is recomputed on each pass, so EINTR retries and partial reads never run past
        // the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{socket_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, int(left.count()));
        if (ready < 0 && errno != EINTR) return false;
        // A poll timeout (0) or EINTR loops back; once the deadline passes, the next pass returns
        // false.
        if (ready <= 0) continue;
        const ssize_t n = ::recv(socket_, data + done, size - done, 0);
        // Zero means the peer closed before `size` bytes arrived.
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return done == size;
}

std::optional<KestrelPackage> KestrelTestClient::Read(std::chrono::milliseconds timeout) {
    // One deadline covers the prefix, package and body, so `timeout` bounds the whole call rather
    // than each read.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char prefix[4];
    if (!ReadExact(prefix, sizeof prefix, deadline)) return std::nullopt;
    const int length = CKestrelPackageParser::parseLengthPrefix(prefix);
    // A zero or negative length is treated as a broken stream.
    if (length <= 0) return std::nullopt;
    std::string package(std::size_t(length), '\0');
    if (!ReadExact(package.data(), package.size(), deadline)) return std::nullopt;
    CKestrelPackageParser parser;
    if (!parser.parse(package.data(), length)) return std::nullopt;

    KestrelPackage out;
    char* text = nullptr;
    int textLength = 0;
    out.status = parser.getStatusCode();
    // Each getter overwrites `text` and `textLength`, so Text copies the value before the next
    // getter runs.
    parser.getCommand(&text, textLength);
    out.command = Text(text, textLength);
    parser.getResourceName(&text, textLength);
    out.resource = Text(text, textLength);
    parser.getStatusDescription(&text, textLength);
    out.description = Text(text, textLength);
    for (int i = 0; i < parser.getSectionCount(); ++i) {
        char *name = nullptr, *value = nullptr;
        int nameLength = 0, valueLength = 0;
        parser.getSectionAt(i, &name, nameLength, &value, valueLength);
        out.sections.emplace_back(Text(name, nameLength), Text(value, valueLength));
    }
    // The body length is taken from the parsed package and its bytes follow the package on the
    // stream.
    const int bodyLength = CKestrelPackageParser::getContentLength(package.data(), length);
    if (bodyLength > 0) {
        if (std::size_t(bodyLength) > kMaxBody) return std::nullopt;
        out.body.assign(std::size_t(bodyLength), '\0');
        if (!ReadExact(out.body.data(), out.body.size(), deadline)) return std::nullopt;
    }
    return out;
}

bool KestrelTestClient::ClosedWithin(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (socket_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{socket_, POLLIN, 0};
        // Poll timeouts and errors loop until the deadline check ends the wait.
        if (::poll(&entry, 1, int(left.count())) <= 0) continue;
        const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
        // Data that arrives is discarded; only an orderly close (0) or a connection reset counts
        // as closed, and other recv errors keep waiting.
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    }
    return false;
}

std::optional<KestrelPackage> KestrelTestClient::Login(const std::string& user, const std::string& password) {
    if (!Send("login user", {{"username", user}, {"password", password}})) return std::nullopt;
    return Read();
}

std::optional<KestrelPackage> KestrelTestClient::Request(std::uint16_t port, const std::string& header,
                                                          const KestrelSections& sections) {
    KestrelTestClient client;
    if (!client.Connect(port) || !client.Send(header, sections)) return std::nullopt;
    auto reply = client.Read();
    // A reply only counts if the server also closes within 5 seconds; when no reply arrived, the
    // close check is skipped and nothing is returned.
    if (reply && !client.ClosedWithin(std::chrono::seconds(5))) return std::nullopt;  // one request per connection
    return reply;
}

}  // namespace vm::test
