#pragma once
// The camera's mobile-network (3G/4G) block: 292 bytes of zero-terminated text fields. It travels
// in reply 3305 / command 3306 of the command session; a camera on the local network reports the
// same layout at offset 352 of its second block (settings record offset 1440).
#include <cstddef>

namespace vm {

#pragma pack(push, 1)
struct MobileNetBlock {
    char dialAccount[40];
    char dialPassword[40];
    char apn[108];
    char dialNumber[24];
    char alarmPhone[4][20];
};
#pragma pack(pop)

static_assert(sizeof(MobileNetBlock) == 292);
static_assert(offsetof(MobileNetBlock, dialAccount) == 0);
static_assert(offsetof(MobileNetBlock, dialPassword) == 40);
static_assert(offsetof(MobileNetBlock, apn) == 80);
static_assert(offsetof(MobileNetBlock, dialNumber) == 188);
static_assert(offsetof(MobileNetBlock, alarmPhone) == 212);
static_assert(offsetof(MobileNetBlock, alarmPhone) + 1 * 20 == 232);
static_assert(offsetof(MobileNetBlock, alarmPhone) + 3 * 20 == 272);

}  // namespace vm
