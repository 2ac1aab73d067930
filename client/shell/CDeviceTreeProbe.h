#pragma once
// The reachability probe of the local devices: a thread that wakes every second and, when a pass
// was asked for (Request), tries a TCP connection to each local device's address with a short
// time-out. A connection marks the device online (status 2), a refusal or a time-out offline (0);
// a device without a usable "ssp://" IPv4 address, or a socket that cannot be made, keeps its
// state. After each pass it calls `passDone` (the tree posts itself a message there; the thread
// never touches a widget).
//
// The local list is shared with the user-interface thread: the probe reads it and writes the
// states only while holding `treeLock`, which the tree holds whenever it changes the list, and it
// probes without the lock from a snapshot. Stop wakes a probe in progress and joins within its
// bound.
#include "client/account/CStoreFile.h"
#include "client/platform/CWorkerThread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace vm {

class CDeviceTreeProbe {
public:
    static constexpr std::chrono::milliseconds kPeriod{1000};
    static constexpr std::chrono::milliseconds kConnectTimeout{1000};
    static constexpr std::chrono::milliseconds kStopBound{1400};

    enum class Reach { kOnline, kOffline, kUnknown };

    CDeviceTreeProbe(std::mutex& treeLock, DeviceList& localList, std::function<void()> passDone);
    ~CDeviceTreeProbe();
    CDeviceTreeProbe(const CDeviceTreeProbe&) = delete;
    CDeviceTreeProbe& operator=(const CDeviceTreeProbe&) = delete;

    // Starts the thread when it is not running.
    void Start();
    bool Running() const { return thread_.Running(); }
    // Asks for one pass over the local list.
    void Request() { pending_.store(true); }
    bool Pending() const { return pending_.load(); }
    // Ends the thread within kStopBound; true when it ended.
    bool Stop();

    // One connection attempt to an IPv4 `host`:`port`, given up after `timeout` or as soon as
    // `cancel` becomes true (then kUnknown).
    static Reach ProbeOnce(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                           const std::atomic<bool>* cancel);

    // The online state a device's status field holds; reads and writes of the probe and the tree
    // go through these so that the two threads never race on the word.
    static std::int32_t LoadStatus(const DeviceInfo& device);
    static void StoreStatus(DeviceInfo& device, std::int32_t status);

private:
    void Body(CWorkerThread& self);
    void ProbePass(CWorkerThread& self);

    std::mutex& treeLock_;
    DeviceList& localList_;
    std::function<void()> passDone_;
    std::atomic<bool> pending_{false};
    std::atomic<bool> cancel_{false};
    CWorkerThread thread_;
};

}  // namespace vm
