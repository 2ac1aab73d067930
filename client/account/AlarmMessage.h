#pragma once
// One alarm notification from the account service, zero-filled and then filled from the
// notification's sections. The window that receives it owns it.
#include <cstddef>

namespace vm {

struct AlarmMessage {
    char deviceId[128];   // "device-id" section (ANSI)
    char title[128];      // "title" section
    char message[256];    // "message" section (UTF-8)
    char received[48];    // local reception time, "%4d-%02d-%02d %02d:%02d:%02d"
};

static_assert(sizeof(AlarmMessage) == 560);
static_assert(offsetof(AlarmMessage, deviceId) == 0);
static_assert(offsetof(AlarmMessage, title) == 128);
static_assert(offsetof(AlarmMessage, message) == 256);
static_assert(offsetof(AlarmMessage, received) == 512);

}  // namespace vm
