#pragma once
// One device or device group: the in-memory record and, byte for byte, the record image of the
// local store file. Every offset below is part of the file format.
#include <cstddef>
#include <cstdint>

namespace vm {

// nameCoding value meaning `name` holds UTF-8 (any other value: the ANSI code page).
constexpr std::int32_t kNameCodingUtf8 = 10;
// status value of a device that is online.
constexpr std::int32_t kStatusOnline = 2;

struct DeviceInfo {
    std::int32_t deviceType;     // the service's "type"; 0 for entries entered by hand
    std::int32_t inView;         // non-zero while a pane shows the device
    std::int32_t status;         // 2 online; 0 and 1 not online
    std::int32_t nameCoding;     // kNameCodingUtf8 or ANSI
    std::uint8_t reserved16[4];
    std::int32_t removed;        // 1: group removed together with its parent group
    std::int32_t isGroup;
    std::int32_t isLocal;        // 1: belongs to the local list
    std::int32_t groupId;        // a group's identifier (local groups from 100)
    std::int32_t parentId;       // enclosing group; 0 = top level
    std::uint32_t treeItem;      // run-time handle of the tree item; meaningless after a load
    std::uint8_t reserved44[12];
    char softwareVersion[32];
    char hardwareVersion[32];
    char deviceId[128];          // compared case-insensitively
    char name[128];              // encoding per nameCoding
    char tips[1024];             // ANSI
    char address[1024];          // "ssp://h:p", "ddns://h:p", "tutkid://id", separated by ";"
    char host[64];               // host as typed for a local device
    char userName[128];
    char password[128];
};

static_assert(sizeof(DeviceInfo) == 2744);
static_assert(offsetof(DeviceInfo, deviceType) == 0);
static_assert(offsetof(DeviceInfo, inView) == 4);
static_assert(offsetof(DeviceInfo, status) == 8);
static_assert(offsetof(DeviceInfo, nameCoding) == 12);
static_assert(offsetof(DeviceInfo, reserved16) == 16);
static_assert(offsetof(DeviceInfo, removed) == 20);
static_assert(offsetof(DeviceInfo, isGroup) == 24);
static_assert(offsetof(DeviceInfo, isLocal) == 28);
static_assert(offsetof(DeviceInfo, groupId) == 32);
static_assert(offsetof(DeviceInfo, parentId) == 36);
static_assert(offsetof(DeviceInfo, treeItem) == 40);
static_assert(offsetof(DeviceInfo, reserved44) == 44);
static_assert(offsetof(DeviceInfo, softwareVersion) == 56);
static_assert(offsetof(DeviceInfo, hardwareVersion) == 88);
static_assert(offsetof(DeviceInfo, deviceId) == 120);
static_assert(offsetof(DeviceInfo, name) == 248);
static_assert(offsetof(DeviceInfo, tips) == 376);
static_assert(offsetof(DeviceInfo, address) == 1400);
static_assert(offsetof(DeviceInfo, host) == 2424);
static_assert(offsetof(DeviceInfo, userName) == 2488);
static_assert(offsetof(DeviceInfo, password) == 2616);

}  // namespace vm
