#pragma once
// Decides which devices are online: every period it tries a TCP connection to the "ssp://" (or
// "ddns://") element of each device's address list, all at once with a short time-out. A device
// that accepts is online. Only numeric IPv4 hosts are probed (no name lookups), and only loopback
// ones unless any host is allowed. A change of state is reported to the handler.
#include "testbed/kestrel-server/CAccountStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace vm::kserver {

class COnlineProber {
public:
    using ChangeHandler = std::function<void(const std::string& hid, bool online)>;

    static constexpr int kMaxDevicesPerRound = 256;
    static constexpr int kProbeTimeoutMs = 500;

    COnlineProber(CAccountStore& store, bool anyHost, std::chrono::milliseconds period, ChangeHandler onChange);
    ~COnlineProber();
    COnlineProber(const COnlineProber&) = delete;
    COnlineProber& operator=(const COnlineProber&) = delete;

    void Start();
    void Stop();
    bool IsOnline(const std::string& hid);

    // The host and port a device is probed at; false when its address has none that may be probed.
    static bool ProbeAddress(const std::string& url, bool anyHost, std::string& host, std::uint16_t& port);

private:
    void Loop();
    void Round();
    static std::string Key(const std::string& hid);

    CAccountStore& store_;
    const bool anyHost_;
    const std::chrono::milliseconds period_;
    const ChangeHandler onChange_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::map<std::string, bool> online_;  // by upper-case identifier
    std::thread thread_;
};

}  // namespace vm::kserver
