#pragma once
// The client's only top-level window: a frameless window with its own title bar, the wall toolbar,
// the device tree on the left, the device control panel on the right and the video wall (a fixed
// pool of 256 panes, an N x N page of them visible) in between. It owns the account-service worker
// and the disk guard. Other windows reach it through Instance() and the worker through Worker().
//
// Panels made elsewhere are handed in after construction and then owned by the main window:
//   SetDeviceTree(QWidget*)     left column (until then a plain placeholder panel)
//   SetControlPanel(QWidget*)   right column; it follows SelectedPaneChanged / SelectedPane()
//   SetControlStrip(QWidget*)   the floating strip shown at a pane's bottom in full screen; it acts
//                               on FullScreenPane()
//   SetAlarmPopup(QWidget*)     the alarm history strip sliding up from the bottom edge
// Toolbar actions made elsewhere:
//   SetSettingsRunner(fn)       button 1063: runs the settings dialog, true on OK
//   SetLoopPlayButtonHandler(fn) button 1028
//   SetLoopPlayStopper(fn)      stops the loop timers; StopLoopPlay() calls it and clears the
//                               active state
// A button whose action is not handed in stays disabled (its tooltip still shows).
//
// All operations run on the user-interface thread.
#include "client/shell/CWallLayout.h"
#include "client/platform/WindowTypes.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string_view>

class QLabel;
class QTimer;
class QPropertyAnimation;
class QEventLoop;

namespace vm {

class CDlgDevAllCtrl;
class CDlgVedioShow;
class CDiskGuard;
class CKestrelWorker;
class CSkinButton;
struct DeviceInfo;

class CTamsinExpertDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPaneCount = CWallLayout::kPaneCount;
    static constexpr int kConnectAllLimit = 65;
    static constexpr int kMinWidth = 1024;
    static constexpr int kMinHeight = 640;
    static constexpr int kIFramePanes = 64;  // panes whose sessions take the I-frame-only setting

    // Window command ids (WM_COMMAND wParam) the main window handles.
    enum Command : int {
        kCmdOk = 1,
        kCmdCancel = 2,        // close: exit sequence, or leave full screen
        kCmdEscape = 27,
        kCmdTitleClose = 1022,
        kCmdTitleMinimise = 1030,
        kCmdTitleMaximise = 1027,
        kCmdLayoutFirst = 8211,  // layout menu: 8210 + N
        kCmdLayoutLast = 8222,
    };

    // Options for tools and tests. `showLoginDialog` is the start-up login step (no login dialog
    // exists yet, so it has no effect today).
    struct Options {
        bool startDiskGuard = true;
        bool maximise = true;
        // Pause between the starts of ConnectAll (1,000 ms after the first, 100 ms after each).
        int connectFirstPauseMs = 1000;
        int connectNextPauseMs = 100;
    };

    explicit CTamsinExpertDlg(QWidget* parent = nullptr);
    CTamsinExpertDlg(Options options, QWidget* parent = nullptr);
    ~CTamsinExpertDlg() override;

    // The process-wide pointers, set while the main window exists.
    static CTamsinExpertDlg* Instance();
    static CKestrelWorker* Worker();

    // Shows the window and runs it until the exit sequence ends it; returns the end code
    // (1 when ended by the user or an accepted update).
    int Exec();
    // Ends Exec with `code` (the exit sequence does this after closing every pane).
    void EndDialog(int code);

    WindowHandle Handle() const { return handle_; }
    CWallLayout& Wall() const { return CWallLayout::Instance(); }

    // --- the wall ---
    void ArrangeWall(bool force, int n);
    CDlgVedioShow* PickFreePane();
    void OpenInPane(CDlgVedioShow* pane, DeviceInfo* device);
    void ClosePane(CDlgVedioShow* pane);
    // The close box and the pane menu's "断开": asks to stop loop play while it runs; otherwise
    // ClosePane, CountPanes and back to page 0 with pane 0 selected.
    void ClosePaneFromUser(CDlgVedioShow* pane);
    // Pane timer 2 (lite mode) expired: ClosePane without a question, back to page 0.
    void CloseLiteTimedPane(CDlgVedioShow* pane);
    void SelectPane(CDlgVedioShow* pane, bool on);
    void CountPanes();
    void TurnPage(int kind);
    void ToggleFullScreen();
    // The toolbar's full screen: keeps N, hides the tree and the control panel.
    void FullScreenKeepingGrid();
    void ConnectAll();
    void CloseAllPanes();
    void DisconnectAll(bool ask);
    void RecordAll();
    void CaptureAll();
    void StopPanesOfDevice(std::string_view deviceId);
    void RefreshPaneDevices(const DeviceInfo& edited);
    // The layout menu's choice (8211..8222).
    void ChooseGridFromMenu(int n);
    // The settings dialog ended with OK: "本地设备只播 I 帧" goes to the sessions of panes 0..63.
    void ApplyIFrameSetting();

    CDlgVedioShow* Pane(int index) const;
    CDlgVedioShow* SelectedPane() const { return selectedPane_; }
    CDlgVedioShow* FullScreenPane() const { return fullScreenPane_; }
    void SetFullScreenPane(CDlgVedioShow* pane) { fullScreenPane_ = pane; }
    bool IsFullScreen() const { return fullScreen_; }
    int SavedGridSize() const { return savedGrid_; }
    // Places the title bar, toolbar, side panels and pop-up for the current size and mode.
    void LayoutChildren();

    // --- loop play (driven elsewhere; the wall asks it) ---
    bool IsLoopPlayActive() const { return loopPlayActive_; }
    void SetLoopPlayActive(bool on) { loopPlayActive_ = on; }
    // Stops loop play completely: the stopper (timers 51..53), then the active state.
    void StopLoopPlay();
    // Asks "确定要停止轮播吗？"; Yes stops loop play and returns true.
    bool AskStopLoopPlay();
    void SetLoopPlayStopper(std::function<void()> stopper) { loopPlayStopper_ = std::move(stopper); }
    void SetLoopPlayButtonHandler(std::function<void()> handler);

    // --- panels handed in (owned from then on) ---
    void SetDeviceTree(QWidget* tree);
    void SetControlPanel(QWidget* panel);
    void SetControlStrip(QWidget* strip);
    void SetAlarmPopup(QWidget* popup);
    QWidget* ControlStrip() const { return controlStrip_; }
    QWidget* AlarmPopup() const { return alarmPopup_; }
    void SetSettingsRunner(std::function<bool(QWidget* parent)> runner);

    // Alarm pop-up: position it, restart timer 300 and slide it up when hidden / slide it down.
    void ShowAlarmPopup();
    void HideAlarmPopup();

    void SetAccountText(const QString& text);
    void SetUpdateAccepted(bool on) { updateAccepted_ = on; }
    bool UpdateAccepted() const { return updateAccepted_; }

    // The shutter sound of snapshots (asynchronous; silent without an audio device).
    static void PlayShutterSound();

    // Handles a window command (also reachable as WM_COMMAND through Handle()).
    LRESULT OnCommand(WPARAM wParam, LPARAM lParam);

    CDlgDevAllCtrl* Toolbar() const { return toolbar_; }

    // Window dragging from a press on an empty surface (title bar, toolbar, control panel): pass
    // the surface's press, move and release events; nothing happens while maximised.
    void HandleDragEvent(QMouseEvent* event);

signals:
    // The control panel's pane changed, or the panel should refresh.
    void SelectedPaneChanged(CDlgVedioShow* pane);
    void FullScreenChanged(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateTitleBar();
    void CreatePanes();
    void UpdateRegion();
    void PlacePanes();
    void ReturnToFirstPage();
    void RefreshToolbarStatus();
    void ExitSequence();
    void OnAlarmHideTimer();
    void OnAlarmShowTimer();
    void SlideAlarmPopup(bool up);
    void ShowSideColumns(bool show);
    void Pause(int ms);

    Options options_;
    WindowHandle handle_ = 0;
    std::unique_ptr<CKestrelWorker> worker_;
    std::array<CDlgVedioShow*, kPaneCount> panes_{};
    std::unique_ptr<CDiskGuard> diskGuard_;
    int savedGrid_ = 2;
    bool fullScreen_ = false;
    bool loopPlayActive_ = false;
    CDlgVedioShow* selectedPane_ = nullptr;
    CDlgVedioShow* fullScreenPane_ = nullptr;
    bool updateAccepted_ = false;
    bool ending_ = false;
    std::function<void()> loopPlayStopper_;

    QLabel* titleLabel_ = nullptr;
    QLabel* accountLabel_ = nullptr;
    CSkinButton* minimiseButton_ = nullptr;
    CSkinButton* maximiseButton_ = nullptr;
    CSkinButton* closeButton_ = nullptr;
    CDlgDevAllCtrl* toolbar_ = nullptr;
    QPointer<QWidget> deviceTree_;
    QPointer<QWidget> controlPanel_;
    QPointer<QWidget> controlStrip_;
    QPointer<QWidget> alarmPopup_;
    QPropertyAnimation* alarmSlide_ = nullptr;
    QTimer* startTimer_ = nullptr;      // timer 1
    QTimer* alarmHideTimer_ = nullptr;  // timer 300
    QTimer* alarmShowTimer_ = nullptr;  // timer 301
    QImage titleHeader_, titleMid_, titleBack_;
    QSize maskSize_;  // the size the window's region was made for
    QPoint dragOffset_;
    bool dragging_ = false;
    QEventLoop* loop_ = nullptr;
    int endCode_ = 0;
};

}  // namespace vm
