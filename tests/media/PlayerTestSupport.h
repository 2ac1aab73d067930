#pragma once
// Device records, a pane window that records the session's notifications, and a polling wait for
// the live session tests.
#include "client/account/DeviceInfo.h"
#include "client/platform/WindowTypes.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vm::test {

struct DeviceSpec {
    std::string address;
    std::string deviceId = "VMCAM0000001";
    std::string name = "Door";
    std::string user = "admin";
    std::string password = "123456";
    bool isLocal = true;
    int status = 2;  // online
};
DeviceInfo MakeDevice(const DeviceSpec& spec);

// Waits up to `timeout` for `done`, running the Qt event loop meanwhile.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A registered window that keeps the lParam of every WM_COMMAND 0x4000 it receives.
class PaneProbe {
public:
    PaneProbe();
    ~PaneProbe();
    WindowHandle Handle() const { return handle_; }
    std::vector<long> Notices();

private:
    std::unique_ptr<QObject> window_;
    WindowHandle handle_ = 0;
    std::mutex mutex_;
    std::vector<long> notices_;
};

}  // namespace vm::test
