/*
 * Keeps one heap-held settings record per camera serial behind one mutex. Put overwrites the
 * record whose serial matches, ignoring case, or else appends a copy; CopyBySerial copies a match
 * out, and Clear and Size act on the whole list under the same lock.
 */
#include "client/account/CLanDeviceList.h"

#include <cstring>
#include <strings.h>

namespace vm {

namespace {

// Compares over the stored serial's length up to its first NUL or the field size, and the lengths
// must be equal, so "ab12" matches "AB12" but not "AB123".
bool SameSerial(const DeviceSettingsRecord& record, std::string_view serial) {
    const std::size_t length = strnlen(record.main.serial, sizeof record.main.serial);
    return length == serial.size() && strncasecmp(record.main.serial, serial.data(), length) == 0;
}

}  // namespace

void CLanDeviceList::Put(const DeviceSettingsRecord& record) {
    // The view points into the caller's record, so it stays valid while that record is copied over
    // an existing one.
    const std::string_view serial(record.main.serial, strnlen(record.main.serial, sizeof record.main.serial));
    std::lock_guard lock(mutex_);
    for (auto& existing : records_) {
        if (SameSerial(*existing, serial)) {
            *existing = record;
            return;
        }
    }
    records_.push_back(std::make_unique<DeviceSettingsRecord>(record));
}

bool CLanDeviceList::CopyBySerial(std::string_view serial, DeviceSettingsRecord* out) const {
    std::lock_guard lock(mutex_);
    for (const auto& record : records_) {
        if (!SameSerial(*record, serial)) continue;
        if (out) *out = *record;
        return true;
    }
    return false;
}

void CLanDeviceList::Clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

std::size_t CLanDeviceList::Size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

}  // namespace vm
