#pragma once
// The cameras found on the local network, one 2196-byte settings record each, in arrival order.
// The local-network listener fills it; the account operations read a camera's stored parameter
// block from it when they tell the camera about a binding. All calls are thread-safe.
#include "client/device/DeviceSettingsRecord.h"

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace vm {

class CLanDeviceList {
public:
    // Replaces the record of the camera with the same serial, or appends a copy.
    void Put(const DeviceSettingsRecord& record);
    // Copies the record of the camera whose serial equals `serial` (ignoring case); false when none.
    bool CopyBySerial(std::string_view serial, DeviceSettingsRecord* out) const;
    void Clear();
    std::size_t Size() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<DeviceSettingsRecord>> records_;
};

}  // namespace vm
