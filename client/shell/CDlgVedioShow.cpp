/*
 * Hosts one device session in a wall pane: StartSession makes a new shared player and runs its
 * Open on a thread, and the result comes back as a registered message posted to the pane's handle.
 * OnMessage dispatches those window messages to OnOpenResult, OnCommand and TakePicture, and a
 * generation counter lets a stale result be dropped. Painting shows the delivered picture only
 * while the pane is occupied, connected, done connecting and holding a picture; otherwise it draws
 * the idle frame. Mouse handling drives the close box, the full-screen control strip and
 * drag-to-point camera steering, and two timers send periodic arming queries and close lite-mode
 * panes.
 */
#include "client/shell/CDlgVedioShow.h"

#include "client/media/CKestrelPlayer.h"
#include "client/media/COrvaneDecoder.h"
#include "client/media/CPictureMailbox.h"
#include "client/platform/CTickCount.h"
#include "client/platform/CWindowRegistry.h"
#include "client/shell/CAreaSelect.h"
#include "client/shell/CSkinImage.h"
#include "client/shell/CTamsinExpertDlg.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>


namespace vm {

namespace {

const QColor kOuterGrey(132, 132, 132);
const QColor kLightBand(220, 220, 220);
// Pixel distances from the bottom of the pane: the strip band starts at height - 100 and stops 4
// pixels short of every edge.
constexpr int kStripBand = 100;  // full screen: the strip shows while the cursor is this near the bottom
constexpr int kStripMargin = 4;

unsigned OpenResultMessage() {
    // Registered once on the first call and reused, so the opener thread and the pane compare
    // against the same id.
    static const unsigned id = CWindowRegistry::RegisterWindowMessage("VISTAMON_PANE_OPEN_RESULT");
    return id;
}

QString ConnectingText() { return QStringLiteral("正在连接，请稍候 ......"); }

CKestrelPlayer::Rect ClientRect(const QWidget& widget) { return {0, 0, widget.width(), widget.height()}; }

// Half-open test: right and bottom are excluded, so a rect with left 0 and right 10 holds x 0
// through 9.
bool Contains(const CKestrelPlayer::Rect& r, QPoint p) {
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

}  // namespace

CDlgVedioShow::CDlgVedioShow(int index, CTamsinExpertDlg* owner, QWidget* parent)
    : QWidget(parent), owner_(owner), index_(index) {
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The pane's messages reach OnMessage through this registration; the handle is what sessions
    // and openers post to.
    handle_ = CWindowRegistry::Register(this, [this](unsigned msg, WPARAM w, LPARAM l) { return OnMessage(msg, w, l); });

    armingTimer_ = new QTimer(this);
    connect(armingTimer_, &QTimer::timeout, this, &CDlgVedioShow::OnArmingTimer);
    // Timer 1 runs from creation at 5 s; mouse movement restarts it at 10 s.
    armingTimer_->start(kIdleQueryMs);
    liteTimer_ = new QTimer(this);
    connect(liteTimer_, &QTimer::timeout, this, &CDlgVedioShow::OnLiteTimer);
}

// The handle is unregistered first so an opener finishing during teardown posts to no live pane,
// then the session is stopped before the threads are joined.
CDlgVedioShow::~CDlgVedioShow() {
    CWindowRegistry::Unregister(handle_);
    ReleaseSession();
    // Each opener ends within its session's connect and reply time-outs once the session is
    // stopped; it only holds the session and posts to a handle that is now dead.
    for (Opener& opener : openers_)
        if (opener.thread.joinable()) opener.thread.join();
}

// Example: width 200 gives right 194 and a box from (176, 7) to (193, 22) inclusive, 18 by 16
// pixels.
QRect CDlgVedioShow::CloseBox() const {
    const int right = width() - 6;
    return QRect(QPoint(right - 18, 7), QPoint(right - 1, 22));
}

// ================================================================================ session

void CDlgVedioShow::StartSession(DeviceInfo* device, bool iFrameOnly) {
    // Releasing first stops any previous session and bumps the generation, so an old opener's
    // result can no longer match.
    ReleaseSession();
    JoinFinishedOpeners();
    auto session = std::make_shared<CKestrelPlayer>();
    device_ = device;
    openedTick_ = CTickCount::Now();
    openedTime_ = std::time(nullptr);
    device->inView = 1;
    connected_ = true;
    connecting_ = true;
    if (device->isLocal) session->SetIFrameOnly(iFrameOnly);
    session_ = session;
    PushPaneSize();
    // ReleaseSession has already bumped the counter once; if it was 4 before this call, it becomes
    // 5 there, and this session gets 6.
    const std::uint64_t generation = ++generation_;
    const WindowHandle handle = handle_;
    const DeviceInfo* record = device;  // Open copies the record before it returns
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The thread holds its own shared reference to the session, so the session object stays alive
    // until Open returns even if the pane drops it.
    std::thread thread([session, record, handle, generation, done] {
        const int started = session->Open(record, handle);
        // wParam carries the generation and lParam the start result; OnMessage reads them back in
        // that order.
        CWindowRegistry::PostMessage(handle, OpenResultMessage(), generation, started);
        // The flag is set only after the post, so JoinFinishedOpeners joins a thread that has
        // nothing left to do but exit.
        done->store(true);
    });
    openers_.push_back({std::move(thread), std::move(done)});
    update();
}

void CDlgVedioShow::StopSession() {
    ReleaseSession();
    JoinFinishedOpeners();
}

// Used both to stop a session and to reset before a new one: every per-session flag, the picture
// and the drag state are cleared, and the lite timer is stopped.
void CDlgVedioShow::ReleaseSession() {
    if (device_) {
        device_->inView = 0;
        if (session_) session_->Stop();
    }
    device_ = nullptr;
    connected_ = false;
    occupied_ = false;
    connecting_ = false;
    // Example: with generation 6 in flight, this makes it 7, so the opener's later result with 6
    // is ignored in OnOpenResult.
    ++generation_;  // a late opener result belongs to the old session
    session_.reset();
    picture_ = QImage();
    hasPicture_ = false;
    dragArmed_ = false;
    dragRect_ = QRect();
    if (liteTimer_) liteTimer_->stop();
    update();
}

// Only threads whose done flag is set are joined and removed; threads still opening stay in the
// list until a later call or the destructor.
void CDlgVedioShow::JoinFinishedOpeners() {
    std::erase_if(openers_, [](Opener& opener) {
        if (!opener.done->load()) return false;
        opener.thread.join();
        return true;
    });
}

void CDlgVedioShow::OnOpenResult(bool started, std::uint64_t generation) {
    JoinFinishedOpeners();
    // Results from a released or replaced session are dropped here, after their threads have still
    // been reaped.
    if (generation != generation_) return;
    connecting_ = false;
    connected_ = started;
    // A failed open gives the device's in-view flag back while the pane keeps its device pointer.
    if (!started && device_) device_->inView = 0;
    update();
    emit ConnectionChanged(this);
}

// Seconds to milliseconds: 30 gives 30000 ms; 0 or a negative value stops the timer.
void CDlgVedioShow::StartLiteTimer(int seconds) {
    if (seconds > 0)
        liteTimer_->start(seconds * 1000);
    else
        liteTimer_->stop();
}

void CDlgVedioShow::OnLiteTimer() {
    // Stopped at once so it fires a single time per StartLiteTimer; the owner closes the pane only
    // when a session still exists.
    liteTimer_->stop();
    if (!session_) return;
    owner_->CloseLiteTimedPane(this);
}

void CDlgVedioShow::OnArmingTimer() {
    if (session_) session_->SendCommand(kArmingQueryCode);
}

void CDlgVedioShow::SetSelected(bool on) {
    if (selected_ == on) return;
    selected_ = on;
    update();
}

// ================================================================================ messages

LRESULT CDlgVedioShow::OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND) return OnCommand(wParam, lParam);
    // Picture-ready messages and opener results share this procedure with WM_COMMAND; every other
    // message returns 0.
    if (msg == CPictureMailbox::MessageId()) {
        TakePicture();
        return 0;
    }
    if (msg == OpenResultMessage()) {
        OnOpenResult(lParam != 0, wParam);
        return 0;
    }
    return 0;
}

LRESULT CDlgVedioShow::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (static_cast<int>(wParam)) {
    // The session's notice: lParam 1 means connected and ends the connecting state, 0 means
    // disconnected; ignored when no session exists.
    case kConnectionNotice:
        if (!session_) return 0;
        connected_ = lParam != 0;
        if (connected_) connecting_ = false;
        update();
        emit ConnectionChanged(this);
        return 1;
    case kCmdToggleRecording:
        if (session_) session_->ToggleRecording();
        return 1;
    case kCmdSnapshot:
        if (session_) session_->TakeSnapshot();
        return 1;
    // Closing goes through the owner so the wall's own bookkeeping runs, not just this pane's.
    case kCmdDisconnect:
        owner_->ClosePaneFromUser(this);
        return 1;
    default: return 0;
    }
}

void CDlgVedioShow::TakePicture() {
    // The delivery is fetched before the session check, so a picture arriving after the session
    // ended is collected and dropped.
    CPictureMailbox::Delivery delivery = CPictureMailbox::Take(handle_);
    if (!session_) return;
    if (delivery.relayout) PushPaneSize();
    if (delivery.picture.isNull()) return;
    picture_ = std::move(delivery.picture);
    hasPicture_ = true;
    // A new picture clears the red drag rectangle, so it shows only until the next frame arrives.
    dragRect_ = QRect();
    update();
}

void CDlgVedioShow::PushPaneSize() {
    if (!session_) return;
    // The render target learns the pane size in pixels, and the session's layout gets the client
    // rect from (0, 0) to the width and height.
    if (CRenderTarget* target = session_->Decoder().RenderTarget()) target->SetPaneSize(size());
    session_->UpdateLayout(ClientRect(*this));
}

// ================================================================================ drawing

void CDlgVedioShow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // All four must hold; an occupied pane that is connected but has no picture yet still shows
    // the idle frame and its connecting text.
    const bool live = occupied_ && connected_ && !connecting_ && hasPicture_;
    if (live) {
        painter.fillRect(rect(), Qt::black);
        // The picture is pane-sized; a picture of an older size still fills from the corner.
        painter.drawImage(0, 0, picture_);
    } else {
        PaintIdle(painter);
    }
    if (dragRect_.isValid()) {
        painter.setPen(QPen(Qt::red, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(dragRect_);
    }
    PaintFrame(painter);
}

// Layers from the edge: a 1-pixel grey line, a 2-pixel light band, another grey line, then the
// background image from 4 pixels in, or dark grey when the skin image does not load.
void CDlgVedioShow::PaintIdle(QPainter& painter) {
    const QRect all = rect();
    painter.fillRect(all, kOuterGrey);
    painter.fillRect(all.adjusted(1, 1, -1, -1), kLightBand);
    painter.fillRect(all.adjusted(3, 3, -3, -3), kOuterGrey);
    const QRect inner = all.adjusted(4, 4, -4, -4);
    const QImage background = CSkinImage::Load(QStringLiteral("FrameBK.bmp"));
    if (background.isNull())
        painter.fillRect(inner, QColor(40, 40, 40));
    else
        painter.drawImage(inner, background);
    if (closeHover_) {
        const QImage close = CSkinImage::Load(QStringLiteral("VClose.bmp"));
        // Without the skin image, a white cross is drawn inside the close box.
        const QRect box(CloseBox().topLeft(), QSize(17, 15));
        if (close.isNull()) {
            painter.setPen(QPen(Qt::white, 2));
            painter.drawLine(box.topLeft() + QPoint(4, 3), box.bottomRight() - QPoint(4, 3));
            painter.drawLine(box.topRight() + QPoint(-4, 3), box.bottomLeft() + QPoint(4, -3));
        } else {
            painter.drawImage(box, close);
        }
    }
    // Shown whenever an occupied pane with a session is not live, which also covers a connected
    // pane still waiting for its first picture.
    if (occupied_ && session_) {
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(14);
        painter.setFont(font);
        // Example: a 320 by 240 pane puts the text in (15, 210) with width 290 and height 24.
        painter.drawText(QRect(15, height() - 30, qMax(0, width() - 30), 24), Qt::AlignLeft | Qt::AlignTop,
                         ConnectingText());
    }
}

void CDlgVedioShow::PaintFrame(QPainter& painter) {
    // A 2-pixel pen on the rect inset by 3, over the outer bands drawn by PaintIdle.
    painter.setPen(QPen(selected_ ? QColor(255, 0, 0) : QColor(255, 255, 255), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(3, 3, -3, -3));
}

void CDlgVedioShow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PushPaneSize();
}

// ================================================================================ mouse and keys

bool CDlgVedioShow::OverCloseBox(QPoint point) const { return CloseBox().contains(point); }

bool CDlgVedioShow::OverSessionCloseBox(QPoint point) const {
    // The session's own close icon counts only while connected; its rect comes from the session's
    // layout, refreshed on each mouse move.
    return session_ && connected_ && Contains(session_->CloseIconRect(), point);
}

void CDlgVedioShow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (session_) {
        // The layout is refreshed before its rects are tested below, so the hit tests use the
        // current pane size.
        session_->UpdateLayout(ClientRect(*this));
        session_->SetPointerInPane(true);
    }
    const bool overClose = OverCloseBox(point) || OverSessionCloseBox(point);
    const bool overControls = session_ && connected_ && Contains(session_->ControlRect(), point);
    setCursor(overClose || overControls ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (overClose != closeHover_) {
        closeHover_ = overClose;
        update(CloseBox());
    }
    if (QWidget* strip = owner_->ControlStrip(); strip && owner_->IsFullScreen()) {
        // Example: a 320 by 240 pane gives a band from y 140 to 235 and x 4 to 315; outside it the
        // strip is hidden.
        const bool inBand = point.y() >= height() - kStripBand && point.y() < height() - kStripMargin &&
                            point.x() >= kStripMargin && point.x() < width() - kStripMargin;
        if (inBand) {
            const QPoint bottomCentre = mapToGlobal(QPoint(width() / 2, height()));
            // Centres the strip under the pane and puts its bottom 4 pixels above the pane's
            // bottom edge, in screen coordinates, because the strip is a top-level window.
            strip->move(bottomCentre.x() - strip->width() / 2, bottomCentre.y() - strip->height() - kStripMargin);
            owner_->SetFullScreenPane(this);
            strip->show();
            strip->raise();
        } else {
            strip->hide();
        }
    }
    // Each movement restarts timer 1 at 10 s, so while the mouse moves the arming query waits
    // longer than the 5 s idle rate.
    armingTimer_->start(kMovedQueryMs);
    QWidget::mouseMoveEvent(event);
}

void CDlgVedioShow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // Any left press selects the pane first, even one that then closes it.
    owner_->SelectPane(this, true);
    if (occupied_ && (OverCloseBox(point) || OverSessionCloseBox(point))) {
        owner_->ClosePaneFromUser(this);
        return;
    }
    // A drag is armed only when connected with a stream id in use, so a press on an idle pane
    // never steers a camera.
    dragArmed_ = connected_ && session_ && session_->StreamIdInUse() != 0;
    if (dragArmed_) dragStart_ = point;
}

void CDlgVedioShow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    // A release at the press point is a plain click and sends nothing; any movement ends in
    // HandleAreaSelect.
    if (dragArmed_ && connected_ && session_ && point != dragStart_) HandleAreaSelect(point);
    dragArmed_ = false;
}

void CDlgVedioShow::HandleAreaSelect(QPoint releasePoint) {
    dragRect_ = QRect(dragStart_, releasePoint).normalized();
    update();
    const CKestrelPlayer::Rect video = session_->VideoRect();
    // The session's rect holds right and bottom edges; width and height are their differences, so
    // left 10 and right 330 give 320.
    const QRect videoArea(video.left, video.top, video.right - video.left, video.bottom - video.top);
    const QSize picture(session_->Decoder().PictureWidth(), session_->Decoder().PictureHeight());
    // CAreaSelect maps the drag into picture coordinates; when it returns no point, no PTZ command
    // is sent.
    if (const auto point = CAreaSelect::PicturePoint(dragStart_, releasePoint, videoArea, picture))
        session_->PtzToPoint(point->x(), point->y());
}

void CDlgVedioShow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) owner_->ToggleFullScreen();
}

void CDlgVedioShow::leaveEvent(QEvent* event) {
    if (session_) session_->SetPointerInPane(false);
    if (closeHover_) {
        closeHover_ = false;
        update(CloseBox());
    }
    QWidget::leaveEvent(event);
}

void CDlgVedioShow::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // In full screen these four keys post the owner's cancel command to leave full screen instead
    // of acting here.
    const bool leaveKey = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Space;
    if (leaveKey && owner_->IsFullScreen()) {
        CWindowRegistry::PostMessage(owner_->Handle(), WM_COMMAND, CTamsinExpertDlg::kCmdCancel, 0);
        return;
    }
    // Outside full screen Escape is swallowed, so it never reaches a parent that might close.
    if (key == Qt::Key_Escape) return;  // never closes anything
    QWidget::keyPressEvent(event);
}

void CDlgVedioShow::contextMenuEvent(QContextMenuEvent* event) {
    // The menu appears only for a connected session; its recording label follows the session's
    // current recording state.
    if (!connected_ || !session_) return;
    QMenu menu(this);
    const QString recordText = session_->IsRecording() ? QStringLiteral("停止录像") : QStringLiteral("开始录像");
    QAction* record = menu.addAction(recordText);
    QAction* snapshot = menu.addAction(QStringLiteral("抓拍"));
    QAction* disconnect = menu.addAction(QStringLiteral("断开"));
    QAction* chosen = menu.exec(event->globalPos());
    // Menu choices go through OnCommand, the same path as the WM_COMMAND ids, so both routes
    // behave alike.
    if (chosen == record) OnCommand(kCmdToggleRecording, 0);
    else if (chosen == snapshot) OnCommand(kCmdSnapshot, 0);
    else if (chosen == disconnect) OnCommand(kCmdDisconnect, 0);
}

}  // namespace vm
