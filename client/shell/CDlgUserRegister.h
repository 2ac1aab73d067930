#pragma once
// Creates an account: user name (1161) and nickname (1151), both preset to "ZephyrUser", password
// (1155) and its confirmation (1141). The user name is trimmed and lower-cased, the nickname
// trimmed; empty or mismatching fields are refused before any request ("错误" boxes). After a
// successful registration the dialog keeps the user name and password for the login dialog.
#include <QDialog>

#include <string>

class QLineEdit;

namespace vm {

class CKestrelWorker;

class CDlgUserRegister : public QDialog {
    Q_OBJECT
public:
    enum Control : int { kUserName = 1161, kNickname = 1151, kPassword = 1155, kConfirm = 1141 };
    static constexpr const char* kPreset = "ZephyrUser";

    CDlgUserRegister(CKestrelWorker& worker, QWidget* parent = nullptr);

    QLineEdit* UserNameEdit() const { return userName_; }
    QLineEdit* NicknameEdit() const { return nickname_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QLineEdit* ConfirmEdit() const { return confirm_; }
    // The registered account (ANSI), valid after OK.
    const std::string& UserName() const { return registeredUser_; }
    const std::string& Password() const { return registeredPassword_; }

    void accept() override;

private:
    CKestrelWorker& worker_;
    QLineEdit* userName_ = nullptr;
    QLineEdit* nickname_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    std::string registeredUser_;
    std::string registeredPassword_;
};

}  // namespace vm
