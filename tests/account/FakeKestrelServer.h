#pragma once
// A scripted account server for protocol-level tests of the worker: it listens on a free loopback
// port, records every package it receives (per connection) and answers through a test-supplied
// responder. Frames it sends may be anything, including broken ones. kestrel-server plays the real
// service in the end-to-end tests; this one plays the cases a real server never produces.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vm::test {

class FakeKestrelServer {
public:
    struct Package {
        int connection = 0;  // 1 for the first accepted connection
        std::string command;
        std::string resource;
        std::vector<std::pair<std::string, std::string>> sections;
        std::string Section(const std::string& name) const;
        int Count(const std::string& name) const;
        bool Has(const std::string& name) const { return Count(name) > 0; }
    };
    // What to write back for a package (empty: nothing). Runs on the server's thread with its lock
    // held: it must not call back into the server.
    using Responder = std::function<std::string(const Package&)>;

    FakeKestrelServer() = default;
    ~FakeKestrelServer() { Stop(); }
    FakeKestrelServer(const FakeKestrelServer&) = delete;
    FakeKestrelServer& operator=(const FakeKestrelServer&) = delete;

    bool Start(Responder responder);
    void Stop();
    std::uint16_t port() const { return port_; }

    std::vector<Package> Received() const;
    std::vector<Package> Received(const std::string& command, const std::string& resource) const;
    int Connections() const { return connections_.load(); }
    // Connections the client has not closed yet.
    int OpenConnections() const;
    // Writes raw bytes to the latest connection.
    void Push(const std::string& bytes);
    // Closes every open connection (the listener stays).
    void DropConnections();

    // A complete frame: "<status or command> <text>" header, sections, and an optional body
    // announced by "content-length".
    static std::string Frame(const std::string& header,
                             const std::vector<std::pair<std::string, std::string>>& sections,
                             const std::string& body = {});
    static std::string Ok(const std::vector<std::pair<std::string, std::string>>& sections,
                          const std::string& body = {}) {
        return Frame("200 OK", sections, body);
    }

private:
    void Run();
    void ReadFrom(std::size_t index);

    struct Client {
        int socket = -1;
        int number = 0;
        std::string pending;
    };

    Responder responder_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
    mutable std::mutex mutex_;  // clients_, received_, writes
    std::vector<Client> clients_;
    std::vector<Package> received_;
};

}  // namespace vm::test
