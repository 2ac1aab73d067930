#pragma once
// The parameters of one loop-play run and their place in a user's remembered login: wall mode,
// period (minutes), snapshot interval (seconds), grid size (panes per side), auto snapshot and
// auto record, plus the auto-connect flag and the chosen device identifiers.
#include "client/account/DeviceInfo.h"
#include "client/account/UserLoginInfo.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace vm {

class CLoopSettings {
public:
    static constexpr std::int32_t kMinSpin = 5;   // period and interval spin range
    static constexpr std::int32_t kMaxSpin = 30;
    static constexpr std::int32_t kMinGrid = 3;   // grid sizes the dialog offers
    static constexpr std::int32_t kMaxGrid = 7;

    std::int32_t wallMode = 0;
    std::int32_t period = 5;
    std::int32_t snapshotInterval = 10;
    std::int32_t gridSize = 3;
    std::int32_t autoSnapshot = 0;
    std::int32_t autoRecord = 0;

    // What the dialog shows: the user's stored values (grid 0 -> 2, period 0 -> 5, interval
    // 0 -> 5) when there is a user, the defaults otherwise.
    static CLoopSettings ForDialog(const UserLoginInfo* user);
    // What auto-connect runs with: the user's stored values, grid 0 -> 2, period below 1 -> 1;
    // an interval below 1 becomes 5 so the snapshot timer never spins.
    static CLoopSettings ForAutoConnect(const UserLoginInfo& user);
    // Writes the six values into the user's record.
    void StoreIn(UserLoginInfo& user) const;

    // Milliseconds of one cycle and of one snapshot interval, never overflowing.
    int PeriodMs() const;
    int SnapshotIntervalMs() const;

    // Replaces the user's chosen devices (at most 500; identifiers cut to 31 bytes), zeroes the
    // unused slots and switches auto-connect on. Returns how many were stored.
    static int StoreChosenDevices(UserLoginInfo& user, const std::vector<const DeviceInfo*>& chosen);
    // True when the user's chosen identifiers name `deviceId` (ignoring case; an identifier longer
    // than the slot matches by its stored first 31 bytes).
    static bool UserChose(const UserLoginInfo& user, std::string_view deviceId);
};

}  // namespace vm
