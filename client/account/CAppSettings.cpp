/*
 * Keeps one process-wide settings record, stored whole as a binary registry value, and the alarm
 * switch, stored in an INI file in the program folder. Load fills the record and falls back to
 * ApplyDefaults when no recording folder is set; Save writes it back.
 */
#include "client/account/CAppSettings.h"

#include "client/platform/CCodePage.h"
#include "client/platform/CProfileIni.h"
#include "client/platform/CProgramFolder.h"
#include "client/platform/CRegisterAX.h"

#include <cstring>

namespace vm {

namespace {
constexpr const char* kIniFile = "CameraClient.ini";
constexpr const char* kIniSection = "Other";
constexpr const char* kIniKey = "ShowAlarm";

template <std::size_t N>
void SetField(char (&field)[N], const std::string& ansi) {
    CCodePage::CopyToField(field, N, ansi, false);
}
}  // namespace

// A function-local static, built on first use with thread-safe initialisation.
CAppSettings& CAppSettings::Instance() {
    static CAppSettings settings;
    return settings;
}

void CAppSettings::ApplyDefaults(SettingsRecord& record) {
    record.checkNewVersions = 1;
    record.segmentMinutes = 60;
    record.remoteMainStream = 0;
    record.localMainStream = 1;
    // The default recording folder is ZephyrRecord under the home folder, converted to the ANSI
    // code page that the record holds.
    const auto folder = (CProgramFolder::Home() / "ZephyrRecord").string();
    SetField(record.recordFolder, CCodePage::Utf8ToAnsi(folder));
    SetField(record.countryCode, "0086");
    SetField(record.areaCode, "0755");
}

void CAppSettings::Load() {
    record_ = SettingsRecord{};
    CRegisterAX key(kRegistryKey);
    key.ReadBinary(kRegistryValue, &record_, sizeof record_);
    if (record_.recordFolder[0] == '\0') ApplyDefaults(record_);
}

bool CAppSettings::Save() const {
    CRegisterAX key(kRegistryKey);
    return key.Write(kRegistryValue, CRegisterAX::REG_BINARY, &record_, sizeof record_);
}

void CAppSettings::LoadShowAlarm() {
    // A missing key reads as 0, and any non-zero value turns the switch on.
    showAlarm_ = CProfileIni::GetInt(CProgramFolder::File(kIniFile), kIniSection, kIniKey, 0) != 0;
}

bool CAppSettings::SaveShowAlarm() const {
    return CProfileIni::WriteString(CProgramFolder::File(kIniFile), kIniSection, kIniKey,
                                    showAlarm_ ? "1" : "0");
}

std::filesystem::path CAppSettings::RecordFolder() const {
    // The field is read up to its size, then converted from ANSI to UTF-8 for the path.
    const auto ansi = CCodePage::FromField(record_.recordFolder, sizeof record_.recordFolder);
    return std::filesystem::path(CCodePage::AnsiToUtf8(ansi));
}

}  // namespace vm
