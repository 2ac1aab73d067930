/*
 * Builds and runs the wall toolbar. The constructor colours the background, creates one
 * CSkinButton for each kButtons entry in table order, and then reads the wall's page status.
 * OnButton handles clicks: it calls the owning CTamsinExpertDlg for the fixed commands and passes
 * any other id to an action registered with SetAction. RefreshStatus must be called again whenever
 * the wall's page count or position changes, because the page buttons and the painted status text
 * are only updated there. Mouse drags and the Enter and Escape keys are passed on to the owner.
 */
#include "client/shell/CDlgDevAllCtrl.h"

#include "client/platform/CWindowRegistry.h"
#include "client/shell/CSkinButton.h"
#include "client/shell/CSkinImage.h"
#include "client/shell/CTamsinExpertDlg.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace vm {

namespace {

// One toolbar button. Its index in kButtons, not its id, decides its x position through ButtonX.
struct ButtonSpec {
    int id;
    const char* image;
    const char* label;    // drawn when the image is missing
    const char* tooltip;
    bool enabled;         // false: its window does not exist yet
};

// Left to right.
constexpr ButtonSpec kButtons[] = {
    {CDlgDevAllCtrl::kLayout, "TBAR-BtnMulPics-01.png", "田", "画面布局", true},
    {CDlgDevAllCtrl::kFirstPage, "TBAR-BtnFPage-01.png", "|<", "首屏", true},
    {CDlgDevAllCtrl::kPreviousPage, "TBAR-BtnPPage-01.png", "<", "上一屏", true},
    {CDlgDevAllCtrl::kNextPage, "TBAR-BtnNPage-01.png", ">", "下一屏", true},
    {CDlgDevAllCtrl::kLastPage, "TBAR-BtnLPage-01.png", ">|", "末屏", true},
    {CDlgDevAllCtrl::kFullScreen, "TBAR-BtnFullScreen-01.png", "全", "全屏", true},
    {CDlgDevAllCtrl::kConnectAll, "TBAR-BtnCnntAll-01.png", "连", "全部连接", true},
    {CDlgDevAllCtrl::kDisconnectAll, "TBAR-BtnDisCnntAll-01.png", "断", "全部断开", true},
    {CDlgDevAllCtrl::kRecordAll, "TBAR-BtnRecAll-01.png", "录", "全部录像", true},
    {CDlgDevAllCtrl::kCaptureAll, "TBAR-BtnCapAll-01.png", "拍", "全部抓拍", true},
    {CDlgDevAllCtrl::kLoopPlay, "TBAR-BtnLoopPlay-01.png", "轮", "轮播", false},
    {CDlgDevAllCtrl::kReplay, "TBAR-BtnRePlay-01.png", "放", "录像回放", false},
    {CDlgDevAllCtrl::kEMap, "TBAR-BtnEMap-01.png", "图", "电子地图", true},
    {CDlgDevAllCtrl::kDevScan, "TBAR-BtnDevScan-01.png", "搜", "搜索局域网设备", false},
    {CDlgDevAllCtrl::kLogin, "TBAR-BtnLogin-01.png", "登", "登录", false},
    {CDlgDevAllCtrl::kSettings, "TBAR-BtnSetting-01.png", "设", "系统设置", false},
    {CDlgDevAllCtrl::kExit, "TBAR-BtnExit-01.png", "退", "退出", true},
};

// Each separator x falls in one of the extra 20-pixel gaps of ButtonX: 66 lies between button 0
// (ends at 48) and button 1 (starts at 92), 294 lies before button 5 at 320, and 680 lies before
// button 12 at 704.
constexpr int kSeparators[] = {66, 294, 680};
constexpr int kStatusGap = 20;

const QColor kToolbarColour(0, 102, 153);

}  // namespace

CDlgDevAllCtrl::CDlgDevAllCtrl(CTamsinExpertDlg* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kToolbarColour);
    setPalette(palette);
    // Click focus lets the toolbar take the Enter and Escape keys handled in keyPressEvent once it
    // has been clicked.
    setFocusPolicy(Qt::ClickFocus);
    // The buttons must exist before RefreshStatus runs, because it uses the four page buttons it
    // looks up by id.
    CreateButtons();
    RefreshStatus();
}

// Steps of 52, with 20 extra pixels from positions 1, 5 and 12 on: position 0 gives 20, position 5
// gives 20 + 260 + 40 = 320, and the last position, 16, gives 20 + 832 + 60 = 912.
int CDlgDevAllCtrl::ButtonX(int position) {
    int x = 20 + 52 * position;
    if (position >= 1) x += 20;
    if (position >= 5) x += 20;
    if (position >= 12) x += 20;
    return x;
}

void CDlgDevAllCtrl::CreateButtons() {
    int position = 0;
    for (const ButtonSpec& spec : kButtons) {
        auto* button = new CSkinButton(QString::fromUtf8(spec.image), QString::fromUtf8(spec.label), this);
        button->setGeometry(ButtonX(position++), kButtonTop, kButtonSize, kButtonSize);
        button->setToolTip(QString::fromUtf8(spec.tooltip));
        button->setEnabled(spec.enabled);
        const int id = spec.id;
        // The id is copied into the lambda, so each button reports its own id to OnButton.
        connect(button, &QAbstractButton::clicked, this, [this, id] { OnButton(id); });
        buttons_[id] = button;
    }
}

CSkinButton* CDlgDevAllCtrl::Button(int id) const {
    const auto found = buttons_.find(id);
    return found == buttons_.end() ? nullptr : found->second;
}

void CDlgDevAllCtrl::SetAction(int id, std::function<void()> action) {
    CSkinButton* button = Button(id);
    if (!button) return;
    // An empty function disables the button but is still stored; OnButton skips empty functions.
    button->setEnabled(static_cast<bool>(action));
    actions_[id] = std::move(action);
}

void CDlgDevAllCtrl::RefreshStatus() {
    const CWallLayout& wall = CWallLayout::Instance();
    status_ = wall.StatusText();
    // With one page or none, all four page buttons are disabled; their tooltips still get the
    // status text appended.
    const bool paging = wall.PageCount() > 1;
    const std::pair<int, const char*> pageButtons[] = {
        {kFirstPage, "首屏"}, {kPreviousPage, "上一屏"}, {kNextPage, "下一屏"}, {kLastPage, "末屏"}};
    for (const auto& [id, tip] : pageButtons) {
        CSkinButton* button = Button(id);
        button->setEnabled(paging);
        button->setToolTip(QString::fromUtf8(tip) + status_);
    }
    update();
}

void CDlgDevAllCtrl::OnButton(int id) {
    switch (id) {
    case kLayout: ShowLayoutMenu(); return;
    case kFirstPage: owner_->TurnPage(CWallLayout::kFirstPage); return;
    case kPreviousPage: owner_->TurnPage(CWallLayout::kPreviousPage); return;
    case kNextPage: owner_->TurnPage(CWallLayout::kNextPage); return;
    case kLastPage: owner_->TurnPage(CWallLayout::kLastPage); return;
    case kFullScreen: owner_->FullScreenKeepingGrid(); return;
    case kConnectAll: owner_->ConnectAll(); return;
    case kDisconnectAll: owner_->DisconnectAll(true); return;
    case kRecordAll: owner_->RecordAll(); return;
    case kCaptureAll:
        owner_->CaptureAll();
        CTamsinExpertDlg::PlayShutterSound();
        return;
    case kEMap: return;  // the electronic map has no action
    // Exit is posted to the owner's handle as its cancel command rather than called directly.
    case kExit: CWindowRegistry::PostMessage(owner_->Handle(), WM_COMMAND, CTamsinExpertDlg::kCmdCancel, 0); return;
    default: break;
    }
    // Ids without a fixed case above (loop play, replay, device scan, login and settings) run
    // their SetAction function, if one is set and non-empty.
    const auto action = actions_.find(id);
    if (action != actions_.end() && action->second) action->second();
}

void CDlgDevAllCtrl::ShowLayoutMenu() {
    QMenu menu(this);
    // The group is owned by the menu, so it is deleted with it; exclusive mode keeps a single
    // check mark.
    auto* group = new QActionGroup(&menu);
    group->setExclusive(true);
    const int current = CWallLayout::Instance().GridSize();
    for (int n = 1; n <= 12; ++n) {
        QAction* item = menu.addAction(QString::asprintf("显示 %2d  X %2d 个画面", n, n));
        item->setCheckable(true);
        item->setChecked(n == current);
        // Item n asks for an n x n grid and carries command kCmdLayoutFirst - 1 + n, so 1 x 1
        // sends kCmdLayoutFirst and 4 x 4 sends kCmdLayoutFirst + 3. The item equal to the current
        // grid size starts checked.
        item->setData(CTamsinExpertDlg::kCmdLayoutFirst - 1 + n);
        group->addAction(item);
    }
    CSkinButton* button = Button(kLayout);
    // The menu opens modally just under the layout button; dismissing it returns null, and then no
    // command is sent.
    QAction* chosen = menu.exec(button->mapToGlobal(QPoint(0, button->height())));
    if (chosen) owner_->OnCommand(chosen->data().toInt(), 0);
}

void CDlgDevAllCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kToolbarColour);
    const QImage separator = CSkinImage::Load(QStringLiteral("Titile-Spr.png"));
    for (int x : kSeparators) {
        // If the separator image cannot be loaded, a light blue line from y 12 down to 12 pixels
        // above the bottom takes its place; otherwise the image is centred vertically at each x.
        if (separator.isNull()) {
            painter.setPen(QColor(60, 150, 200));
            painter.drawLine(x, 12, x, height() - 12);
        } else {
            painter.drawImage(x, (height() - separator.height()) / 2, separator);
        }
    }
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    // The status text starts after the last button: 912 + 28 + 20 = 960. Its width is clamped at
    // zero when the toolbar is narrower than 970.
    const int left = ButtonX(static_cast<int>(std::size(kButtons)) - 1) + kButtonSize + kStatusGap;
    painter.drawText(QRect(left, kButtonTop, qMax(0, width() - left - 10), kButtonSize),
                     Qt::AlignLeft | Qt::AlignVCenter, status_);
}

// Presses, moves and releases on the toolbar's empty area all go to the owner for window dragging.
void CDlgDevAllCtrl::mousePressEvent(QMouseEvent* event) { owner_->HandleDragEvent(event); }
void CDlgDevAllCtrl::mouseMoveEvent(QMouseEvent* event) { owner_->HandleDragEvent(event); }
void CDlgDevAllCtrl::mouseReleaseEvent(QMouseEvent* event) { owner_->HandleDragEvent(event); }

void CDlgDevAllCtrl::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    // Return and Enter both send the owner's OK command and Escape sends its escape command; any
    // other key goes to QWidget.
    case Qt::Key_Enter: owner_->OnCommand(CTamsinExpertDlg::kCmdOk, 0); return;
    case Qt::Key_Escape: owner_->OnCommand(CTamsinExpertDlg::kCmdEscape, 0); return;
    default: QWidget::keyPressEvent(event);
    }
}

}  // namespace vm
