#pragma once
// One video pane of the wall. The main window creates 256 of them once; a pane shows at most one
// device through its own live session (CKestrelPlayer), made anew for every connection.
//
// The session draws into the pane: it composes the pane picture on its video thread and hands it
// over through CPictureMailbox; the pane takes it when the "picture ready" message arrives and only
// draws that image. The session tells the pane its connection state by WM_COMMAND 0x4000 posted to
// the pane's window handle. Opening runs the session's Open on a short-lived worker thread, so
// the user-interface thread never waits for a camera.
//
// Idle look (not occupied, or not connected): grey frame bands and "FrameBK.bmp" stretched inside;
// "正在连接，请稍候 ......" while connecting; "VClose.bmp" in the close box while hovered. The frame
// is red for the selected pane, white otherwise.
#include "client/account/DeviceInfo.h"
#include "client/platform/WindowTypes.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

class QTimer;

namespace vm {

class CKestrelPlayer;
class CTamsinExpertDlg;

class CDlgVedioShow : public QWidget {
    Q_OBJECT
public:
    // Commands of the pane's context menu (WM_COMMAND ids).
    static constexpr int kCmdToggleRecording = 12289;  // "开始录像" / "停止录像"
    static constexpr int kCmdSnapshot = 12290;         // "抓拍"
    static constexpr int kCmdDisconnect = 0x3000;      // "断开"
    static constexpr int kConnectionNotice = 0x4000;   // from the session: lParam 1/0
    static constexpr int kArmingQueryCode = 100;       // sent by pane timer 1
    static constexpr int kIdleQueryMs = 5000;          // pane timer 1 from creation
    static constexpr int kMovedQueryMs = 10000;        // pane timer 1 after mouse movement

    CDlgVedioShow(int index, CTamsinExpertDlg* owner, QWidget* parent);
    ~CDlgVedioShow() override;  // stops and deletes the session

    int Index() const { return index_; }
    void SetIndex(int index) { index_ = index; }
    bool IsConnected() const { return connected_; }
    bool IsOccupied() const { return occupied_; }
    CKestrelPlayer* Session() const { return session_.get(); }
    DeviceInfo* Device() const { return device_; }
    std::uint32_t OpenedTick() const { return openedTick_; }
    std::time_t OpenedTime() const { return openedTime_; }
    WindowHandle Handle() const { return handle_; }
    bool IsSelected() const { return selected_; }
    // True once a picture of the current session has been drawn.
    bool HasPicture() const { return hasPicture_; }
    // The close box: 18 x 16 pixels, 6 pixels in from the right, 7 from the top.
    QRect CloseBox() const;

    // --- used by the main window (OpenInPane / ClosePane / SelectPane) ---
    // Deletes a previous session, makes a new one for `device`, marks the device in view and the
    // pane connected, and starts the opener thread. `iFrameOnly` applies to local devices.
    void StartSession(DeviceInfo* device, bool iFrameOnly);
    // Clears the device's in-view flag, stops and deletes the session, clears the flags.
    void StopSession();
    void SetOccupied(bool on) { occupied_ = on; }
    void SetSelected(bool on);
    // Pane timer 2 (lite mode): close the pane after `seconds` of video; 0 stops it.
    void StartLiteTimer(int seconds);

    // Handles a window command as the pane's window procedure would (menu commands, 0x4000).
    LRESULT OnCommand(WPARAM wParam, LPARAM lParam);

signals:
    // The pane's connection flag changed (the session's notice or the opener's result).
    void ConnectionChanged(CDlgVedioShow* pane);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    LRESULT OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam);
    void OnOpenResult(bool started, std::uint64_t generation);
    void TakePicture();
    void ReleaseSession();
    void JoinFinishedOpeners();
    void PaintIdle(QPainter& painter);
    void PaintFrame(QPainter& painter);
    void PushPaneSize();
    void OnArmingTimer();
    void OnLiteTimer();
    void HandleAreaSelect(QPoint releasePoint);
    bool OverCloseBox(QPoint point) const;
    bool OverSessionCloseBox(QPoint point) const;

    CTamsinExpertDlg* owner_;
    int index_;
    WindowHandle handle_ = 0;
    bool connected_ = false;
    bool occupied_ = false;
    bool selected_ = false;
    bool closeHover_ = false;
    bool hasPicture_ = false;
    bool connecting_ = false;  // from StartSession until the opener's result
    std::uint32_t openedTick_ = 0;
    std::time_t openedTime_ = 0;
    std::shared_ptr<CKestrelPlayer> session_;
    DeviceInfo* device_ = nullptr;
    // Each StartSession gets a new number, so a late opener result of an older session is ignored.
    std::uint64_t generation_ = 0;
    QImage picture_;
    QPoint dragStart_;
    bool dragArmed_ = false;
    QRect dragRect_;
    QTimer* armingTimer_ = nullptr;  // pane timer 1
    QTimer* liteTimer_ = nullptr;    // pane timer 2

    struct Opener {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Opener> openers_;
};

}  // namespace vm
