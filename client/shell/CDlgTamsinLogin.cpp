/*
 * Runs the login dialog over the remembered users and the worker's login. The constructor loads
 * the remembered users and fills the editable drop-down, storing each user's record pointer as
 * item data. Choosing a row, or typing a known name, fills in the stored password. PressOk checks
 * the fields, records the login with CRememberedUsers, saves, then starts the worker and goes
 * busy; SetBusy disables the buttons and starts the no-answer timer. OnLoginResult, called from
 * outside, restores the buttons and shows the status. An event filter on the drop-down turns a
 * click on the drawn × into removal of that user.
 */
#include "client/shell/CDlgTamsinLogin.h"

#include "client/account/CAppSettings.h"
#include "client/account/CKestrelWorker.h"
#include "client/account/CRememberedUsers.h"
#include "client/platform/CCodePage.h"
#include "client/shell/CDlgLoginTip.h"
#include "client/shell/CDlgUserRegister.h"
#include "client/shell/CPrompt.h"
#include "client/shell/DialogText.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace vm {

namespace {

// Pixel width shared by painting and hit testing through DeleteRect, so the drawn × and the
// clickable area always coincide.
constexpr int kDeleteWidth = 24;  // the delete control at the right end of a drop-down row
bool g_autoPressArmed = true;     // process-wide: only the first dialog presses OK by itself


// The rectangle is the last kDeleteWidth pixels of the row. For a row at x 0 with width 200
// (right() is 199), it starts at x 175 with width 24.
QRect DeleteRect(const QRect& row) { return QRect(row.right() - kDeleteWidth, row.top(), kDeleteWidth, row.height()); }

// Rows 30 pixels high with a "×" delete control at the right.
class UserRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Every row gets kRowHeight regardless of font or style.
        size.setHeight(CDlgTamsinLogin::kRowHeight);
        return size;
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(QPen(QColor(200, 60, 60), 2));
        // Insets the 24 by 30 delete area to a 10 by 12 box for the cross; save and restore keep
        // the red pen from reaching later rows.
        const QRect box = DeleteRect(option.rect).adjusted(7, 9, -7, -9);
        painter->drawLine(box.topLeft(), box.bottomRight());
        painter->drawLine(box.topRight(), box.bottomLeft());
        painter->restore();
    }
};

}  // namespace

// Lets tests re-enable or block the one-time automatic OK press.
void CDlgTamsinLogin::ArmAutoPress(bool armed) { g_autoPressArmed = armed; }

CDlgTamsinLogin::CDlgTamsinLogin(CKestrelWorker& worker, QWidget* parent)
    : QDialog(parent), worker_(worker), dialogRunner_([](QDialog& dialog) { return dialog.exec(); }) {
    CRememberedUsers::Instance().LoadUsers();
    setWindowTitle(QStringLiteral("用户登陆"));

    userBox_ = new QComboBox(this);
    userBox_->setObjectName(QString::number(kUserBox));
    userBox_->setEditable(true);
    // Typed names are never added as rows, so the list holds only remembered users.
    userBox_->setInsertPolicy(QComboBox::NoInsert);
    userBox_->setItemDelegate(new UserRowDelegate(userBox_));
    // Mouse events of the pop-up list arrive at its viewport, so the filter is installed there and
    // not on the combo box.
    userBox_->view()->viewport()->installEventFilter(this);
    password_ = new QLineEdit(this);
    password_->setObjectName(QString::number(kPassword));
    password_->setEchoMode(QLineEdit::Password);
    remember_ = new QCheckBox(QStringLiteral("记住密码"), this);
    remember_->setObjectName(QString::number(kRemember));
    autoLogin_ = new QCheckBox(QStringLiteral("自动登录"), this);
    autoLogin_->setObjectName(QString::number(kAutoLogin));
    ok_ = new QPushButton(QStringLiteral("登陆"), this);
    ok_->setObjectName(QString::number(kOk));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QString::number(kCancel));
    local_ = new QPushButton(QStringLiteral("本地设备"), this);
    local_->setObjectName(QString::number(kLocalDevices));
    registerLink_ = new QLabel(QStringLiteral("<a href=\"register\">注册新账户</a>"), this);
    registerLink_->setObjectName(QString::number(kRegisterLink));
    registerLink_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("用户名："), userBox_);
    form->addRow(QStringLiteral("密  码："), password_);
    auto* checks = new QHBoxLayout;
    checks->addWidget(remember_);
    checks->addWidget(autoLogin_);
    checks->addStretch();
    checks->addWidget(registerLink_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(local_);
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(checks);
    layout->addLayout(buttons);
    setFixedWidth(360);

    tip_ = new CDlgLoginTip(this);
    noAnswer_ = new QTimer(this);
    noAnswer_->setSingleShot(true);
    noAnswer_->setInterval(kNoAnswerMs);
    connect(noAnswer_, &QTimer::timeout, this, [this] {
        // A login that already succeeded is left alone; otherwise the buttons come back with the
        // failure text.
        if (worker_.loggedIn()) return;
        SetBusy(false);
        tip_->ShowText(QStringLiteral("网络故障，无法连接到服务器，请稍后重试！"), true);
    });

    connect(ok_, &QPushButton::clicked, this, &CDlgTamsinLogin::PressOk);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(local_, &QPushButton::clicked, this, &QDialog::reject);
    connect(registerLink_, &QLabel::linkActivated, this, &CDlgTamsinLogin::RunRegistration);
    connect(userBox_, &QComboBox::activated, this, [this](int index) {
        // `activated` fires only on a user's choice; the item data is the record pointer FillUsers
        // stored.
        ShowUser(static_cast<const UserLoginInfo*>(userBox_->itemData(index).value<void*>()));
    });
    connect(userBox_->lineEdit(), &QLineEdit::textEdited, this, &CDlgTamsinLogin::OnUserEdited);

    FillUsers();
    if (userBox_->count() > 0) {
        // FillUsers adds rows in the order of users(), so row 0 and users().front() are the same
        // record.
        userBox_->setCurrentIndex(0);
        ShowUser(CRememberedUsers::Instance().users().front().get());
    }
    // The auto-login box starts from the settings record, not from the chosen user.
    autoLogin_->setChecked(CAppSettings::Instance().Record().autoLogin != 0);
}

CDlgTamsinLogin::~CDlgTamsinLogin() = default;

void CDlgTamsinLogin::FillUsers() {
    // The blocker stops clear and addItem from emitting activated; clear also wipes the edit text,
    // so the typed name is put back afterwards.
    const QSignalBlocker block(userBox_);
    const QString typed = userBox_->currentText();
    userBox_->clear();
    for (const auto& user : CRememberedUsers::Instance().users())
        userBox_->addItem(dialog::FromAnsiField(user->userName, sizeof user->userName), QVariant::fromValue(static_cast<void*>(user.get())));
    userBox_->setEditText(typed);
}

void CDlgTamsinLogin::ShowUser(const UserLoginInfo* user) {
    // A row without a record pointer changes nothing.
    if (!user) return;
    const QString password = dialog::FromAnsiField(user->password, sizeof user->password);
    password_->setText(password);
    // "记住密码" is shown checked exactly when a password is stored.
    remember_->setChecked(!password.isEmpty());
}

void CDlgTamsinLogin::OnUserEdited(const QString& text) {
    // The password is cleared on every edit so it never stays paired with a different name; it is
    // refilled only when the text matches a remembered user.
    password_->clear();
    if (const UserLoginInfo* user = CRememberedUsers::Instance().Find(dialog::Ansi(text))) ShowUser(user);
}

void CDlgTamsinLogin::RemoveUserAt(int index) {
    // The pointer is read before the row is removed, because removeItem discards the item data.
    auto* user = static_cast<const UserLoginInfo*>(userBox_->itemData(index).value<void*>());
    if (!user) return;
    CRememberedUsers& users = CRememberedUsers::Instance();
    // Clears the current user before removing the record, so `current` never refers to a removed
    // user.
    if (users.current() == user) users.SetCurrent(nullptr);
    users.Remove(user);
    users.SaveUsers();
    const QSignalBlocker block(userBox_);
    const QString typed = userBox_->currentText();
    userBox_->removeItem(index);
    userBox_->setEditText(typed);
}

void CDlgTamsinLogin::SetBusy(bool busy) {
    ok_->setEnabled(!busy);
    cancel_->setEnabled(!busy);
    // The no-answer timer runs only while the buttons are disabled.
    if (busy) noAnswer_->start();
    else noAnswer_->stop();
}

void CDlgTamsinLogin::PressOk() {
    // Guards the automatic press from showEvent and the press from RunRegistration while a login
    // is already running.
    if (!ok_->isEnabled()) return;
    const QString name = userBox_->currentText();
    const QString password = password_->text();
    if (name.isEmpty()) {
        CPrompt::Error(this, QStringLiteral("请输入用户名！"));
        return;
    }
    if (password.isEmpty()) {
        CPrompt::Error(this, QStringLiteral("请输入密码！"));
        return;
    }
    const std::string userAnsi = dialog::Ansi(name);
    const std::string passwordAnsi = dialog::Ansi(password);
    CRememberedUsers& users = CRememberedUsers::Instance();
    // Remembering and saving happen before the login starts, so these choices persist even if the
    // login fails; FillUsers then shows the updated list.
    users.PrepareLogin(userAnsi, passwordAnsi, remember_->isChecked(), autoLogin_->isChecked());
    CAppSettings::Instance().Save();
    users.SaveUsers();
    FillUsers();

    SetBusy(true);
    worker_.SetCredentials(userAnsi, passwordAnsi);
    worker_.StartLogin();
    tip_->ShowText(QStringLiteral("正在尝试第1次登陆..."), false);
}

void CDlgTamsinLogin::OnLoginResult(int result, int attempt) {
    SetBusy(false);
    switch (result) {
    // Success only hides the strip; ending the dialog is left to the caller.
    case 0: tip_->hide(); return;
    case 1: tip_->ShowText(QStringLiteral("密码错误，请稍后重试！"), true); return;
    case 2:
        // Once `attempt` reaches kLoginAttempts, the cycle is over. Below it, for example at
        // attempt 3, the strip reads "正在尝试第3次登陆...".
        if (attempt >= CKestrelWorker::kLoginAttempts) {
            tip_->ShowText(QStringLiteral("网络故障，无法连接到服务器，请稍后重试！"), true);
        } else {
            tip_->ShowText(QStringLiteral("正在尝试第%1次登陆...").arg(attempt), false);
            // SetBusy(false) above stopped the timer, so it is started again here directly.
            noAnswer_->start();  // the cycle goes on: its next result restarts the watch
        }
        return;
    default: return;
    }
}

void CDlgTamsinLogin::RunRegistration() {
    CDlgUserRegister dialog(worker_, this);
    if (dialogRunner_(dialog) != QDialog::Accepted) return;
    CRememberedUsers& users = CRememberedUsers::Instance();
    // AddFront puts the new account first, which is why row 0 is selected after FillUsers.
    users.AddFront(dialog.UserName(), dialog.Password());
    users.SaveUsers();
    FillUsers();
    userBox_->setCurrentIndex(0);
    password_->setText(dialog::FromAnsi(dialog.Password()));
    // The registered password is already in the field, so OK logs the new account in at once.
    PressOk();
}

void CDlgTamsinLogin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (g_autoPressArmed && CAppSettings::Instance().Record().autoLogin) {
        // The flag is cleared before the press is queued, so later login dialogs in the process
        // never press OK by themselves.
        g_autoPressArmed = false;
        // A zero-delay single shot runs PressOk from the event loop after showing has finished.
        QTimer::singleShot(0, this, &CDlgTamsinLogin::PressOk);
    }
}

void CDlgTamsinLogin::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    // The status strip is moved along only while it is visible.
    if (tip_->isVisible()) tip_->FollowOwner();
}

void CDlgTamsinLogin::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (tip_->isVisible()) tip_->FollowOwner();
}

void CDlgTamsinLogin::hideEvent(QHideEvent* event) {
    tip_->hide();
    // Stopping the timer keeps the failure text from appearing on a hidden dialog.
    noAnswer_->stop();
    QDialog::hideEvent(event);
}

void CDlgTamsinLogin::mousePressEvent(QMouseEvent* event) {
    // Stores the press point relative to the frame's top-left. Pressing at (500,300) with the
    // frame at (400,250) gives (100,50); dragging to (520,310) then moves the frame to (420,260).
    if (event->button() == Qt::LeftButton) dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QDialog::mousePressEvent(event);
}

void CDlgTamsinLogin::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - dragOffset_);
    QDialog::mouseMoveEvent(event);
}

bool CDlgTamsinLogin::eventFilter(QObject* watched, QEvent* event) {
    // A press on a row's delete control forgets that user instead of choosing it.
    if (watched == userBox_->view()->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
        const QPoint position = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = userBox_->view()->indexAt(position);
        if (index.isValid() && DeleteRect(userBox_->view()->visualRect(index)).contains(position)) {
            // Both press and release on the × are swallowed, so the press neither selects the row
            // nor closes the pop-up; the user is removed on release only.
            if (event->type() == QEvent::MouseButtonRelease) RemoveUserAt(index.row());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace vm
