/*
 * Builds the control panel for the selected video pane: status labels at the top and one button
 * for each CPanelButtons::ControlPanel entry, placed from kPlaces. Both the owner's
 * SelectedPaneChanged signal and a timer lead to Refresh. Refresh reads the pane and its player
 * session into a PaneState, lets CPanelStatus compose the label and tooltip texts, and enables
 * each button through CPanelButtons::Enabled. OnButton handles clicks by running the command on
 * the current session and refreshing again. A disconnect can also arrive as a WM_COMMAND through
 * the window registry handle.
 */
#include "client/shell/CDlgDeviceCtrl.h"

#include "client/account/CKestrelWorker.h"
#include "client/account/UserInfo.h"
#include "client/media/CKestrelPlayer.h"
#include "client/platform/CCodePage.h"
#include "client/platform/CTickCount.h"
#include "client/platform/CWindowRegistry.h"
#include "client/shell/CDlgVedioShow.h"
#include "client/shell/CPanelCommands.h"
#include "client/shell/CPanelStatus.h"
#include "client/shell/CQualityMenu.h"
#include "client/shell/CTamsinExpertDlg.h"
#include "client/widgets/CButtonST.h"
#include "client/widgets/CLabel.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace vm {

namespace {

const QColor kBackground(25, 107, 191);
const QColor kGroupLine(120, 175, 230);

// Where each button sits. The direction pad, reset and zoom show their meaning in the image;
// their captions are the tooltips. The other buttons carry their caption under the image.
struct Place {
    int id;
    int x, y;
    bool caption;
};
// Row y values. The group lines drawn by paintEvent at 90, 216, 358 and 420 lie 6 pixels above
// kRow1, kPad, kRow3 and kRow4.
constexpr int kRow1 = 96, kRow2 = 154, kPad = 222, kRow3 = 364, kRow4 = 426;
constexpr Place kPlaces[] = {
    {1018, 5, kRow1, true},   {1013, 57, kRow1, true},  {1051, 109, kRow1, true}, {1033, 161, kRow1, true},
    {1031, 5, kRow2, true},   {1023, 57, kRow2, true},  {1306, 109, kRow2, true}, {1066, 161, kRow2, true},
    {1065, 58, kPad, false},  {1026, 14, kPad + 44, false}, {1054, 58, kPad + 44, false},
    {1055, 102, kPad + 44, false}, {1020, 58, kPad + 88, false},
    {1071, 166, kPad + 10, false}, {1072, 166, kPad + 78, false},
    {1061, 31, kRow3, true},  {1068, 83, kRow3, true},  {1025, 135, kRow3, true},
    {1057, 2, kRow4, true},   {1056, 74, kRow4, true},  {1058, 146, kRow4, true},
};

// Linear search over kPlaces. It returns null for an id with no place, and that id's button is
// then created without a caption or geometry.
const Place* PlaceOf(int id) {
    for (const Place& place : kPlaces)
        if (place.id == id) return &place;
    return nullptr;
}

}  // namespace

CDlgDeviceCtrl::CDlgDeviceCtrl(CTamsinExpertDlg* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    resize(kWidth, 540);
    CreateLabels();
    CreateButtons();
    // The registry handler sends a WM_COMMAND carrying the disconnect id to Disconnect and answers
    // every other message with 0. The destructor unregisters the handle.
    handle_ = CWindowRegistry::Register(this, [this](unsigned msg, WPARAM wParam, LPARAM) -> LRESULT {
        if (msg == WM_COMMAND && wParam == CPanelButtons::kIdDisconnect) Disconnect();
        return 0;
    });
    refreshTimer_ = new QTimer(this);
    connect(refreshTimer_, &QTimer::timeout, this, [this] {
        // Timer refreshes are skipped while the owner is full screen; direct calls to Refresh
        // still run.
        if (!owner_->IsFullScreen()) Refresh();
    });
    refreshTimer_->start(kRefreshMs);
    connect(owner_, &CTamsinExpertDlg::SelectedPaneChanged, this, &CDlgDeviceCtrl::SetPane);
    Refresh();
}

CDlgDeviceCtrl::~CDlgDeviceCtrl() { CWindowRegistry::Unregister(handle_); }

void CDlgDeviceCtrl::CreateLabels() {
    auto make = [this](int y) {
        auto* label = new CLabel(this);
        label->SetTextColor(Qt::white).SetFontSize(9);
        label->setGeometry(10, y, kWidth - 14, 18);
        return label;
    };
    deviceLabel_ = make(8);
    nameLabel_ = make(28);
    connectedLabel_ = make(48);
    durationLabel_ = make(68);
    iFrameOnly_ = new QCheckBox(QStringLiteral("只播 I 帧"), this);
    // Created hidden. Toggling it sets I-frame-only playback on the current session and does
    // nothing when there is no session.
    iFrameOnly_->hide();
    connect(iFrameOnly_, &QCheckBox::toggled, this, [this](bool on) {
        if (CKestrelPlayer* session = Session()) session->SetIFrameOnly(on);
    });
}

void CDlgDeviceCtrl::CreateButtons() {
    for (const CPanelButtons::Button& spec : CPanelButtons::ControlPanel()) {
        auto* button = new CButtonST(this);
        button->SetImages(QString::fromUtf8(spec.image));
        const QString caption = QString::fromUtf8(spec.caption);
        button->setToolTip(caption);
        const Place* place = PlaceOf(spec.id);
        const bool wide = spec.id == 1057 || spec.id == 1056 || spec.id == 1058;
        if (place && place->caption) button->SetCaption(caption);
        // Caption buttons are 52 x 54, the three bottom-row ids are widened to 70, and image-only
        // buttons are 40 x 40.
        if (place) button->setGeometry(place->x, place->y, wide ? 70 : (place->caption ? 52 : 40),
                                       place->caption ? 54 : 40);
        connect(button, &CButtonST::clicked, this, [this, &spec] { OnButton(spec); });
        buttons_[spec.id] = button;
    }
}

CButtonST* CDlgDeviceCtrl::Button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

QString CDlgDeviceCtrl::DeviceLabelText() const { return deviceLabel_->text(); }
QString CDlgDeviceCtrl::NameLabelText() const { return nameLabel_->text(); }
QString CDlgDeviceCtrl::ConnectedAtText() const { return connectedLabel_->text(); }
QString CDlgDeviceCtrl::DurationText() const { return durationLabel_->text(); }

CKestrelPlayer* CDlgDeviceCtrl::Session() const { return pane_ ? pane_->Session() : nullptr; }

void CDlgDeviceCtrl::SetPane(CDlgVedioShow* pane) {
    pane_ = pane;
    Refresh();
}

void CDlgDeviceCtrl::Refresh() {
    CKestrelPlayer* session = Session();
    // A pane that has a session but is not yet connected is repainted on every refresh.
    if (session && !pane_->IsConnected()) pane_->update();

    // Pane fields are read only when a pane is selected, and session fields only when that pane
    // has a session; otherwise the PaneState defaults are composed.
    CPanelStatus::PaneState state;
    if (pane_) {
        state.device = pane_->Device();
        state.connected = pane_->IsConnected();
        state.openedTime = pane_->OpenedTime();
        state.openedTick = pane_->OpenedTick();
    }
    if (session) {
        state.hasSession = true;
        state.listening = session->IsListening();
        state.talking = session->IsTalking();
        state.armed = session->IsArmed();
        state.qualityLevel = session->QualityLevel();
    }
    const CPanelStatus::Texts texts = CPanelStatus::Compose(state, CTickCount::Now());
    deviceLabel_->setText(texts.deviceLabel);
    nameLabel_->setText(texts.nameLabel);
    connectedLabel_->setText(texts.connectedAt);
    durationLabel_->setText(texts.duration);

    // Available is built from false and from whether the owner currently has an alarm popup.
    const CPanelButtons::Available available{false, owner_->AlarmPopup() != nullptr};
    for (const CPanelButtons::Button& spec : CPanelButtons::ControlPanel())
        buttons_[spec.id]->setEnabled(CPanelButtons::Enabled(spec, state.device != nullptr, available));
    buttons_[CPanelButtons::kIdListen]->setToolTip(texts.listenTip);
    buttons_[CPanelButtons::kIdTalk]->setToolTip(texts.talkTip);
    buttons_[CPanelButtons::kIdQuality]->setToolTip(texts.qualityTip);
    buttons_[CPanelButtons::kIdArm]->setToolTip(texts.armTip);

    // The main window lays its title out again for a new text, so only a change is handed on.
    const QString account = AccountText();
    if (account != accountText_) {
        accountText_ = account;
        owner_->SetAccountText(account);
    }
}

QString CDlgDeviceCtrl::AccountText() {
    const CKestrelWorker* worker = CTamsinExpertDlg::Worker();
    // With no worker or no login, the account text is composed with an empty user and nickname.
    if (!worker || !worker->loggedIn()) return CPanelStatus::AccountText(false, {}, {});
    const QString user = QString::fromStdString(CCodePage::AnsiToUtf8(worker->userName()));
    QString nickname;
    // The nickname comes from the first user entry's fixed-size field, bounded by its sizeof, and
    // is converted from ANSI to UTF-8; with no entries it stays empty.
    if (const std::vector<UserInfo> entries = worker->userEntries(); !entries.empty()) {
        const UserInfo& entry = entries.front();
        nickname = QString::fromStdString(
            CCodePage::AnsiToUtf8(CCodePage::FromField(entry.nickname, sizeof entry.nickname)));
    }
    return CPanelStatus::AccountText(true, user, nickname);
}

void CDlgDeviceCtrl::Press(int id) {
    // Acts like a user click only for an existing, enabled button; any other id is ignored.
    if (CButtonST* button = Button(id); button && button->isEnabled()) button->click();
}

void CDlgDeviceCtrl::OnButton(const CPanelButtons::Button& button) {
    using A = CPanelButtons::Action;
    switch (button.action) {
    // Disconnect refreshes by itself, so it returns before the Refresh at the end.
    case A::kDisconnect: Disconnect(); return;
    case A::kQuality:
        if (CKestrelPlayer* session = Session()) {
            // ChooseQuality returns 0 when the menu is dismissed, and that value is passed to
            // CPanelCommands unchanged.
            const int command = ChooseQuality(session->QualityLevel(), Button(button.id));
            CPanelCommands::ChooseQuality(Session(), command);  // the pane may have closed meanwhile
        }
        break;
    case A::kAlarmLog: owner_->ShowAlarmPopup(); break;
    case A::kBrowseCard: break;  // the record manager comes with later work; the button is disabled
    default:
        // The shutter sound plays only when Run returns true.
        if (CPanelCommands::Run(button, Session())) CTamsinExpertDlg::PlayShutterSound();
        break;
    }
    Refresh();
}

void CDlgDeviceCtrl::Disconnect() {
    // When loop play is active and AskStopLoopPlay returns false, nothing is closed.
    if (owner_->IsLoopPlayActive() && !owner_->AskStopLoopPlay()) return;
    // The pane is copied before closing and pane_ is cleared afterwards, so the Refresh that
    // follows shows no pane.
    CDlgVedioShow* pane = pane_;
    if (pane) owner_->ClosePane(pane);
    pane_ = nullptr;
    Refresh();
    owner_->CountPanes();
    // While loop play continues, the wall is left as it is. Otherwise the wall goes back to page
    // 0, selects pane 0 and is rearranged at its current grid size.
    if (owner_->IsLoopPlayActive()) return;
    owner_->Wall().SetCurrentPage(0);
    owner_->SelectPane(owner_->Pane(0), true);
    owner_->ArrangeWall(true, owner_->Wall().GridSize());
}

int CDlgDeviceCtrl::ChooseQuality(int qualityLevel, QWidget* anchor) {
    QMenu menu(anchor);
    auto* group = new QActionGroup(&menu);
    // The item whose command equals CheckedCommand for the level starts checked; the action group
    // keeps the checks exclusive.
    const int checked = CQualityMenu::CheckedCommand(qualityLevel);
    for (const CQualityMenu::Item& item : CQualityMenu::Items()) {
        QAction* action = menu.addAction(QString::fromUtf8(item.text));
        action->setCheckable(true);
        action->setChecked(item.command == checked);
        action->setData(item.command);
        group->addAction(action);
    }
    // The menu opens under the anchor button, or at the cursor when there is no anchor.
    const QAction* chosen = menu.exec(anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos());
    return chosen ? chosen->data().toInt() : 0;
}

void CDlgDeviceCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.setPen(kGroupLine);
    for (const int y : {90, 216, 358, 420}) painter.drawLine(8, y, width() - 8, y);
}

// A press on the background drags the main window, unless it is maximised.
void CDlgDeviceCtrl::mousePressEvent(QMouseEvent* event) {
    QWidget* top = window();
    dragging_ = event->button() == Qt::LeftButton && !top->isMaximized();
    // The offset from the frame's top-left corner to the cursor is kept. For example, a frame at
    // (100, 50) pressed at (130, 60) gives an offset of (30, 10), and moving the cursor to (200,
    // 100) moves the frame to (170, 90).
    if (dragging_) dragOffset_ = event->globalPosition().toPoint() - top->frameGeometry().topLeft();
}

void CDlgDeviceCtrl::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) window()->move(event->globalPosition().toPoint() - dragOffset_);
}

// Releasing any mouse button ends the drag.
void CDlgDeviceCtrl::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

}  // namespace vm
