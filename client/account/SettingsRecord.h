#pragma once
// The process-wide application settings, stored whole as one binary registry value.
// Texts are 8-bit in the ANSI code page.
#include <cstddef>
#include <cstdint>

namespace vm {

struct SettingsRecord {
    std::int32_t checkNewVersions;      // check for new versions automatically
    std::int32_t segmentMinutes;        // recording segment length
    std::int32_t remoteMainStream;      // prefer the main stream for remote devices
    std::int32_t localMainStream;       // main stream for local devices
    std::int32_t alarmFlashing;
    std::int32_t startWithSystem;
    std::int32_t autoLogin;
    std::int32_t autoConnect;
    std::int32_t reserved32;
    std::int32_t localIFrameOnly;       // local devices play I-frames only
    std::int32_t showPublicVideo;       // cleared at every start of the main window
    std::uint8_t reserved44[28];
    char recordFolder[512];
    char countryCode[64];
    char areaCode[64];
    std::uint8_t reserved712[1056];
};

static_assert(sizeof(SettingsRecord) == 1768);
static_assert(offsetof(SettingsRecord, checkNewVersions) == 0);
static_assert(offsetof(SettingsRecord, segmentMinutes) == 4);
static_assert(offsetof(SettingsRecord, remoteMainStream) == 8);
static_assert(offsetof(SettingsRecord, localMainStream) == 12);
static_assert(offsetof(SettingsRecord, alarmFlashing) == 16);
static_assert(offsetof(SettingsRecord, startWithSystem) == 20);
static_assert(offsetof(SettingsRecord, autoLogin) == 24);
static_assert(offsetof(SettingsRecord, autoConnect) == 28);
static_assert(offsetof(SettingsRecord, reserved32) == 32);
static_assert(offsetof(SettingsRecord, localIFrameOnly) == 36);
static_assert(offsetof(SettingsRecord, showPublicVideo) == 40);
static_assert(offsetof(SettingsRecord, reserved44) == 44);
static_assert(offsetof(SettingsRecord, recordFolder) == 72);
static_assert(offsetof(SettingsRecord, countryCode) == 584);
static_assert(offsetof(SettingsRecord, areaCode) == 648);
static_assert(offsetof(SettingsRecord, reserved712) == 712);

}  // namespace vm
