#pragma once
// One remembered user: credentials, auto-login, and the auto-connect and loop-play settings.
// Stored whole as one registry value.
#include <cstddef>
#include <cstdint>

namespace vm {

constexpr int kMaxAutoConnectDevices = 500;

struct UserLoginInfo {
    std::int32_t autoLogin;          // log in automatically at start-up
    char userName[32];               // account user name (ANSI)
    char password[60];               // empty unless the password is remembered (ANSI)
    std::int32_t wallMode;           // auto-connect and loop-play settings of this user
    std::int32_t period;
    std::int32_t snapshotInterval;
    std::int32_t gridSize;
    std::int32_t autoSnapshot;
    std::int32_t autoRecord;
    std::uint8_t reserved120[4];
    std::int32_t autoConnect;        // connect the chosen devices after login
    std::int32_t deviceCount;        // entries used in deviceIds
    char deviceIds[kMaxAutoConnectDevices][32];
};

static_assert(sizeof(UserLoginInfo) == 16132);
static_assert(offsetof(UserLoginInfo, autoLogin) == 0);
static_assert(offsetof(UserLoginInfo, userName) == 4);
static_assert(offsetof(UserLoginInfo, password) == 36);
static_assert(offsetof(UserLoginInfo, wallMode) == 96);
static_assert(offsetof(UserLoginInfo, period) == 100);
static_assert(offsetof(UserLoginInfo, snapshotInterval) == 104);
static_assert(offsetof(UserLoginInfo, gridSize) == 108);
static_assert(offsetof(UserLoginInfo, autoSnapshot) == 112);
static_assert(offsetof(UserLoginInfo, autoRecord) == 116);
static_assert(offsetof(UserLoginInfo, reserved120) == 120);
static_assert(offsetof(UserLoginInfo, autoConnect) == 124);
static_assert(offsetof(UserLoginInfo, deviceCount) == 128);
static_assert(offsetof(UserLoginInfo, deviceIds) == 132);

}  // namespace vm
