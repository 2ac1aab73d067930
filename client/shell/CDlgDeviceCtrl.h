#pragma once
// The device control panel on the right of the main window. It acts on one pane (the wall's
// selection, handed in by SetPane) and through it on the pane's live session: control codes,
// snapshot, recording, listening, talk-back, quality, arming; it shows the pane's device and
// connection, and refreshes every second while the wall is not in full screen.
// The device tree's "断开设备(&S)" reaches Disconnect by posting WM_COMMAND 1018 to Handle().
#include "client/platform/WindowTypes.h"
#include "client/shell/CPanelButtons.h"

#include <QWidget>

#include <map>

class QCheckBox;
class QTimer;

namespace vm {

class CButtonST;
class CDlgVedioShow;
class CKestrelPlayer;
class CLabel;
class CTamsinExpertDlg;

class CDlgDeviceCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 219;
    static constexpr int kRefreshMs = 1000;

    explicit CDlgDeviceCtrl(CTamsinExpertDlg* owner, QWidget* parent = nullptr);
    ~CDlgDeviceCtrl() override;

    CDlgVedioShow* Pane() const { return pane_; }
    void SetPane(CDlgVedioShow* pane);
    // Labels, button states and tooltips from the pane (refresh steps 1 to 6).
    void Refresh();
    // The disconnect button: loop-play question, close the pane, back to page 0 with pane 0.
    void Disconnect();
    // Presses button `id` as a click would (ignored while the button is disabled).
    void Press(int id);
    WindowHandle Handle() const { return handle_; }

    CButtonST* Button(int id) const;
    QString DeviceLabelText() const;
    QString NameLabelText() const;
    QString ConnectedAtText() const;
    QString DurationText() const;

    // The quality menu under `anchor` with the item of `qualityLevel` checked; the chosen item's
    // command, 0 when none was chosen. The strip uses it too.
    static int ChooseQuality(int qualityLevel, QWidget* anchor);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void CreateLabels();
    void CreateButtons();
    void OnButton(const CPanelButtons::Button& button);
    CKestrelPlayer* Session() const;
    // The main window's account label for the worker's login state.
    static QString AccountText();

    CTamsinExpertDlg* owner_;
    CDlgVedioShow* pane_ = nullptr;
    WindowHandle handle_ = 0;
    std::map<int, CButtonST*> buttons_;
    CLabel* deviceLabel_ = nullptr;
    CLabel* nameLabel_ = nullptr;
    CLabel* connectedLabel_ = nullptr;
    CLabel* durationLabel_ = nullptr;
    QCheckBox* iFrameOnly_ = nullptr;  // 1098, hidden
    QTimer* refreshTimer_ = nullptr;   // panel timer 1
    QString accountText_;  // last text handed to the main window's account label
    QPoint dragOffset_;
    bool dragging_ = false;
};

}  // namespace vm
