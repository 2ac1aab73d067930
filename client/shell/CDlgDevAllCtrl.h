#pragma once
// The wall toolbar under the title bar: 17 image buttons (28 x 28 at y 15, x from 20 in steps of
// 52 with 20 more after the 1st, 5th and 12th), separators at x 66, 294 and 680, the page status
// text, the layout menu, and window dragging from its empty area. Background red 0, green 102,
// blue 153. Buttons whose window does not exist yet are disabled.
#include <QString>
#include <QWidget>

#include <functional>
#include <map>

namespace vm {

class CSkinButton;
class CTamsinExpertDlg;

class CDlgDevAllCtrl : public QWidget {
    Q_OBJECT
public:
    enum ButtonId : int {
        kLayout = 1039,
        kFirstPage = 1035,
        kPreviousPage = 1036,
        kNextPage = 1037,
        kLastPage = 1038,
        kFullScreen = 1024,
        kConnectAll = 1047,
        kDisconnectAll = 1019,
        kRecordAll = 1052,
        kCaptureAll = 1014,
        kLoopPlay = 1028,
        kReplay = 1048,
        kEMap = 1067,
        kDevScan = 1065,
        kLogin = 1027,
        kSettings = 1063,
        kExit = 1064,
    };
    static constexpr int kButtonSize = 28;
    static constexpr int kButtonTop = 15;

    CDlgDevAllCtrl(CTamsinExpertDlg* owner, QWidget* parent);

    CSkinButton* Button(int id) const;
    // The x of the button at `position` (0-based, left to right).
    static int ButtonX(int position);
    // Refreshes the page status text and the page buttons (enabled only for more than one page;
    // tooltips "首屏", "上一屏", "下一屏", "末屏" followed by the status text).
    void RefreshStatus();
    QString StatusText() const { return status_; }
    // The action of a button whose window lives elsewhere (settings, loop play); the button is
    // enabled while it has one.
    void SetAction(int id, std::function<void()> action);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateButtons();
    void OnButton(int id);
    void ShowLayoutMenu();

    CTamsinExpertDlg* owner_;
    std::map<int, CSkinButton*> buttons_;
    std::map<int, std::function<void()>> actions_;
    QString status_;
};

}  // namespace vm
