#pragma once
// The one thread of the process on which every Qt Multimedia object (QMediaDevices queries,
// QAudioSink, QAudioSource and their feeding timers) lives. Those objects need a thread with an
// event loop, which the player's polling threads do not have, and the audio back end keeps
// affinity to the thread that first used it, so that thread lives as long as the application
// object: it starts on first use and is stopped by the application object's teardown.
//
// Without an application object there is no device thread: Run then fails, which the audio
// classes treat like a machine without audio devices.
#include <functional>

namespace vm {

class CAudioDeviceThread {
public:
    // Runs `work` on the device thread and waits until it has run. On the device thread itself
    // it runs directly. False (work not run) when there is no application object or it is ending.
    static bool Run(const std::function<void()>& work);
};

}  // namespace vm
