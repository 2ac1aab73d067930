#pragma once
// The settings record of the process and the alarm pop-up switch: loaded once at start, changed by
// the settings dialog, saved again at exit.
#include "client/account/SettingsRecord.h"

#include <filesystem>

namespace vm {

class CAppSettings {
public:
    static constexpr const char* kRegistryKey = "SOFTWARE\\TAMVIEWExpert";
    static constexpr const char* kRegistryValue = "TAMVIEWExpert";

    static CAppSettings& Instance();

    SettingsRecord& Record() { return record_; }
    const SettingsRecord& Record() const { return record_; }

    // Reads the registry value (never beyond the record's size) into a zeroed record; when the
    // recording folder is empty - the first run, or the user cleared it - applies the defaults.
    void Load();
    // Writes the record whole. False when the registry could not be written.
    bool Save() const;

    // "ShowAlarm" in section "Other" of CameraClient.ini; default off.
    bool ShowAlarm() const { return showAlarm_; }
    void SetShowAlarm(bool on) { showAlarm_ = on; }
    void LoadShowAlarm();
    bool SaveShowAlarm() const;

    // The recording folder as a file-system path (the record holds it in the ANSI code page).
    std::filesystem::path RecordFolder() const;

    static void ApplyDefaults(SettingsRecord& record);

private:
    SettingsRecord record_{};
    bool showAlarm_ = false;
};

}  // namespace vm
