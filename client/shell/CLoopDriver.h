#pragma once
// Loop play in the main window: owns the loop plan and the main window's timers 51..53 (and the
// step timer that paces a cycle), answers the toolbar's loop button, and starts auto-connect after
// a login. It is a child of the main window, installed once (Install), and reached through Of().
#include "client/account/UserLoginInfo.h"
#include "client/shell/CLoopPlan.h"
#include "client/shell/CLoopWall.h"

#include <QObject>

#include <functional>
#include <map>

class QTimer;

namespace vm {

class CDlgLoopPlaySetting;
class CTamsinExpertDlg;

class CLoopDriver : public QObject, private CLoopWall {
    Q_OBJECT
public:
    // Runs the loop-play dialog; true when it ended with OK. Tests put their own in place.
    using DialogRunner = std::function<bool(CDlgLoopPlaySetting& dialog)>;

    // Creates the driver for `main` (once; a second call returns the first driver) and hooks the
    // toolbar's loop button and the main window's loop-play stopper.
    static CLoopDriver* Install(CTamsinExpertDlg& main);
    static CLoopDriver* Of(CTamsinExpertDlg& main);

    // Auto-connect after a login: when the user's auto-connect flag is set, the user's chosen
    // devices that the worker's lists hold (account devices first, then local ones, each in the
    // device tree's order) become the loop list and loop play starts with the user's values.
    // While loop play already runs, newly listed chosen devices join its list instead and nothing
    // restarts. False when nothing started (flag off, no chosen device found, already running).
    static bool StartAutoConnect(CTamsinExpertDlg& main, const UserLoginInfo& user);
    // The same, when the setting "登陆后自动连接设备" is on, for the current remembered user.
    static bool StartAutoConnectIfEnabled(CTamsinExpertDlg& main);

    CLoopPlan& Plan() { return plan_; }

    // The wall toolbar's loop button: not running - the dialog, then loop play on OK; running -
    // "确定要停止轮播吗？", Yes stops it.
    void OnLoopButton();
    void SetDialogRunner(DialogRunner runner) { dialogRunner_ = std::move(runner); }

    // Forget every loop device (the account list is about to be freed, e.g. at logout).
    void ForgetDevices() { plan_.ClearDevices(); }

private:
    explicit CLoopDriver(CTamsinExpertDlg& main);
    bool AutoConnect(const UserLoginInfo& user);
    bool IsWorkerRecord(const DeviceInfo* device) const;

    // CLoopWall over the main window.
    int GridSize() const override;
    void ArrangeWall(int n) override;
    void EnterWallMode() override;
    void LayOutAndFocus() override;
    void CloseAllPanes() override;
    void OpenInPane(int pane, DeviceInfo* device) override;
    void SelectPane(int pane) override;
    void RecordAll() override;
    void CaptureAll() override;
    void SetLoopActive(bool on) override;
    void StartTimer(int id, int ms) override;
    void StopTimer(int id) override;

    CTamsinExpertDlg& main_;
    CLoopPlan plan_;
    std::map<int, QTimer*> timers_;
    DialogRunner dialogRunner_;
};

}  // namespace vm
