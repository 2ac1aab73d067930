/*
 * Validates the registration form and asks the worker to create the account, closing with OK only
 * when the worker accepts it. The constructor makes the four edits through dialog::LineEdit with
 * their control numbers, presets two of them and wires the two buttons to accept and reject.
 * accept normalises the entries, checks them in order, then sends the converted user name and
 * password, and keeps both for the caller once registration succeeds.
 */
#include "client/shell/CDlgUserRegister.h"

#include "client/account/CKestrelWorker.h"
#include "client/platform/CCodePage.h"
#include "client/shell/CPrompt.h"
#include "client/shell/DialogText.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

namespace vm {

CDlgUserRegister::CDlgUserRegister(CKestrelWorker& worker, QWidget* parent) : QDialog(parent), worker_(worker) {
    setWindowTitle(QStringLiteral("注册新账户"));
    userName_ = dialog::LineEdit(this, kUserName, false);
    nickname_ = dialog::LineEdit(this, kNickname, false);
    password_ = dialog::LineEdit(this, kPassword, true);
    confirm_ = dialog::LineEdit(this, kConfirm, true);
    // Both edits start with kPreset; on OK the user name is lower-cased, so the untouched preset
    // is sent as "zephyruser".
    userName_->setText(QString::fromLatin1(kPreset));
    nickname_->setText(QString::fromLatin1(kPreset));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("注册"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgUserRegister::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgUserRegister::reject);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("用户名："), userName_);
    form->addRow(QStringLiteral("昵称："), nickname_);
    form->addRow(QStringLiteral("密码："), password_);
    form->addRow(QStringLiteral("确认密码："), confirm_);
    form->addRow(buttons);
}

void CDlgUserRegister::accept() {
    const QString caption = QStringLiteral("错误");
    // The trimmed and lower-cased values are written back into the edits before any check, so the
    // user sees what is sent: "  Bob " becomes "bob", and a name of only spaces becomes empty and
    // is refused.
    const QString user = userName_->text().trimmed().toLower();
    const QString nickname = nickname_->text().trimmed();
    userName_->setText(user);
    nickname_->setText(nickname);
    if (user.isEmpty()) {
        CPrompt::Error(this, QStringLiteral("请输入用户名！"), caption);
        return;
    }
    // The password is neither trimmed nor changed; both checks compare the raw text, so trailing
    // spaces count.
    if (password_->text().isEmpty()) {
        CPrompt::Error(this, QStringLiteral("请输入用户密码！"), caption);
        return;
    }
    if (password_->text() != confirm_->text()) {
        CPrompt::Error(this, QStringLiteral("确认密码不正确！"), caption);
        return;
    }
    const std::string userAnsi = dialog::Ansi(user);
    const std::string passwordAnsi = dialog::Ansi(password_->text());
    // Every false from RegisterUser is reported as a name already in use, and the dialog stays
    // open.
    if (!worker_.RegisterUser(userAnsi, passwordAnsi, nickname.toStdString())) {
        CPrompt::Error(this, QStringLiteral("此帐户名称已经被使用，注册失败！"), caption);
        return;
    }
    // These are set only after a successful request, so UserName and Password stay unchanged after
    // a refused or failed OK.
    registeredUser_ = userAnsi;
    registeredPassword_ = passwordAnsi;
    QDialog::accept();
}

}  // namespace vm
