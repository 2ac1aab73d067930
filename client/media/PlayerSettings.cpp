/*
 * Fills PlayerSettings from section "CameraClient" of CameraClient.ini in the program folder and
 * from the application settings record. It uses 0 and 120 when the keys are absent.
 */
#include "client/media/PlayerSettings.h"

#include "client/account/CAppSettings.h"
#include "client/platform/CProfileIni.h"
#include "client/platform/CProgramFolder.h"

namespace vm {

PlayerSettings PlayerSettings::Load() {
    const auto ini = CProgramFolder::File("CameraClient.ini");
    PlayerSettings settings;
    settings.useLiteVersion = CProfileIni::GetInt(ini, "CameraClient", "UseLiteVersion", 0);
    settings.largeVideoSecond = CProfileIni::GetInt(ini, "CameraClient", "LargeVideoSecond", 120);
    // Any nonzero record value turns on the main stream.
    settings.localMainStream = CAppSettings::Instance().Record().localMainStream != 0;
    return settings;
}

}  // namespace vm
