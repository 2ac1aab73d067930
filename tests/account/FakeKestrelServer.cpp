/*
 * Runs a loopback TCP server on one background thread. The thread polls the listener and every
 * client socket, splits each client's byte stream into length-prefixed packages, parses them into
 * Package records and writes back whatever the responder returns. The test thread and the server
 * thread share clients_ and received_ under mutex_: tests read them through Received and
 * OpenConnections and act on them through Push and DropConnections. Start must succeed before the
 * thread exists. Stop sets the flag and joins before closing sockets, so none is closed while Run
 * may still poll it.
 */
#include "FakeKestrelServer.h"

#include "sdk/kestrel_protocol/CKestrelPackageBuilder.h"
#include "sdk/kestrel_protocol/CKestrelPackageParser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vm::test {

// Returns the first section with that name; a missing name gives an empty string, the same result
// as a present but empty value.
std::string FakeKestrelServer::Package::Section(const std::string& name) const {
    for (const auto& [n, v] : sections)
        if (n == name) return v;
    return {};
}

// Duplicates all count: a package carrying the same section name twice gives 2.
int FakeKestrelServer::Package::Count(const std::string& name) const {
    int count = 0;
    for (const auto& section : sections) count += section.first == name;
    return count;
}

// The responder is stored before the thread starts, so Run reads it without taking the lock.
bool FakeKestrelServer::Start(Responder responder) {
    responder_ = std::move(responder);
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 lets the kernel pick a free port; getsockname then reads it back into
    // address so port() reports the real one.
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return false;
    port_ = ntohs(address.sin_port);
    // The thread starts only after the port is known, so a test can connect as soon as Start
    // returns true.
    thread_ = std::thread([this] { Run(); });
    return true;
}

void FakeKestrelServer::Stop() {
    // Run checks stop_ at least once per 50 ms poll timeout, which bounds how long the join waits.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    for (Client& client : clients_)
        if (client.socket >= 0) ::close(client.socket);
    clients_.clear();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

// Returns a copy taken under the lock, so callers can iterate while the server thread keeps
// appending.
std::vector<FakeKestrelServer::Package> FakeKestrelServer::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<FakeKestrelServer::Package> FakeKestrelServer::Received(const std::string& command,
                                                                    const std::string& resource) const {
    std::vector<Package> matching;
    for (const Package& p : Received())
        if (p.command == command && p.resource == resource) matching.push_back(p);
    return matching;
}

// Closed clients stay in clients_ with socket -1 so indexes stay stable, which is why only
// non-negative sockets are counted.
int FakeKestrelServer::OpenConnections() const {
    std::lock_guard lock(mutex_);
    int open = 0;
    for (const Client& client : clients_) open += client.socket >= 0;
    return open;
}

// Walks from the newest client backwards and sends to the first one still open; with none open,
// nothing is sent.
void FakeKestrelServer::Push(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    for (auto it = clients_.rbegin(); it != clients_.rend(); ++it) {
        if (it->socket < 0) continue;
        ::send(it->socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        return;
    }
}

// shutdown leaves the descriptor in clients_; the peer sees end of stream, and poll then reports
// it, so ReadFrom reads 0, closes it and marks it -1.
void FakeKestrelServer::DropConnections() {
    std::lock_guard lock(mutex_);
    for (Client& client : clients_) {
        if (client.socket >= 0) ::shutdown(client.socket, SHUT_RDWR);
    }
}

// Lays out the header and sections through the builder, appends a content-length section only for
// a non-empty body, and puts the body bytes after the built buffer.
std::string FakeKestrelServer::Frame(const std::string& header,
                                     const std::vector<std::pair<std::string, std::string>>& sections,
                                     const std::string& body) {
    CKestrelPackageBuilder builder;
    builder.setHeader(header.c_str(), 1);
    auto add = [&](const std::string& name, std::string value) {
        builder.addSection(name.c_str(), int(name.size()), value.data(), int(value.size()));
    };
    for (const auto& [name, value] : sections) add(name, value);
    if (!body.empty()) add(CKestrelPackageParser::kContentLengthSection, std::to_string(body.size()));
    return std::string(builder.getBuffer(), std::size_t(builder.getDataLen())) + body;
}

void FakeKestrelServer::Run() {
    while (!stop_.load()) {
        // The pollfd list is rebuilt each round so clients accepted in the last round are watched;
        // entry 0 is the listener and entry i stands for clients_[i - 1].
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        {
            std::lock_guard lock(mutex_);
            for (const Client& client : clients_) fds.push_back({client.socket, POLLIN, 0});
        }
        // Timeouts and poll errors just restart the loop.
        if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const int socket = ::accept(listener_, nullptr, nullptr);
            if (socket >= 0) {
                std::lock_guard lock(mutex_);
                // Numbers start at 1 because fetch_add returns the count before the increment.
                clients_.push_back({socket, connections_.fetch_add(1) + 1, {}});
            }
        }
        // Any revents, including hang-up or error, leads to a read, which then gets 0 or -1 and
        // closes that client.
        for (std::size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents) ReadFrom(i - 1);
    }
}

// The socket is copied under the lock and recv runs without it, so test calls are not held up; the
// lock is retaken to update the client.
void FakeKestrelServer::ReadFrom(std::size_t index) {
    char buffer[65536];
    int socket;
    {
        std::lock_guard lock(mutex_);
        socket = clients_[index].socket;
    }
    if (socket < 0) return;
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    std::lock_guard lock(mutex_);
    Client& client = clients_[index];
    // End of stream or an error closes the socket and marks the slot -1 instead of erasing it,
    // keeping later indexes valid.
    if (n <= 0) {
        ::close(client.socket);
        client.socket = -1;
        return;
    }
    client.pending.append(buffer, std::size_t(n));
    for (;;) {
        // Each package is a 4-byte length prefix plus that many bytes; 10 pending bytes with
        // prefix 4 yield one package and leave 2 pending.
        if (client.pending.size() < 4) return;
        const int length = CKestrelPackageParser::parseLengthPrefix(client.pending.data());
        // A non-positive length stops parsing without consuming anything, so those bytes stay
        // pending.
        if (length <= 0 || client.pending.size() < std::size_t(4 + length)) return;
        std::string bytes = client.pending.substr(4, std::size_t(length));
        client.pending.erase(0, std::size_t(4 + length));
        CKestrelPackageParser parser;
        // A package the parser rejects is already erased from pending, so it is dropped and the
        // loop moves on.
        if (!parser.parse(bytes.data(), length)) continue;
        Package package;
        package.connection = client.number;
        char* text = nullptr;
        int textLength = 0;
        parser.getCommand(&text, textLength);
        package.command.assign(text ? text : "", std::size_t(text ? textLength : 0));
        text = nullptr;
        parser.getResourceName(&text, textLength);
        package.resource.assign(text ? text : "", std::size_t(text ? textLength : 0));
        for (int i = 0; i < parser.getSectionCount(); ++i) {
            char* name = nullptr;
            char* value = nullptr;
            int nameLength = 0, valueLength = 0;
            parser.getSectionAt(i, &name, nameLength, &value, valueLength);
            package.sections.emplace_back(std::string(name, std::size_t(nameLength)),
                                          std::string(value ? value : "", std::size_t(value ? valueLength : 0)));
        }
        // The package is recorded before the responder runs, so a test sees it even when no reply
        // is sent.
        received_.push_back(package);
        const std::string reply = responder_ ? responder_(package) : std::string();
        // The reply goes back on the connection the package arrived on.
        if (!reply.empty()) ::send(client.socket, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
}

}  // namespace vm::test
