#pragma once
// One client connection to the login server: login, heartbeats, "get" requests answered with XML
// bodies, logout; notifications are pushed into it from other threads (Send). Replies and pushes
// go out whole (package and body) under one send lock, so they never interleave.
#include "testbed/kestrel-server/CAccountStore.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CKestrelPackageBuilder;
class CKestrelPackageParser;

namespace vm::kserver {

class COnlineProber;

class CLoginSession {
public:
    static constexpr int kElementsPerDocument = 50;

    CLoginSession(int fd, CAccountStore& store, COnlineProber& prober, int expireSeconds);

    // Serves the connection until the client leaves, logs out, fails to log in, stays silent for
    // three heartbeat intervals, breaks the framing, or `stop` is set.
    void Run(const std::atomic<bool>& stop);

    // The logged-in user; empty before a successful login.
    std::string User();
    // Sends a complete frame (a notification); false when the connection is gone.
    bool Send(CKestrelPackageBuilder& builder);

private:
    using Sections = std::vector<std::pair<std::string, std::string>>;

    bool Handle(std::string& package);
    bool HandleLogin(CKestrelPackageParser& parser, const std::string& cseq);
    void HandleGet(CKestrelPackageParser& parser, const std::string& resource, const std::string& cseq);
    void SendDirectory(const std::string& cseq, const std::vector<GroupRow>& groups,
                       const std::vector<DeviceRow>& devices, int total);
    void SendStatus(const std::string& cseq, const std::vector<DeviceRow>& devices);
    bool Reply(int status, const char* description, const std::string& cseq, const Sections& sections = {},
               const std::string& body = {});
    Sections VersionSections();

    const int fd_;
    CAccountStore& store_;
    COnlineProber& prober_;
    const int expireSeconds_;
    std::mutex mutex_;  // guards user_ and serialises writes to the socket
    std::string user_;
};

}  // namespace vm::kserver
