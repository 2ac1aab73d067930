/*
 * Converts between loop settings and the fields of a remembered login, and turns minutes and
 * seconds into timer milliseconds. Chosen device identifiers live in fixed-size character slots
 * written through CCodePage. Matching cuts the queried identifier the same way, so stored and
 * queried values compare alike.
 */
#include "client/shell/CLoopSettings.h"

#include "client/platform/CCodePage.h"

#include <algorithm>
#include <climits>
#include <strings.h>

namespace vm {

namespace {

// Zero means unset in the stored record; negative values pass through unchanged.
std::int32_t OrDefault(std::int32_t value, std::int32_t whenZero) {
    return value == 0 ? whenZero : value;
}

// Multiplies in 64 bits, then clamps to 1..INT_MAX: 30 minutes gives 1,800,000 ms, zero or less
// gives 1 ms, and huge values cap.
int ClampedMs(std::int64_t units, std::int64_t msPerUnit) {
    return static_cast<int>(std::clamp<std::int64_t>(units * msPerUnit, 1, INT_MAX));
}

// Keeps the matching loop within the slots even when the stored count is negative or too large.
int StoredCount(const UserLoginInfo& user) {
    return std::clamp(user.deviceCount, 0, kMaxAutoConnectDevices);
}

}  // namespace

CLoopSettings CLoopSettings::ForDialog(const UserLoginInfo* user) {
    CLoopSettings settings;
    if (!user) return settings;
    settings.wallMode = user->wallMode;
    settings.period = OrDefault(user->period, 5);
    settings.snapshotInterval = OrDefault(user->snapshotInterval, 5);
    settings.gridSize = OrDefault(user->gridSize, 2);
    settings.autoSnapshot = user->autoSnapshot;
    settings.autoRecord = user->autoRecord;
    return settings;
}

CLoopSettings CLoopSettings::ForAutoConnect(const UserLoginInfo& user) {
    CLoopSettings settings;
    settings.wallMode = user.wallMode;
    // A period below 1 becomes 1, so PeriodMs is at least 60,000.
    settings.period = std::max(user.period, 1);
    // Zero or negative becomes 5 here, whereas ForDialog keeps a negative interval.
    settings.snapshotInterval = user.snapshotInterval < 1 ? 5 : user.snapshotInterval;
    settings.gridSize = OrDefault(user.gridSize, 2);
    settings.autoSnapshot = user.autoSnapshot;
    settings.autoRecord = user.autoRecord;
    return settings;
}

void CLoopSettings::StoreIn(UserLoginInfo& user) const {
    user.wallMode = wallMode;
    user.period = period;
    user.snapshotInterval = snapshotInterval;
    user.gridSize = gridSize;
    user.autoSnapshot = autoSnapshot;
    user.autoRecord = autoRecord;
}

int CLoopSettings::PeriodMs() const { return ClampedMs(period, 60'000); }

int CLoopSettings::SnapshotIntervalMs() const { return ClampedMs(snapshotInterval, 1'000); }

int CLoopSettings::StoreChosenDevices(UserLoginInfo& user,
                                      const std::vector<const DeviceInfo*>& chosen) {
    // For example, 600 chosen devices store 500.
    const int count = static_cast<int>(
        std::min<std::size_t>(chosen.size(), kMaxAutoConnectDevices));
    // Every slot is rewritten; unused ones get an empty identifier, so earlier choices do not
    // linger.
    for (int i = 0; i < kMaxAutoConnectDevices; ++i) {
        const std::string id =
            i < count ? CCodePage::FromField(chosen[i]->deviceId, sizeof(chosen[i]->deviceId))
                      : std::string();
        CCodePage::CopyToField(user.deviceIds[i], sizeof(user.deviceIds[i]), id, false);
    }
    user.autoConnect = 1;
    user.deviceCount = count;
    return count;
}

bool CLoopSettings::UserChose(const UserLoginInfo& user, std::string_view deviceId) {
    // Cut the identifier exactly as it was cut when it was stored.
    char slot[sizeof(user.deviceIds[0])];
    CCodePage::CopyToField(slot, sizeof(slot), deviceId, false);
    const std::string cut = CCodePage::FromField(slot, sizeof(slot));
    // An identifier that cuts to nothing never matches, so empty slots cannot produce a match.
    if (cut.empty()) return false;
    for (int i = 0; i < StoredCount(user); ++i) {
        const std::string stored = CCodePage::FromField(user.deviceIds[i], sizeof(user.deviceIds[i]));
        // Equal length plus a case-insensitive byte compare means one identifier can never match
        // as a prefix of another.
        if (stored.size() == cut.size() &&
            ::strncasecmp(stored.data(), cut.data(), cut.size()) == 0)
            return true;
    }
    return false;
}

}  // namespace vm
