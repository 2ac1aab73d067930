#pragma once
// The registration server: one request per connection ("register_user", "modify_user", "bind",
// "unbind", "modify_device", all with the resource "reg-s"), one reply, then the connection closes.
#include "testbed/kestrel-server/CTcpService.h"

#include <functional>
#include <string>

class CKestrelPackageParser;

namespace vm::kserver {

class CAccountStore;

class CRegisterServer {
public:
    static constexpr int kMaxConnections = 16;
    // Called after a bind or a device change, so the owner's sessions can be told.
    using DeviceChanged = std::function<void(const std::string& hid)>;

    CRegisterServer(CAccountStore& store, DeviceChanged onDeviceChanged);
    ~CRegisterServer();
    CRegisterServer(const CRegisterServer&) = delete;
    CRegisterServer& operator=(const CRegisterServer&) = delete;

    bool Start(int port) { return service_.Start(port); }
    int Port() const { return service_.Port(); }
    void Stop() { service_.Stop(); }

    struct Answer {
        int status = 200;
        std::string description = "OK";
    };
    // Carries out one parsed request.
    Answer Execute(CKestrelPackageParser& request);

private:
    void Serve(int fd, const std::atomic<bool>& stop);

    CAccountStore& store_;
    const DeviceChanged onDeviceChanged_;
    CTcpService service_;  // last: its threads end before the members above go
};

}  // namespace vm::kserver
