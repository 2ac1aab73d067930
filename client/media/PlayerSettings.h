#pragma once
// The settings a live session reads: lite mode and its quality fall-back from section
// "CameraClient" of CameraClient.ini, and the local main-stream choice of the settings record.
// Tests hand the session their own values.
namespace vm {

struct PlayerSettings {
    int useLiteVersion = 0;      // "UseLiteVersion": lite mode when greater than 0
    int largeVideoSecond = 120;  // "LargeVideoSecond": seconds until "Max" quality falls back to low
    bool localMainStream = false;  // local devices get the main stream

    // The values of this process: CameraClient.ini in the program folder and the settings record.
    static PlayerSettings Load();
};

}  // namespace vm
