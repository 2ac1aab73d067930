#pragma once
// The login server: accepts sessions (CLoginSession) and pushes notifications into the sessions
// of a device's owner ("notify alarm", "notify dev-info").
#include "testbed/kestrel-server/CTcpService.h"

#include <mutex>
#include <set>
#include <string>

namespace vm::kserver {

class CAccountStore;
class CLoginSession;
class COnlineProber;

class CLoginServer {
public:
    static constexpr int kMaxSessions = 64;

    CLoginServer(CAccountStore& store, COnlineProber& prober, int expireSeconds);
    ~CLoginServer();
    CLoginServer(const CLoginServer&) = delete;
    CLoginServer& operator=(const CLoginServer&) = delete;

    bool Start(int port) { return service_.Start(port); }
    int Port() const { return service_.Port(); }
    void Stop() { service_.Stop(); }

    // Each returns the number of logged-in sessions of the device's owner that were sent to.
    int PushAlarm(const std::string& hid, const std::string& title, const std::string& message);
    int PushDevInfo(const std::string& hid);
    int LoggedInSessions();

private:
    void Serve(int fd, const std::atomic<bool>& stop);
    int PushToOwner(const std::string& hid, const char* header, const std::string& title, const std::string& message,
                    bool alarm);

    CAccountStore& store_;
    COnlineProber& prober_;
    const int expireSeconds_;
    std::mutex mutex_;
    std::set<CLoginSession*> sessions_;
    CTcpService service_;  // last: its threads end before the members above go
};

}  // namespace vm::kserver
