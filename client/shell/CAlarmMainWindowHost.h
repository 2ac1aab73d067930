#pragma once
// The alarm pop-up's view of the main window: its worker, "ShowAlarm", its pop-up slide and its
// wall.
#include "client/shell/CAlarmHost.h"

namespace vm {

class CTamsinExpertDlg;

class CAlarmMainWindowHost : public CAlarmHost {
public:
    explicit CAlarmMainWindowHost(CTamsinExpertDlg& main) : main_(main) {}

    CKestrelWorker* Worker() override;
    bool PopupEnabled() override;
    void ShowPopup() override;
    void HidePopup() override;
    void OpenDevice(DeviceInfo& device) override;
    // The record manager window is not part of the client yet; until it is, the alarm's device
    // opens live in a free pane so the user still gets to see it.
    void OpenRecordManager(DeviceInfo& device) override;

private:
    CTamsinExpertDlg& main_;
};

}  // namespace vm
