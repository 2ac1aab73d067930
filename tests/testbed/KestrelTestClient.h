#pragma once
// A minimal account-service client for testing kestrel-server through real sockets: sends framed
// packages built with the protocol library, reads reply packages with their XML bodies, and runs
// one-shot registration requests.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vm::test {

using KestrelSections = std::vector<std::pair<std::string, std::string>>;

struct KestrelPackage {
    int status = -1;
    std::string command, resource, description;
    KestrelSections sections;  // in order, repeated names kept
    std::string body;          // the announced body, empty when none

    // The first section called `name`; empty when absent.
    std::string Section(const std::string& name) const;
    bool Has(const std::string& name) const;
};

class KestrelTestClient {
public:
    KestrelTestClient() = default;
    ~KestrelTestClient();
    KestrelTestClient(const KestrelTestClient&) = delete;
    KestrelTestClient& operator=(const KestrelTestClient&) = delete;

    bool Connect(std::uint16_t port);
    void Close();

    bool Send(const std::string& header, const KestrelSections& sections = {});
    bool SendRaw(const std::string& bytes);
    // The next package (and its body); nothing when none arrived within `timeout` or the stream broke.
    std::optional<KestrelPackage> Read(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True when the server closes the connection within `timeout` (packages arriving first are skipped).
    bool ClosedWithin(std::chrono::milliseconds timeout);

    // Logs in; the reply, or nothing.
    std::optional<KestrelPackage> Login(const std::string& user, const std::string& password);

    // One request on its own connection, as the registration server takes them.
    static std::optional<KestrelPackage> Request(std::uint16_t port, const std::string& header,
                                                 const KestrelSections& sections);

private:
    bool ReadExact(char* data, std::size_t size, std::chrono::steady_clock::time_point deadline);

    int socket_ = -1;
};

}  // namespace vm::test
