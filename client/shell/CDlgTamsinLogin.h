#pragma once
// The login dialog: the remembered users in an editable drop-down (1120, rows 30 pixels high, each
// with a delete control), the password (1152), "记住密码" (1102), "自动登录" (1087), "登陆" (OK),
// "取消", "本地设备" (1067, leaves like cancel), the link "注册新账户" (1239), and the status
// strip below it (CDlgLoginTip). OK remembers the user (CRememberedUsers::PrepareLogin), saves the
// settings and the users, hands the credentials to the worker and starts the login; the dialog
// stays open until the device tree passes on the worker's result (OnLoginResult) and ends it on
// success. With "开机后自动登陆" on, the first login dialog of the process presses OK by itself.
//
// Texts: user names and passwords are kept in the ANSI code page, as the remembered users hold
// them.
#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace vm {

class CDlgLoginTip;
class CKestrelWorker;
struct UserLoginInfo;

class CDlgTamsinLogin : public QDialog {
    Q_OBJECT
public:
    enum Control : int {
        kUserBox = 1120, kPassword = 1152, kRemember = 1102, kAutoLogin = 1087, kOk = 1, kCancel = 2,
        kLocalDevices = 1067, kRegisterLink = 1239,
    };
    static constexpr int kRowHeight = 30;
    // The service accepted the connection but never answered: after this long without a result
    // the buttons come back with the network failure text.
    static constexpr int kNoAnswerMs = 25000;

    using DialogRunner = std::function<int(QDialog& dialog)>;

    CDlgTamsinLogin(CKestrelWorker& worker, QWidget* parent = nullptr);
    ~CDlgTamsinLogin() override;

    QComboBox* UserBox() const { return userBox_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QCheckBox* RememberBox() const { return remember_; }
    QCheckBox* AutoLoginBox() const { return autoLogin_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* LocalButton() const { return local_; }
    CDlgLoginTip* Tip() const { return tip_; }

    // OK: checks the fields, remembers the user and starts the login.
    void PressOk();
    // The worker's login event as the device tree passes it on: 0 accepted, 1 refused,
    // 2 a connection attempt failed (`attempt` of 6).
    void OnLoginResult(int result, int attempt);
    // The drop-down's delete control: forgets the user of row `index` and saves the users.
    void RemoveUserAt(int index);
    // "注册新账户": the registration dialog; a registered account is remembered at the front,
    // selected and logged in.
    void RunRegistration();
    void SetDialogRunner(DialogRunner runner) { dialogRunner_ = std::move(runner); }

    // Whether the next login dialog presses OK by itself when "开机后自动登陆" is on (tests).
    static void ArmAutoPress(bool armed);

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillUsers();
    void ShowUser(const UserLoginInfo* user);
    void OnUserEdited(const QString& text);
    void SetBusy(bool busy);

    CKestrelWorker& worker_;
    QComboBox* userBox_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QCheckBox* autoLogin_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* local_ = nullptr;
    QLabel* registerLink_ = nullptr;
    CDlgLoginTip* tip_ = nullptr;
    QTimer* noAnswer_ = nullptr;
    DialogRunner dialogRunner_;
    QPoint dragOffset_;
};

}  // namespace vm
