#pragma once
// The pane control strip: a row of 44 x 28 image buttons floating at the bottom of the
// full-screen pane (the pane shows and places it). It acts on the main window's full-screen pane
// and refreshes its buttons and tooltips every 400 ms while shown. It is a top-level window
// without a frame; its background colour (red 25, green 107, blue 191) is left transparent.
#include "client/shell/CPanelButtons.h"

#include <QWidget>

#include <map>

class QTimer;

namespace vm {

class CButtonST;
class CDlgVedioShow;
class CKestrelPlayer;
class CTamsinExpertDlg;

class CDlgVideoCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 44;
    static constexpr int kButtonHeight = 28;
    static constexpr int kGap = 2;
    static constexpr int kRefreshMs = 400;

    explicit CDlgVideoCtrl(CTamsinExpertDlg* owner);

    CDlgVedioShow* Pane() const;
    void Refresh();
    // The disconnect button: loop-play question, close the pane, hide, leave full screen.
    void Disconnect();
    void Press(int id);
    CButtonST* Button(int id) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnButton(const CPanelButtons::Button& button);
    CKestrelPlayer* Session() const;

    CTamsinExpertDlg* owner_;
    std::map<int, CButtonST*> buttons_;
    QTimer* refreshTimer_ = nullptr;
};

}  // namespace vm
