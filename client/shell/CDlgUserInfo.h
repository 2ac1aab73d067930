#pragma once
// The logged-in user's information: account (1131, read-only), nickname (1133), old password
// (1134), new password (1135) and its confirmation (1136). OK changes the nickname and, when one
// was typed, the password on the service ("提示" boxes).
#include <QDialog>

class QLineEdit;

namespace vm {

class CKestrelWorker;

class CDlgUserInfo : public QDialog {
    Q_OBJECT
public:
    enum Control : int { kAccount = 1131, kNickname = 1133, kOldPassword = 1134, kNewPassword = 1135, kConfirm = 1136 };

    CDlgUserInfo(CKestrelWorker& worker, QWidget* parent = nullptr);

    QLineEdit* AccountEdit() const { return account_; }
    QLineEdit* NicknameEdit() const { return nickname_; }
    QLineEdit* OldPasswordEdit() const { return oldPassword_; }
    QLineEdit* NewPasswordEdit() const { return newPassword_; }
    QLineEdit* ConfirmEdit() const { return confirm_; }

    void accept() override;

private:
    CKestrelWorker& worker_;
    QLineEdit* account_ = nullptr;
    QLineEdit* nickname_ = nullptr;
    QLineEdit* oldPassword_ = nullptr;
    QLineEdit* newPassword_ = nullptr;
    QLineEdit* confirm_ = nullptr;
};

}  // namespace vm
