/*
 * Builds a floating, frameless row of image buttons from the ControlStrip specs and applies each
 * one to the main window's full-screen pane, with the session taken fresh from that pane each
 * time. Refresh enables the buttons by whether that pane holds a device and sets the listen and
 * quality tooltips from the session's state. A timer repeats Refresh while the strip is shown and
 * stops when it hides. The disconnect action closes the pane and leaves full screen.
 */
#include "client/shell/CDlgVideoCtrl.h"

#include "client/media/CKestrelPlayer.h"
#include "client/shell/CDlgDeviceCtrl.h"
#include "client/shell/CDlgVedioShow.h"
#include "client/shell/CPanelCommands.h"
#include "client/shell/CPanelStatus.h"
#include "client/shell/CQualityMenu.h"
#include "client/shell/CTamsinExpertDlg.h"
#include "client/widgets/CButtonST.h"

#include <QPainter>
#include <QRegion>
#include <QTimer>

namespace vm {

CDlgVideoCtrl::CDlgVideoCtrl(CTamsinExpertDlg* owner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), owner_(owner) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Buttons are laid out left to right with a 2-pixel gap: n buttons make the strip 2 + 46 n
    // wide and 32 high, so 5 buttons give 232.
    int x = kGap;
    for (const CPanelButtons::Button& spec : CPanelButtons::ControlStrip()) {
        auto* button = new CButtonST(this);
        button->SetImages(QString::fromUtf8(spec.image));
        button->setToolTip(QString::fromUtf8(spec.caption));
        button->setGeometry(x, kGap, kButtonWidth, kButtonHeight);
        x += kButtonWidth + kGap;
        // Each click hands its own spec to OnButton, which chooses the action from it.
        connect(button, &CButtonST::clicked, this, [this, &spec] { OnButton(spec); });
        buttons_[spec.id] = button;
    }
    resize(x, kButtonHeight + 2 * kGap);
    // The background colour is the strip's transparent key: only the buttons show over the video.
    QRegion visible;
    // The window mask is the union of the button rects, so the gaps and margins take no clicks and
    // show nothing.
    for (const auto& [id, button] : buttons_) visible += button->geometry();
    setMask(visible);
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(kRefreshMs);
    connect(refreshTimer_, &QTimer::timeout, this, &CDlgVideoCtrl::Refresh);
    Refresh();
}

// The strip refreshes while it is shown, and at once when it appears over a pane.
void CDlgVideoCtrl::showEvent(QShowEvent*) {
    Refresh();
    refreshTimer_->start();
}

void CDlgVideoCtrl::hideEvent(QHideEvent*) { refreshTimer_->stop(); }

CDlgVedioShow* CDlgVideoCtrl::Pane() const { return owner_->FullScreenPane(); }

CKestrelPlayer* CDlgVideoCtrl::Session() const {
    CDlgVedioShow* pane = Pane();
    return pane ? pane->Session() : nullptr;
}

CButtonST* CDlgVideoCtrl::Button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void CDlgVideoCtrl::Refresh() {
    const CDlgVedioShow* pane = Pane();
    const bool hasDevice = pane && pane->Device();
    for (const CPanelButtons::Button& spec : CPanelButtons::ControlStrip())
        buttons_[spec.id]->setEnabled(CPanelButtons::Enabled(spec, hasDevice, {}));
    // With no session the state keeps its defaults and the tooltips are composed for an empty
    // pane.
    CPanelStatus::PaneState state;
    if (const CKestrelPlayer* session = Session()) {
        state.hasSession = true;
        state.listening = session->IsListening();
        state.qualityLevel = session->QualityLevel();
    }
    const CPanelStatus::Texts texts = CPanelStatus::Compose(state, 0);
    buttons_[CPanelButtons::kIdListen]->setToolTip(texts.listenTip);
    buttons_[CPanelButtons::kIdQuality]->setToolTip(texts.qualityTip);
}

void CDlgVideoCtrl::Press(int id) {
    if (CButtonST* button = Button(id); button && button->isEnabled()) button->click();
}

void CDlgVideoCtrl::OnButton(const CPanelButtons::Button& button) {
    using A = CPanelButtons::Action;
    switch (button.action) {
    case A::kDisconnect: Disconnect(); return;
    case A::kQuality:
        if (CKestrelPlayer* session = Session()) {
            // The strip's button itself asks for level 0 before the menu opens.
            session->SendCommand(CQualityMenu::kQualityCode);
            const int command = CDlgDeviceCtrl::ChooseQuality(session->QualityLevel(), Button(button.id));
            CPanelCommands::ChooseQuality(Session(), command);
        }
        break;
    default:
        // The shutter sound plays only when CPanelCommands reports that the command ran.
        if (CPanelCommands::Run(button, Session())) CTamsinExpertDlg::PlayShutterSound();
        break;
    }
    // Every action except disconnect ends with a refresh, so enabled states and tooltips follow
    // the change at once.
    Refresh();
}

void CDlgVideoCtrl::Disconnect() {
    // While loop play runs, the user must agree to stop it; a refusal leaves the pane and the
    // full-screen state as they are.
    if (owner_->IsLoopPlayActive() && !owner_->AskStopLoopPlay()) return;
    if (CDlgVedioShow* pane = Pane()) {
        owner_->ClosePane(pane);
        pane->update();
    }
    hide();
    // Hides before leaving full screen, so the strip does not stay floating over the normal wall.
    owner_->ToggleFullScreen();
}

void CDlgVideoCtrl::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), QColor(25, 107, 191));
}

}  // namespace vm
