/*
 * Shows the bind or unbind form. On OK it checks the trimmed fields and then calls the worker's
 * BindDevice or UnbindDevice with the ANSI-converted strings. A refused field or a failed request
 * shows an error and keeps the dialog open; only success closes it as accepted.
 */
#include "client/shell/CDlgDeviceBind.h"

#include "client/account/CKestrelWorker.h"
#include "client/platform/CCodePage.h"
#include "client/shell/CPrompt.h"
#include "client/shell/DialogText.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace vm {

CDlgDeviceBind::CDlgDeviceBind(CKestrelWorker& worker, Mode mode, const std::string& deviceId,
                               std::uint32_t treeItem, QWidget* parent)
    : QDialog(parent), worker_(worker), mode_(mode), treeItem_(treeItem) {
    const bool unbind = mode_ == Mode::kUnbind;
    setWindowTitle(unbind ? QStringLiteral("Vistamon设备解绑") : QStringLiteral("Vistamon设备绑定"));
    deviceId_ = dialog::LineEdit(this, kDeviceId, false);
    account_ = dialog::LineEdit(this, kAccount, false);
    password_ = dialog::LineEdit(this, kPassword, true);
    // An empty identifier falls back to kDefaultId. The account and password come from the
    // worker's current session.
    deviceId_->setText(deviceId.empty() ? QString::fromLatin1(kDefaultId) : dialog::FromAnsi(deviceId));
    account_->setText(dialog::FromAnsi(worker_.userName()));
    password_->setText(dialog::FromAnsi(worker_.password()));
    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(unbind ? QStringLiteral("解绑") : QStringLiteral("绑定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgDeviceBind::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgDeviceBind::reject);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("设备ID："), deviceId_);
    form->addRow(QStringLiteral("账号："), account_);
    form->addRow(QStringLiteral("密码："), password_);
    form->addRow(buttons);
}

void CDlgDeviceBind::accept() {
    const QString id = deviceId_->text().trimmed();
    const QString account = account_->text().trimmed();
    const QString password = password_->text().trimmed();
    // The trimmed texts are written back, so the fields show exactly what is checked and sent.
    deviceId_->setText(id);
    account_->setText(account);
    password_->setText(password);
    // The identifier length is checked before the credentials, so a wrong length is reported even
    // when the credentials are empty.
    if (id.size() != CKestrelWorker::kBindIdLengthLong && id.size() != CKestrelWorker::kBindIdLengthShort) {
        CPrompt::Error(this, QStringLiteral("设备ID号长度应该为 16 或 12 位。"));
        return;
    }
    if (account.isEmpty() || password.isEmpty()) {
        CPrompt::Error(this, QStringLiteral("请输入用户名及密码！"));
        return;
    }
    const std::string idAnsi = dialog::Ansi(id);
    if (mode_ == Mode::kBind) {
        if (!worker_.BindDevice(dialog::Ansi(account), idAnsi, dialog::Ansi(password))) {
            CPrompt::Error(this, QStringLiteral("对不起，设备绑定失败！"));
            return;
        }
        CPrompt::Information(this, QStringLiteral("设备绑定成功！"));
        QDialog::accept();
        return;
    }
    // The hook runs before the request, so it also runs when the unbind then fails.
    if (beforeUnbind_) beforeUnbind_(idAnsi);
    if (!worker_.UnbindDevice(dialog::Ansi(account), idAnsi, dialog::Ansi(password))) {
        CPrompt::Error(this, QStringLiteral("对不起，设备解绑失败！"));
        return;
    }
    // A tree item of 0 means there is no item to remove, and no event is posted.
    if (treeItem_) worker_.PostEvent(kEventRemoveTreeItem, static_cast<LPARAM>(treeItem_));
    CPrompt::Information(this, QStringLiteral("设备解绑成功！"));
    QDialog::accept();
}

}  // namespace vm
