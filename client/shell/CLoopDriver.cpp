/*
 * Connects the widget-free loop plan to the main window. The driver is a QObject child of the main
 * window, found again by its object name, and it implements the wall interface by forwarding each
 * operation to the main window. Its constructor makes one QTimer per plan timer id, and each
 * QTimer feeds its expiry back into the plan's OnTimer, so the plan's StartTimer and StopTimer
 * calls end up on those QTimers. Both auto-connect and the loop button fill the plan's device list
 * first and then start the plan.
 */
#include "client/shell/CLoopDriver.h"

#include "client/account/CAppSettings.h"
#include "client/account/CKestrelWorker.h"
#include "client/account/CRememberedUsers.h"
#include "client/shell/CDlgLoopPlaySetting.h"
#include "client/shell/CLoopDeviceTree.h"
#include "client/shell/CTamsinExpertDlg.h"

#include <QTimer>

#include <algorithm>

namespace vm {

namespace {

// Object name that Of() searches for among the main window's direct children; the constructor sets
// it.
const char* const kDriverName = "loopDriver";

// Compares addresses through get(), so only that very record counts, not another record with the
// same identifier.
bool Holds(const DeviceList& list, const DeviceInfo* device) {
    return std::any_of(list.begin(), list.end(), [device](const auto& r) { return r.get() == device; });
}

}  // namespace

// With the main window as QObject parent, the driver is deleted along with it; the plan keeps a
// reference to this driver as its wall.
CLoopDriver::CLoopDriver(CTamsinExpertDlg& main) : QObject(&main), main_(main), plan_(*this) {
    setObjectName(kDriverName);
    for (int id : {CLoopPlan::kCycleTimer, CLoopPlan::kRecordTimer, CLoopPlan::kSnapshotTimer,
                   CLoopPlan::kStepTimer}) {
        // Each timer is parented to the driver and is deleted with it; a QTimer repeats until
        // stopped, so the plan stops its one-shot timers itself.
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { plan_.OnTimer(id); });
        timers_[id] = timer;
    }
    // The default runner shows the dialog modally; SetDialogRunner can replace it.
    dialogRunner_ = [](CDlgLoopPlaySetting& dialog) { return dialog.exec() == QDialog::Accepted; };
}

CLoopDriver* CLoopDriver::Install(CTamsinExpertDlg& main) {
    // A repeat Install returns the existing driver without hooking the button and stopper a second
    // time.
    if (CLoopDriver* existing = Of(main)) return existing;
    auto* driver = new CLoopDriver(main);
    main.SetLoopPlayButtonHandler([driver] { driver->OnLoopButton(); });
    main.SetLoopPlayStopper([driver] { driver->plan_.Stop(); });
    return driver;
}

CLoopDriver* CLoopDriver::Of(CTamsinExpertDlg& main) {
    return main.findChild<CLoopDriver*>(kDriverName, Qt::FindDirectChildrenOnly);
}

// Installs on demand, so auto-connect works even when Install was never called.
bool CLoopDriver::StartAutoConnect(CTamsinExpertDlg& main, const UserLoginInfo& user) {
    return Install(main)->AutoConnect(user);
}

bool CLoopDriver::StartAutoConnectIfEnabled(CTamsinExpertDlg& main) {
    const UserLoginInfo* user = CRememberedUsers::Instance().current();
    // Needs both the application-wide setting and a remembered current user; AutoConnect checks
    // the user's own flag again.
    if (!CAppSettings::Instance().Record().autoConnect || !user) return false;
    return StartAutoConnect(main, *user);
}

bool CLoopDriver::AutoConnect(const UserLoginInfo& user) {
    CKestrelWorker* worker = CTamsinExpertDlg::Worker();
    // Without a worker there are no device lists to choose from.
    if (!user.autoConnect || !worker) return false;
    const std::vector<DeviceInfo*> chosen =
        CLoopDeviceTree::ChosenDevices(user, worker->accountList(), worker->localList());
    // While running, chosen devices are appended and AddDevice skips those already listed; the
    // next RunCycle reads the longer list, and false reports that nothing started.
    if (plan_.Active()) {
        for (DeviceInfo* device : chosen) plan_.AddDevice(device);
        return false;
    }
    if (chosen.empty()) return false;  // the directory may not be there yet; a later call retries
    plan_.SetDevices(chosen);
    plan_.StartAutoConnect(user);
    return true;
}

void CLoopDriver::OnLoopButton() {
    // While running, the button only asks about stopping; no dialog is shown.
    if (plan_.Active()) {
        main_.AskStopLoopPlay();
        return;
    }
    CKestrelWorker* worker = CTamsinExpertDlg::Worker();
    if (!worker) return;
    CDlgLoopPlaySetting dialog(CDlgLoopPlaySetting::Mode::kLoopPlay, worker->accountList(),
                               worker->localList(), CRememberedUsers::Instance().current(),
                               plan_.Devices(), &main_);
    // On cancel, the plan and its list stay untouched.
    if (!dialogRunner_(dialog)) return;
    plan_.SetDevices(dialog.ChosenDevices());
    plan_.StartFromToolbar(dialog.Settings());
}

bool CLoopDriver::IsWorkerRecord(const DeviceInfo* device) const {
    CKestrelWorker* worker = CTamsinExpertDlg::Worker();
    // Guards OpenInPane: a listed pointer is opened only while one of the worker's lists still
    // owns that exact record.
    return worker && device && (Holds(worker->accountList(), device) || Holds(worker->localList(), device));
}

int CLoopDriver::GridSize() const { return main_.Wall().GridSize(); }

// Passes true as the force flag, so the grid changes even while loop play runs.
void CLoopDriver::ArrangeWall(int n) { main_.ArrangeWall(true, n); }

void CLoopDriver::EnterWallMode() { main_.FullScreenKeepingGrid(); }

void CLoopDriver::LayOutAndFocus() {
    main_.LayoutChildren();
    main_.setFocus();
}

void CLoopDriver::CloseAllPanes() { main_.CloseAllPanes(); }

void CLoopDriver::OpenInPane(int pane, DeviceInfo* device) {
    CDlgVedioShow* target = main_.Pane(pane);
    // When the pane does not exist or the record is gone, the call is silently skipped and the
    // plan's cycle goes on.
    if (target && IsWorkerRecord(device)) main_.OpenInPane(target, device);
}

void CLoopDriver::SelectPane(int pane) {
    if (CDlgVedioShow* target = main_.Pane(pane)) main_.SelectPane(target, true);
}

void CLoopDriver::RecordAll() { main_.RecordAll(); }

void CLoopDriver::CaptureAll() { main_.CaptureAll(); }

void CLoopDriver::SetLoopActive(bool on) { main_.SetLoopPlayActive(on); }

void CLoopDriver::StartTimer(int id, int ms) {
    // Unknown ids are ignored; QTimer::start restarts a running timer with the new interval.
    if (auto it = timers_.find(id); it != timers_.end()) it->second->start(ms);
}

void CLoopDriver::StopTimer(int id) {
    if (auto it = timers_.find(id); it != timers_.end()) it->second->stop();
}

}  // namespace vm
