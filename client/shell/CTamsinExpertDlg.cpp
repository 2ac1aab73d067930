/*
 * Main window widget that draws its own title bar and hosts the toolbar, two side columns and a
 * fixed pool of video panes, of which the shared CWallLayout selects one N x N page to show.
 * Button clicks, keys and posted WM_COMMAND messages all go through OnCommand. Exec runs a private
 * event loop until EndDialog quits it; the close path goes through ExitSequence, which stops every
 * pane first. Before grid or page changes, wall operations recount occupied panes, and several of
 * them are skipped or ask first while loop play is active. Panels handed in later replace the
 * placeholders and are deleted by the destructor, before the worker.
 */
#include "client/shell/CTamsinExpertDlg.h"

#include "client/account/CAppSettings.h"
#include "client/account/CKestrelWorker.h"
#include "client/media/CKestrelPlayer.h"
#include "client/media/PlayerSettings.h"
#include "client/platform/CCodePage.h"
#include "client/platform/CWindowRegistry.h"
#include "client/shell/CDiskGuard.h"
#include "client/shell/CDlgDevAllCtrl.h"
#include "client/shell/CDlgVedioShow.h"
#include "client/shell/CPrompt.h"
#include "client/shell/CShutterSound.h"
#include "client/shell/CSkinButton.h"
#include "client/shell/CSkinImage.h"

#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <strings.h>
#include <vector>

namespace vm {

namespace {

// Used both as the palette's window colour and as the fill in paintEvent, so both stay the same
// colour.
const QColor kBackground(25, 107, 191);
constexpr int kCornerRadius = 10;
constexpr int kStartTimerMs = 100;     // timer 1
constexpr int kAlarmHideMs = 5000;     // timer 300
constexpr int kAlarmWatchMs = 500;     // timer 301
// Duration of both the upward and the downward slide of the alarm pop-up.
constexpr int kAlarmSlideMs = 1500;
constexpr int kAlarmHeight = 248;
constexpr int kAlarmBottomGap = 2;     // the pop-up ends 2 pixels above the client area's bottom
constexpr int kAlarmTriggerBand = 10;  // cursor this near the bottom shows the pop-up

// Set by the constructor and cleared by the destructor; Instance() and Worker() return these, so
// both are null outside the main window's lifetime.
CTamsinExpertDlg* g_mainWindow = nullptr;
CKestrelWorker* g_worker = nullptr;

// Filled frame with a label at the top centre, used as a side column until SetDeviceTree or
// SetControlPanel replaces it; `parent` owns it.
QWidget* MakePlaceholder(QWidget* parent, const QString& text) {
    auto* panel = new QFrame(parent);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, QColor(0, 102, 153));
    palette.setColor(QPalette::WindowText, QColor(234, 234, 234));
    panel->setPalette(palette);
    auto* layout = new QVBoxLayout(panel);
    auto* label = new QLabel(text, panel);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(label);
    return panel;
}

// Converts the record's fixed-size id field, then requires equal length and a case-insensitive
// match. For example, "cam01" against "CAM01" has sizes 5 and 5 and strncasecmp returns 0, so it
// matches; "cam01" against "CAM0" fails the size check.
bool SameDeviceId(const DeviceInfo& record, std::string_view id) {
    const std::string own = CCodePage::FromField(record.deviceId, sizeof record.deviceId);
    return own.size() == id.size() && strncasecmp(own.data(), id.data(), id.size()) == 0;
}

}  // namespace

// Default Options: disk guard started, window maximised, ConnectAll pauses of 1000 and 100 ms.
CTamsinExpertDlg::CTamsinExpertDlg(QWidget* parent) : CTamsinExpertDlg(Options{}, parent) {}

CTamsinExpertDlg::CTamsinExpertDlg(Options options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), options_(options) {
    // The worker and both global pointers are set before any child is built, so code run during
    // construction that calls Instance() or Worker() sees them.
    worker_ = std::make_unique<CKestrelWorker>();
    g_mainWindow = this;
    g_worker = worker_.get();

    setWindowTitle(QStringLiteral("Vistamon"));
    setMinimumSize(kMinWidth, kMinHeight);
    resize(1280, 800);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);
    setFocusPolicy(Qt::StrongFocus);

    // The callback captures `this` and answers only WM_COMMAND, through OnCommand; any other
    // message gets 0. The handle is kept for PostMessage and is unregistered in the destructor.
    handle_ = CWindowRegistry::Register(this, [this](unsigned msg, WPARAM w, LPARAM l) -> LRESULT {
        return msg == WM_COMMAND ? OnCommand(w, l) : 0;
    });

    CreatePanes();
    // The public-video group is never shown.
    CAppSettings::Instance().Record().showPublicVideo = 0;
    CreateTitleBar();
    // The toolbar is built after the panes it controls.
    toolbar_ = new CDlgDevAllCtrl(this, this);
    deviceTree_ = MakePlaceholder(this, QStringLiteral("设备列表"));
    controlPanel_ = MakePlaceholder(this, QStringLiteral("设备控制"));

    // Single-shot: 100 ms after construction, by which time Exec has usually shown or maximised
    // the window, it lays out again and forces a 2 x 2 grid.
    startTimer_ = new QTimer(this);
    startTimer_->setSingleShot(true);
    connect(startTimer_, &QTimer::timeout, this, [this] {
        LayoutChildren();
        ArrangeWall(true, 2);
    });
    alarmHideTimer_ = new QTimer(this);
    connect(alarmHideTimer_, &QTimer::timeout, this, &CTamsinExpertDlg::OnAlarmHideTimer);
    // Repeating poll of the cursor position; the hide timer is started only by ShowAlarmPopup.
    alarmShowTimer_ = new QTimer(this);
    connect(alarmShowTimer_, &QTimer::timeout, this, &CTamsinExpertDlg::OnAlarmShowTimer);
    startTimer_->start(kStartTimerMs);
    alarmShowTimer_->start(kAlarmWatchMs);

    if (options_.startDiskGuard) {
        diskGuard_ = std::make_unique<CDiskGuard>();
        diskGuard_->Start();
    }
    // First placement at the 1280 x 800 size; this also builds the rounded window mask.
    LayoutChildren();
}

CTamsinExpertDlg::~CTamsinExpertDlg() {
    // Panes first: each stops its session while the worker's records still exist.
    for (CDlgVedioShow*& pane : panes_) {
        delete pane;
        pane = nullptr;
    }
    // These pointed into panes deleted just above.
    selectedPane_ = nullptr;
    fullScreenPane_ = nullptr;
    diskGuard_.reset();
    // QPointer::data() is null if the widget was already destroyed elsewhere, and deleting null
    // does nothing.
    delete alarmPopup_.data();
    delete controlStrip_.data();
    delete toolbar_;
    toolbar_ = nullptr;
    delete controlPanel_.data();
    delete deviceTree_.data();
    // The registered callback captures `this`, so it is removed before the worker and the object
    // go.
    CWindowRegistry::Unregister(handle_);
    // The global is cleared before the worker is destroyed, so Worker() returns null while that
    // destruction runs.
    g_worker = nullptr;
    worker_.reset();
    g_mainWindow = nullptr;
}

CTamsinExpertDlg* CTamsinExpertDlg::Instance() { return g_mainWindow; }
CKestrelWorker* CTamsinExpertDlg::Worker() { return g_worker; }

// Each pane gets its fixed index; all start hidden, and PlacePanes shows only the current page's.
void CTamsinExpertDlg::CreatePanes() {
    for (int i = 0; i < kPaneCount; ++i) {
        panes_[i] = new CDlgVedioShow(i, this, this);
        panes_[i]->hide();
    }
}

// Any image that fails to load stays null, and paintEvent then falls back to a gradient or skips
// it.
void CTamsinExpertDlg::CreateTitleBar() {
    titleHeader_ = CSkinImage::Load(QStringLiteral("Title-Header.png"));
    titleMid_ = CSkinImage::Load(QStringLiteral("Title-Mid.png"));
    titleBack_ = CSkinImage::Load(QStringLiteral("TitleBack.png"));

    titleLabel_ = new QLabel(QStringLiteral("Vistamon"), this);
    QFont titleFont = titleLabel_->font();
    titleFont.setPixelSize(16);
    titleLabel_->setFont(titleFont);
    titleLabel_->setStyleSheet(QStringLiteral("color: rgb(255,255,255); background: transparent;"));
    // Transparent to the mouse, so presses on the labels reach the window's own drag handling.
    titleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);

    accountLabel_ = new QLabel(QStringLiteral("无登陆用户"), this);
    QFont accountFont = accountLabel_->font();
    accountFont.setPixelSize(12);
    accountFont.setBold(true);
    accountLabel_->setFont(accountFont);
    accountLabel_->setStyleSheet(QStringLiteral("color: rgb(234,234,234); background: transparent;"));
    accountLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Each click goes through OnCommand with the button's command id, the same path as a posted
    // WM_COMMAND.
    auto makeButton = [this](const char* image, const char* label, const char* tip, int command) {
        auto* button = new CSkinButton(QString::fromUtf8(image), QString::fromUtf8(label), this);
        button->resize(button->sizeHint());
        button->setToolTip(QString::fromUtf8(tip));
        connect(button, &QAbstractButton::clicked, this, [this, command] { OnCommand(command, 0); });
        return button;
    };
    minimiseButton_ = makeButton("Minimize-01.png", "_", "最小化", kCmdTitleMinimise);
    maximiseButton_ = makeButton("Login-Ctrl-01.png", "□", "最大化", kCmdTitleMaximise);
    closeButton_ = makeButton("ExitTamsin-01.png", "X", "关闭", kCmdTitleClose);
}

// ================================================================================ run and exit

int CTamsinExpertDlg::Exec() {
    // With `maximise`, the geometry is set to the screen's available area first, so the normal
    // size that showNormal returns to is full size too.
    if (options_.maximise) {
        if (QScreen* screen = this->screen()) setGeometry(screen->availableGeometry());
        showMaximized();
    } else {
        show();
    }
    activateWindow();
    // If EndDialog already ran, loop_ was still null, so nothing quit; starting the loop would
    // then block, so it is skipped.
    QEventLoop loop;
    loop_ = &loop;
    if (!ending_) loop.exec();
    // The loop is a local and ends with this call, so the pointer must not outlive it.
    loop_ = nullptr;
    return endCode_;
}

// ending_ is set first so the closeEvent that may follow is accepted rather than re-posting
// Cancel.
void CTamsinExpertDlg::EndDialog(int code) {
    ending_ = true;
    endCode_ = code;
    hide();
    if (loop_) loop_->quit();
}

void CTamsinExpertDlg::ExitSequence() {
    // An accepted update skips the question; answering No returns with nothing changed.
    if (!updateAccepted_ && !CPrompt::Ask(this, QStringLiteral("确定要退出 %1 吗？").arg(QStringLiteral("Vistamon"))))
        return;
    hide();
    if (controlPanel_) controlPanel_->hide();
    if (deviceTree_) deviceTree_->hide();
    // Every pane's session is stopped before the loop ends.
    for (CDlgVedioShow* pane : panes_) ClosePane(pane);
    CountPanes();
    // Page and selection go back to page 0 unless loop play owns the wall.
    if (!loopPlayActive_) ReturnToFirstPage();
    EndDialog(1);
}

void CTamsinExpertDlg::closeEvent(QCloseEvent* event) {
    // Set by EndDialog, so a close that follows the exit sequence is accepted.
    if (ending_) {
        event->accept();
        return;
    }
    // A close from outside (window manager) goes through the exit question like the close button.
    event->ignore();
    // Posted rather than called, so the question runs after this event handler has returned.
    CWindowRegistry::PostMessage(handle_, WM_COMMAND, kCmdCancel, 0);
}

LRESULT CTamsinExpertDlg::OnCommand(WPARAM wParam, LPARAM) {
    const int command = static_cast<int>(wParam);
    // Layout menu commands map to a grid size by subtracting 8210: 8213 gives a 3 x 3 grid, and
    // the range 8211..8222 gives 1..12.
    if (command >= kCmdLayoutFirst && command <= kCmdLayoutLast) {
        ChooseGridFromMenu(command - (kCmdLayoutFirst - 1));
        return 1;
    }
    switch (command) {
    case kCmdOk:
    case kCmdCancel:
    case kCmdEscape:
        // Ok, Cancel and Escape all leave full screen first. Outside full screen, only Cancel
        // starts the exit, and Ok and Escape do nothing.
        if (fullScreen_) ToggleFullScreen();
        else if (command == kCmdCancel) ExitSequence();
        return 1;
    // Posts Cancel so the close button takes the same route, with the same question, as a close
    // from the window manager.
    case kCmdTitleClose: CWindowRegistry::PostMessage(handle_, WM_COMMAND, kCmdCancel, 0); return 1;
    case kCmdTitleMinimise: showMinimized(); return 1;
    case kCmdTitleMaximise:
        if (isMaximized()) showNormal();
        else showMaximized();
        return 1;
    // 0 tells the registry callback that the command was not handled.
    default: return 0;
    }
}

void CTamsinExpertDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape: OnCommand(kCmdEscape, 0); return;  // never closes the window
    case Qt::Key_Return:
    // Return and Enter only leave full screen; outside it they do nothing.
    case Qt::Key_Enter: OnCommand(kCmdOk, 0); return;
    default: QWidget::keyPressEvent(event);
    }
}

// ================================================================================ geometry

void CTamsinExpertDlg::LayoutChildren() {
    // In full screen, the title buttons, toolbar and side columns are hidden.
    const int w = width();
    const int h = height();
    const bool normal = !fullScreen_;
    titleLabel_->adjustSize();
    titleLabel_->move(8, 6);
    accountLabel_->adjustSize();
    // Centres the account label on (w - 3) / 2: at a width of 1280 with a 100 px label, x = 638 -
    // 50 = 588.
    accountLabel_->move((w - 3) / 2 - accountLabel_->width() / 2, 6);
    // Buttons sit 117, 79 and 41 px from the right edge, 38 px apart.
    minimiseButton_->move(w - 117, 1);
    maximiseButton_->move(w - 79, 1);
    closeButton_->move(w - 41, 1);
    for (QWidget* button : {static_cast<QWidget*>(minimiseButton_), static_cast<QWidget*>(maximiseButton_),
                            static_cast<QWidget*>(closeButton_)})
        button->setVisible(normal);
    // The side columns start below the title bar and the toolbar.
    const int top = CWallLayout::kTitleHeight + CWallLayout::kToolbarHeight;
    toolbar_->setGeometry(1, CWallLayout::kTitleHeight, w - 2, CWallLayout::kToolbarHeight);
    toolbar_->setVisible(normal);
    if (deviceTree_) {
        // The tree's height runs 2 px past the window's bottom edge.
        deviceTree_->setGeometry(2, top, CWallLayout::kSideWidth - 2, h - top + 2);
        deviceTree_->setVisible(normal);
    }
    if (controlPanel_) {
        // The panel's right edge ends at w - 2, and it stops 5 px short of the bottom.
        controlPanel_->setGeometry(w - CWallLayout::kSideWidth - 1, top, CWallLayout::kSideWidth - 1, h - top - 5);
        controlPanel_->setVisible(normal);
    }
    // Placed only when visible and not mid-slide, so a resize does not fight the running
    // animation.
    if (alarmPopup_ && alarmPopup_->isVisible() && !(alarmSlide_ && alarmSlide_->state() == QAbstractAnimation::Running))
        alarmPopup_->setGeometry(0, h - kAlarmHeight - kAlarmBottomGap, w - 2, kAlarmHeight);
    // Panes last, so the video area uses the mode just applied; then the mask.
    PlacePanes();
    UpdateRegion();
}

void CTamsinExpertDlg::UpdateRegion() {
    // The mask is rebuilt only when the size changed since the last build, so layouts at the same
    // size cost nothing.
    if (size() == maskSize_) return;
    maskSize_ = size();
    const int w = width();
    const int h = height();
    // Two rounded top corners: a round rectangle over the top joined with the plain rectangle
    // below its corners.
    QRegion region(0, kCornerRadius, w, h - kCornerRadius);
    region += QRegion(kCornerRadius, 0, w - 2 * kCornerRadius, kCornerRadius);
    region += QRegion(0, 0, 2 * kCornerRadius, 2 * kCornerRadius, QRegion::Ellipse);
    region += QRegion(w - 2 * kCornerRadius, 0, 2 * kCornerRadius, 2 * kCornerRadius, QRegion::Ellipse);
    // Example at 1280 x 800 with a radius of 10: body (0,10,1280,790), top strip (10,0,1260,10)
    // and two 20 x 20 circles in the top corners. The bottom corners stay square.
    setMask(region);
}

void CTamsinExpertDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutChildren();
}

void CTamsinExpertDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width();
    painter.fillRect(rect(), kBackground);
    const int titleHeight = CWallLayout::kTitleHeight;
    // Without the middle image, a vertical gradient fills the whole title band.
    if (titleMid_.isNull()) {
        QLinearGradient gradient(0, 0, 0, titleHeight);
        gradient.setColorAt(0, QColor(40, 130, 210));
        gradient.setColorAt(1, QColor(10, 80, 150));
        painter.fillRect(0, 0, w, titleHeight, gradient);
    } else {
        // Stretched between x = 318 and 18 px before the right edge: at a width of 1280 it is 944
        // px wide. qMax keeps the width from going negative on narrow windows.
        painter.drawImage(QRect(318, 0, qMax(0, w - 18 - 318), titleHeight), titleMid_);
    }
    if (!titleHeader_.isNull()) painter.drawImage(0, 0, titleHeader_);
    if (!titleBack_.isNull()) painter.drawImage(w - 18, 0, titleBack_);
}

void CTamsinExpertDlg::HandleDragEvent(QMouseEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Only the left button drags, and never while maximised.
        if (event->button() != Qt::LeftButton || isMaximized()) return;
        // The platform move is preferred; the manual drag below runs only when the window handle
        // is missing or the platform refuses.
        if (windowHandle() && windowHandle()->startSystemMove()) return;
        dragging_ = true;
        // Offset from the frame's top-left to the cursor, kept so the window moves with the cursor
        // without jumping.
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        return;
    case QEvent::MouseMove:
        if (dragging_ && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - dragOffset_);
        return;
    // Any release ends a manual drag.
    case QEvent::MouseButtonRelease: dragging_ = false; return;
    default: return;
    }
}

void CTamsinExpertDlg::mousePressEvent(QMouseEvent* event) { HandleDragEvent(event); }
void CTamsinExpertDlg::mouseMoveEvent(QMouseEvent* event) { HandleDragEvent(event); }
void CTamsinExpertDlg::mouseReleaseEvent(QMouseEvent* event) { HandleDragEvent(event); }

// ================================================================================ the wall

CDlgVedioShow* CTamsinExpertDlg::Pane(int index) const {
    // Out-of-range indices give null, which PlacePanes uses to skip cells.
    return index >= 0 && index < kPaneCount ? panes_[index] : nullptr;
}

// Without `force`, it is ignored while loop play runs or when n is unchanged. An n outside
// 1..kMaxGrid is always ignored.
void CTamsinExpertDlg::ArrangeWall(bool force, int n) {
    if (loopPlayActive_ && !force) return;
    if (n < 1 || n > CWallLayout::kMaxGrid) return;
    if (n == Wall().GridSize() && !force) return;
    // All panes are hidden first; PlacePanes then shows only the current page's.
    for (CDlgVedioShow* pane : panes_) pane->hide();
    Wall().SetGridSize(n);
    CountPanes();
    // With a pane selected, the page jumps to the one holding that pane.
    if (selectedPane_) Wall().SetCurrentPage(Wall().PageOfPane(selectedPane_->Index()));
    PlacePanes();
    RefreshToolbarStatus();
}

void CTamsinExpertDlg::PlacePanes() {
    const int n = Wall().GridSize();
    const CWallLayout::Area area = CWallLayout::VideoArea(size(), fullScreen_);
    const int page = Wall().CurrentPage();
    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < n; ++column) {
            // The wall maps each cell of the current page to a pane index; invalid indices give
            // null and the cell is skipped.
            CDlgVedioShow* pane = Pane(Wall().PaneAt(page, row, column));
            if (!pane) continue;
            pane->setGeometry(CWallLayout::CellRect(area, n, row, column));
            pane->show();
            // Raised above the side columns in case they overlap the video area.
            pane->raise();
            pane->update();
            // In full screen, the last pane placed becomes fullScreenPane_; with a 1 x 1 grid that
            // is the only one.
            if (fullScreen_) fullScreenPane_ = pane;
        }
    }
    // Kept above the panes just raised.
    if (alarmPopup_) alarmPopup_->raise();
}

void CTamsinExpertDlg::RefreshToolbarStatus() {
    if (toolbar_) toolbar_->RefreshStatus();
}

void CTamsinExpertDlg::CountPanes() {
    int occupied = 0;
    // Stops at the first null slot, which occurs only while panes are being created or destroyed.
    // Each pane is given its slot index again.
    for (int i = 0; i < kPaneCount && panes_[i]; ++i) {
        panes_[i]->SetIndex(i);
        if (panes_[i]->IsOccupied()) ++occupied;
    }
    Wall().Count(occupied);
}

void CTamsinExpertDlg::TurnPage(int kind) {
    // Counted first so the wall's page data matches current occupancy even when loop play then
    // blocks the turn.
    CountPanes();
    if (loopPlayActive_) return;
    const int page = Wall().PageAfterTurn(kind);
    if (Wall().PageCount() > 1 || page == 0) {
        Wall().SetCurrentPage(page);
        // Selects the page's first pane: with a 3 x 3 grid and nine panes per page, page 2 selects
        // pane 18.
        SelectPane(Pane(Wall().PanesPerPage() * page), true);
        ArrangeWall(true, Wall().GridSize());
    }
}

CDlgVedioShow* CTamsinExpertDlg::PickFreePane() {
    // Picks the lowest unoccupied index; null when all kPaneCount panes are occupied.
    int first = 0;
    while (first < kPaneCount && panes_[first]->IsOccupied()) ++first;
    if (first == kPaneCount) return nullptr;
    if (!loopPlayActive_) {
        // Outside loop play, the grid may change so the free pane's page is laid out at the size
        // CWallLayout chooses.
        const int grid = CWallLayout::GridForFirstFree(first, Wall().GridSize());
        if (grid != Wall().GridSize()) ArrangeWall(true, grid);
    }
    SelectPane(panes_[first], true);
    return panes_[first];
}

void CTamsinExpertDlg::OpenInPane(CDlgVedioShow* pane, DeviceInfo* device) {
    if (!pane || !device) return;
    // The I-frame-only flag is read from the settings at each open.
    pane->StartSession(device, CAppSettings::Instance().Record().localIFrameOnly != 0);
    SelectPane(pane, true);
    pane->SetOccupied(true);
    // A positive useLiteVersion starts the pane's lite timer with that many seconds;
    // CloseLiteTimedPane is the matching close.
    const int liteSeconds = PlayerSettings::Load().useLiteVersion;
    if (liteSeconds > 0) pane->StartLiteTimer(liteSeconds);
}

void CTamsinExpertDlg::ClosePane(CDlgVedioShow* pane) {
    // Stops only the session; recounting and the page reset are left to the caller.
    if (pane) pane->StopSession();
}

void CTamsinExpertDlg::ReturnToFirstPage() {
    Wall().SetCurrentPage(0);
    // With pane 0 selected, the forced ArrangeWall stays on page 0 and keeps the grid size.
    SelectPane(panes_[0], true);
    ArrangeWall(true, Wall().GridSize());
}

void CTamsinExpertDlg::ClosePaneFromUser(CDlgVedioShow* pane) {
    if (!pane) return;
    // During loop play the pane itself is not closed, even on Yes; only loop play is stopped.
    if (loopPlayActive_) {
        AskStopLoopPlay();
        return;
    }
    ClosePane(pane);
    CountPanes();
    ReturnToFirstPage();
}

void CTamsinExpertDlg::CloseLiteTimedPane(CDlgVedioShow* pane) {
    // The lite setting is read again, so a timer that fires after lite mode was turned off closes
    // nothing.
    if (!pane || !pane->Session() || PlayerSettings::Load().useLiteVersion <= 0) return;
    ClosePane(pane);
    CountPanes();
    if (!loopPlayActive_) ReturnToFirstPage();
}

// With on == false, whichever pane was selected is cleared; `pane` only has to be non-null.
void CTamsinExpertDlg::SelectPane(CDlgVedioShow* pane, bool on) {
    if (!pane) return;
    if (selectedPane_) selectedPane_->SetSelected(false);
    if (!on) {
        selectedPane_ = nullptr;
        emit SelectedPaneChanged(nullptr);
        return;
    }
    // Keyboard focus goes to the device tree when it is visible.
    if (deviceTree_ && deviceTree_->isVisible()) deviceTree_->setFocus();
    pane->SetSelected(true);
    selectedPane_ = pane;
    emit SelectedPaneChanged(pane);
}

void CTamsinExpertDlg::ToggleFullScreen() {
    // Entering saves N and shows one pane; leaving restores the saved N. For example, 3 becomes 1
    // and then 3 again.
    if (!fullScreen_) {
        savedGrid_ = Wall().GridSize();
        Wall().SetGridSize(1);
        fullScreen_ = true;
    } else {
        fullScreen_ = false;
        fullScreenPane_ = nullptr;
        if (controlStrip_) controlStrip_->hide();
        Wall().SetGridSize(savedGrid_);
    }
    // Layout comes first so the side columns are hidden or shown and the video area matches the
    // new mode before the panes are placed.
    LayoutChildren();
    ArrangeWall(true, Wall().GridSize());
    setFocus();
    emit FullScreenChanged(fullScreen_);
}

void CTamsinExpertDlg::FullScreenKeepingGrid() {
    // Saved unchanged, so a later ToggleFullScreen returns to the same N.
    savedGrid_ = Wall().GridSize();
    fullScreen_ = true;
    LayoutChildren();  // hides the tree, the control panel and the toolbar, places the panes
    setFocus();
    emit FullScreenChanged(true);
}

void CTamsinExpertDlg::Pause(int ms) {
    // ms <= 0 returns at once.
    if (ms <= 0) return;
    QEventLoop pause;
    QTimer::singleShot(ms, &pause, &QEventLoop::quit);
    // User input is held back so clicks cannot re-enter the wall during the pause; timers and
    // other events still run.
    pause.exec(QEventLoop::ExcludeUserInputEvents);
}

void CTamsinExpertDlg::ConnectAll() {
    // Does nothing while loop play runs; otherwise every pane is closed before reconnecting.
    if (loopPlayActive_) return;
    CloseAllPanes();
    Pause(100);
    std::vector<DeviceInfo*> devices;
    // Account devices come first and only when online; local devices follow. Records already in
    // view and group records are skipped, up to 65 in all.
    for (const auto& record : worker_->accountList()) {
        if (devices.size() >= kConnectAllLimit) break;
        if (record->status == kStatusOnline && !record->inView && !record->isGroup) devices.push_back(record.get());
    }
    for (const auto& record : worker_->localList()) {
        if (devices.size() >= kConnectAllLimit) break;
        if (!record->inView && !record->isGroup) devices.push_back(record.get());
    }
    // Devices go into panes 0, 1, 2... in order. With the default options, three devices wait 1000
    // + 100 + 100 ms between and after the starts.
    for (std::size_t j = 0; j < devices.size() && j < kPaneCount; ++j) {
        OpenInPane(panes_[j], devices[j]);
        Pause(j == 0 ? options_.connectFirstPauseMs : options_.connectNextPauseMs);
    }
    // Selects the next free pane, which may enlarge the grid to show it.
    PickFreePane();
}

void CTamsinExpertDlg::CloseAllPanes() {
    for (CDlgVedioShow* pane : panes_) pane->StopSession();
    CountPanes();
    if (!loopPlayActive_) ReturnToFirstPage();
}

// `ask` only matters during loop play: No keeps everything open. Without `ask`, panes close and
// loop play stays active, so the page is not reset.
void CTamsinExpertDlg::DisconnectAll(bool ask) {
    if (ask && loopPlayActive_ && !AskStopLoopPlay()) return;
    CloseAllPanes();
}

void CTamsinExpertDlg::RecordAll() {
    // State 1 means the last toggle started recording, so this pass stops it.
    const bool stopping = Wall().RecordAllState() == 1;
    for (CDlgVedioShow* pane : panes_) {
        CKestrelPlayer* session = pane->Session();
        if (!session || !session->IsConnected()) continue;
        // Toggles only the sessions that are not yet in the target state. With state 0, stopping
        // is false, so the connected panes not recording start.
        if (session->IsRecording() == stopping) session->ToggleRecording();
    }
    // Inverted whether or not any pane was toggled.
    Wall().InvertRecordAllState();
}

void CTamsinExpertDlg::CaptureAll() {
    // Every pane with a session, connected or not, takes a snapshot.
    for (CDlgVedioShow* pane : panes_)
        if (CKestrelPlayer* session = pane->Session()) session->TakeSnapshot();
}

void CTamsinExpertDlg::StopPanesOfDevice(std::string_view deviceId) {
    for (CDlgVedioShow* pane : panes_) {
        // Ids match case-insensitively; the page and selection are left as they are.
        if (pane->IsOccupied() && pane->Session() && pane->Device() && SameDeviceId(*pane->Device(), deviceId))
            ClosePane(pane);
    }
    CountPanes();
    RefreshToolbarStatus();
}

void CTamsinExpertDlg::RefreshPaneDevices(const DeviceInfo& edited) {
    const std::string id = CCodePage::FromField(edited.deviceId, sizeof edited.deviceId);
    for (CDlgVedioShow* pane : panes_) {
        DeviceInfo* device = pane->Device();
        // Only connected panes are updated, each getting a copy of the edited record. The pane
        // whose record is the edited object itself is skipped.
        if (pane->IsConnected() && pane->Session() && device && device != &edited && SameDeviceId(*device, id))
            *device = edited;
    }
}

void CTamsinExpertDlg::ChooseGridFromMenu(int n) {
    // During loop play, No leaves the grid as it is.
    if (loopPlayActive_ && !AskStopLoopPlay()) return;
    if (n == Wall().GridSize()) return;
    ArrangeWall(true, n);
}

void CTamsinExpertDlg::ApplyIFrameSetting() {
    const bool iFrameOnly = CAppSettings::Instance().Record().localIFrameOnly != 0;
    // Only the first kIFramePanes panes get the setting.
    for (int i = 0; i < kIFramePanes; ++i)
        if (CKestrelPlayer* session = panes_[i]->Session()) session->SetIFrameOnly(iFrameOnly);
}

void CTamsinExpertDlg::PlayShutterSound() { CShutterSound::Play(); }

// ================================================================================ loop play

void CTamsinExpertDlg::StopLoopPlay() {
    // The stopper is optional; the active flag is cleared either way.
    if (loopPlayStopper_) loopPlayStopper_();
    loopPlayActive_ = false;
}

bool CTamsinExpertDlg::AskStopLoopPlay() {
    if (!CPrompt::Ask(this, QStringLiteral("确定要停止轮播吗？"))) return false;
    StopLoopPlay();
    return true;
}

void CTamsinExpertDlg::SetLoopPlayButtonHandler(std::function<void()> handler) {
    // Replaces the toolbar's loop play action with `handler`.
    toolbar_->SetAction(CDlgDevAllCtrl::kLoopPlay, std::move(handler));
}

void CTamsinExpertDlg::SetSettingsRunner(std::function<bool(QWidget* parent)> runner) {
    // An empty runner clears the toolbar's settings action.
    if (!runner) {
        toolbar_->SetAction(CDlgDevAllCtrl::kSettings, {});
        return;
    }
    toolbar_->SetAction(CDlgDevAllCtrl::kSettings, [this, runner = std::move(runner)] {
        // Only an OK result reapplies the I-frame setting.
        if (runner(this)) ApplyIFrameSetting();
    });
}

// ================================================================================ panels

namespace {

// Puts `panel` in place of `slot`'s old widget; the main window owns it from now on.
void ReplacePanel(QPointer<QWidget>& slot, QWidget* panel, QWidget* owner) {
    // Passing the same widget again must not delete it.
    if (slot == panel) return;
    delete slot.data();
    slot = panel;
    // Reparenting hides a widget in Qt; the caller's LayoutChildren shows it again in normal mode.
    if (panel && panel->parentWidget() != owner) panel->setParent(owner);
}

}  // namespace

void CTamsinExpertDlg::SetDeviceTree(QWidget* tree) {
    ReplacePanel(deviceTree_, tree, this);
    LayoutChildren();
}

void CTamsinExpertDlg::SetControlPanel(QWidget* panel) {
    ReplacePanel(controlPanel_, panel, this);
    LayoutChildren();
}

void CTamsinExpertDlg::SetControlStrip(QWidget* strip) {
    // Not reparented, so it stays a top-level window of its own.
    if (controlStrip_ == strip) return;
    delete controlStrip_.data();
    controlStrip_ = strip;  // a top-level window of its own, deleted with the main window
    if (strip) strip->hide();
}

void CTamsinExpertDlg::SetAlarmPopup(QWidget* popup) {
    // Hidden until a slide brings it up.
    ReplacePanel(alarmPopup_, popup, this);
    if (popup) popup->hide();
}

void CTamsinExpertDlg::SetAccountText(const QString& text) {
    accountLabel_->setText(text);
    // Recentres the label for its new width.
    LayoutChildren();
}

// ================================================================================ alarm pop-up

void CTamsinExpertDlg::ShowAlarmPopup() {
    // Each call restarts the 5 s hide countdown, so repeated calls keep a visible pop-up up.
    if (!alarmPopup_) return;
    alarmHideTimer_->start(kAlarmHideMs);
    if (!alarmPopup_->isVisible()) SlideAlarmPopup(true);
}

void CTamsinExpertDlg::HideAlarmPopup() {
    if (alarmPopup_ && alarmPopup_->isVisible()) SlideAlarmPopup(false);
}

void CTamsinExpertDlg::SlideAlarmPopup(bool up) {
    const int w = width();
    const int h = height();
    // Example at a height of 800: shown at y = 800 - 248 - 2 = 550, and below at y = 800, just out
    // of view.
    const QRect shown(0, h - kAlarmHeight - kAlarmBottomGap, w - 2, kAlarmHeight);
    const QRect below(0, h, w - 2, kAlarmHeight);
    if (!alarmSlide_) {
        alarmSlide_ = new QPropertyAnimation(this);
        alarmSlide_->setPropertyName("geometry");
    }
    // The animation is reused. Stopping it and dropping its connections removes a pending hide
    // from an earlier slide-down that would otherwise hide a pop-up now sliding up.
    alarmSlide_->stop();
    alarmSlide_->disconnect(this);
    alarmSlide_->setTargetObject(alarmPopup_);
    alarmSlide_->setDuration(kAlarmSlideMs);
    // Sliding down starts from the current geometry, so reversing mid-slide does not jump.
    alarmSlide_->setStartValue(up ? below : alarmPopup_->geometry());
    alarmSlide_->setEndValue(up ? shown : below);
    if (up) {
        alarmPopup_->setGeometry(below);
        alarmPopup_->show();
        alarmPopup_->raise();
    } else {
        connect(alarmSlide_, &QPropertyAnimation::finished, this, [this] {
            if (alarmPopup_) alarmPopup_->hide();
        });
    }
    alarmSlide_->start();
}

void CTamsinExpertDlg::OnAlarmHideTimer() {
    // The timer repeats, so it is stopped once the pop-up is gone.
    if (!alarmPopup_ || !alarmPopup_->isVisible()) {
        alarmHideTimer_->stop();
        return;
    }
    // While the cursor is over the pop-up it stays, and the check repeats every 5 s.
    if (alarmPopup_->geometry().contains(mapFromGlobal(QCursor::pos()))) return;
    alarmHideTimer_->stop();
    SlideAlarmPopup(false);
}

void CTamsinExpertDlg::OnAlarmShowTimer() {
    // Runs only while the main window is visible and the pop-up is hidden.
    if (!alarmPopup_ || alarmPopup_->isVisible() || !isVisible()) return;
    const QPoint cursor = mapFromGlobal(QCursor::pos());
    if (cursor.x() < 0 || cursor.x() >= width()) return;
    // The cursor must be in the bottom 10 rows: at a height of 800, y from 790 to 799 within the
    // window's width.
    if (cursor.y() >= height() - kAlarmTriggerBand && cursor.y() < height()) ShowAlarmPopup();
}

}  // namespace vm
