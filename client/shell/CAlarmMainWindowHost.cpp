/*
 * Forwards each CAlarmHost call to the main window or the application settings, keeping no state
 * beyond the window reference.
 */
#include "client/shell/CAlarmMainWindowHost.h"

#include "client/account/CAppSettings.h"
#include "client/shell/CTamsinExpertDlg.h"

namespace vm {

CKestrelWorker* CAlarmMainWindowHost::Worker() { return CTamsinExpertDlg::Worker(); }

bool CAlarmMainWindowHost::PopupEnabled() { return CAppSettings::Instance().ShowAlarm(); }

void CAlarmMainWindowHost::ShowPopup() { main_.ShowAlarmPopup(); }

void CAlarmMainWindowHost::HidePopup() { main_.HideAlarmPopup(); }

void CAlarmMainWindowHost::OpenDevice(DeviceInfo& device) {
    // Nothing opens when PickFreePane returns null.
    if (CDlgVedioShow* pane = main_.PickFreePane()) main_.OpenInPane(pane, &device);
}

// Groups and devices already in view are ignored; any other device opens live in a free pane, as
// OpenDevice does.
void CAlarmMainWindowHost::OpenRecordManager(DeviceInfo& device) {
    if (device.isGroup || device.inView) return;
    OpenDevice(device);
}

}  // namespace vm
