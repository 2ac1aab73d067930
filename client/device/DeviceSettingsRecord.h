#pragma once
// How the settings dialog and the local-network list hold one camera (2196 bytes): the main block,
// a second block that a mobile-network camera reports on the local network, and the address by
// which the client reached the camera (filled by discovery, never part of a datagram).
#include "client/device/DeviceParamBlock.h"
#include "client/device/MobileNetBlock.h"

#include <cstddef>
#include <cstdint>

namespace vm {

#pragma pack(push, 1)
struct DeviceSettingsRecord {
    DeviceParamBlock main;
    // Same framing as the main block: command 88 when present, its name at record offset 1092, and
    // the mobile-network fields at record offset 1440 (kMobileOffsetInSecond within this block).
    DeviceParamBlock second;
    char reachedAddress[16];
    std::int32_t reachedOverWifi;

    static constexpr std::size_t kMobileOffsetInSecond = 352;
};
#pragma pack(pop)

static_assert(sizeof(DeviceSettingsRecord) == 2196);
static_assert(offsetof(DeviceSettingsRecord, main) == 0);
static_assert(offsetof(DeviceSettingsRecord, second) == 1088);
static_assert(offsetof(DeviceSettingsRecord, second) + offsetof(DeviceParamBlock, commandName) == 1092);
static_assert(offsetof(DeviceSettingsRecord, second) + DeviceSettingsRecord::kMobileOffsetInSecond == 1440);
static_assert(DeviceSettingsRecord::kMobileOffsetInSecond + sizeof(MobileNetBlock) <= sizeof(DeviceParamBlock));
static_assert(offsetof(DeviceSettingsRecord, reachedAddress) == 2176);
static_assert(offsetof(DeviceSettingsRecord, reachedOverWifi) == 2192);

}  // namespace vm
