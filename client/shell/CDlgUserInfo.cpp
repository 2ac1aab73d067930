/*
 * Lets the logged-in user change the nickname and password. The account and nickname are prefilled
 * from the worker's first user entry. On OK the fields are checked and the worker's ModifyUser is
 * called. On success, a password remembered for this account is replaced with the new one and the
 * remembered users are saved.
 */
#include "client/shell/CDlgUserInfo.h"

#include "client/account/CKestrelWorker.h"
#include "client/account/CRememberedUsers.h"
#include "client/platform/CCodePage.h"
#include "client/shell/CPrompt.h"
#include "client/shell/DialogText.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

#include <cstring>

namespace vm {

CDlgUserInfo::CDlgUserInfo(CKestrelWorker& worker, QWidget* parent) : QDialog(parent), worker_(worker) {
    setWindowTitle(QStringLiteral("修改用户"));
    account_ = dialog::LineEdit(this, kAccount, false);
    account_->setReadOnly(true);
    nickname_ = dialog::LineEdit(this, kNickname, false);
    oldPassword_ = dialog::LineEdit(this, kOldPassword, true);
    newPassword_ = dialog::LineEdit(this, kNewPassword, true);
    confirm_ = dialog::LineEdit(this, kConfirm, true);
    // Fields stay empty when not logged in or when the worker returns no entries; the account is
    // read-only, so it always names the fetched entry.
    if (worker_.loggedIn()) {
        const std::vector<UserInfo> users = worker_.userEntries();
        if (!users.empty()) {
            account_->setText(dialog::FromAnsi(CCodePage::FromField(users.front().userName, sizeof users.front().userName)));
            nickname_->setText(dialog::FromAnsi(CCodePage::FromField(users.front().nickname, sizeof users.front().nickname)));
        }
    }
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgUserInfo::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgUserInfo::reject);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("账号："), account_);
    form->addRow(QStringLiteral("昵称："), nickname_);
    form->addRow(QStringLiteral("旧密码："), oldPassword_);
    form->addRow(QStringLiteral("新密码："), newPassword_);
    form->addRow(QStringLiteral("确认密码："), confirm_);
    form->addRow(buttons);
}

void CDlgUserInfo::accept() {
    if (oldPassword_->text().isEmpty()) {
        CPrompt::Error(this, QStringLiteral("请输入密码！"));
        return;
    }
    // Two empty fields count as matching, so the dialog accepts an empty new password.
    if (newPassword_->text() != confirm_->text()) {
        CPrompt::Error(this, QStringLiteral("确认密码不正确！"));
        return;
    }
    const std::string account = dialog::Ansi(account_->text());
    const std::string newPassword = dialog::Ansi(newPassword_->text());
    // The account and passwords go to the worker in ANSI, the nickname as UTF-8; on failure the
    // dialog stays open with its fields intact.
    if (!worker_.ModifyUser(account, dialog::Ansi(oldPassword_->text()), nickname_->text().toStdString(), newPassword)) {
        CPrompt::Error(this, QStringLiteral("用户信息修改失败，请重试！"));
        return;
    }
    // A remembered password of this account is the old one now: keep the auto-login working.
    CRememberedUsers& users = CRememberedUsers::Instance();
    // The stored password is changed only for a remembered account that has one stored and when
    // the new password is not empty; an account remembered without a password stays without one.
    if (UserLoginInfo* user = users.Find(account); user && !newPassword.empty() && user->password[0] != '\0') {
        CCodePage::CopyToField(user->password, sizeof user->password, newPassword, false);
        users.SaveUsers();
    }
    CPrompt::Information(this, QStringLiteral("用户信息修改成功，请牢记您的新密码！"));
    // The dialog closes only after ModifyUser has succeeded.
    QDialog::accept();
}

}  // namespace vm
