#pragma once
// What the alarm pop-up needs from the main window: the device lists, the "ShowAlarm" switch, the
// pop-up's sliding, and opening a device. CAlarmMainWindowHost provides it over the main window;
// tests provide a fake.
#include "client/account/DeviceInfo.h"

namespace vm {

class CKestrelWorker;

class CAlarmHost {
public:
    virtual ~CAlarmHost() = default;

    // The worker owning the account and local device lists; none while there is no worker.
    virtual CKestrelWorker* Worker() = 0;
    // The alarm pop-up setting ("ShowAlarm").
    virtual bool PopupEnabled() = 0;
    // Position the pop-up at the bottom of the main window, restart the hide timer (300) and
    // slide it up when it is hidden.
    virtual void ShowPopup() = 0;
    // Slide the pop-up down.
    virtual void HidePopup() = 0;
    // Open a device in the wall as the device tree does (PickFreePane, then OpenInPane).
    virtual void OpenDevice(DeviceInfo& device) = 0;
    // Show the recordings of a device (the record manager) for an alarm row's double-click.
    virtual void OpenRecordManager(DeviceInfo& device) = 0;
};

}  // namespace vm
