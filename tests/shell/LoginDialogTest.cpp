// The login dialog against kestrel-server, with the device tree passing the worker's results on:
// a wrong password is reported in the status strip and gives the buttons back, the right one ends
// the dialog, moves the chosen remembered user to the front and brings the account's devices into
// the tree; logging out empties the account branch again.
#include "client/account/CKestrelWorker.h"
#include "client/account/CRememberedUsers.h"
#include "client/platform/CCodePage.h"
#include "client/shell/CDlgDeviceList.h"
#include "client/shell/CDlgLoginTip.h"
#include "client/shell/CDlgTamsinLogin.h"
#include "client/shell/CPrompt.h"
#include "tests/support/KestrelServerProcess.h"
#include "tests/support/EventWait.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <chrono>
#include <functional>
#include <thread>

namespace vm {
namespace {

using namespace std::chrono_literals;

using test::WaitWithEvents;

// Returns the name of the first remembered user, read from its fixed-size name field with the
// field's size passed on, so a name that fills the field is still bounded; an empty list gives an
// empty string rather than touching front() of nothing.
std::string FrontUser() {
    const auto& users = CRememberedUsers::Instance().users();
    return users.empty() ? std::string() : CCodePage::FromField(users.front()->userName, sizeof users.front()->userName);
}

// One server run covers the whole flow in order: a failed attempt, a successful one with the same
// dialog, the device directory reaching the tree, and logout.
TEST(LoginDialog, WrongPasswordThenLoginWithARememberedUserAndLogout) {
    test::KestrelServerProcess server;
    ASSERT_TRUE(server.Start()) << server.Error();
    ASSERT_TRUE(server.AddUser("alice", "secret1", "Alice"));
    ASSERT_TRUE(server.AddDevice("ALICE00000000001", "Porch", "ssp://127.0.0.1:1"));
    ASSERT_TRUE(server.Bind("alice", "ALICE00000000001"));
    const auto folder = test::FreshDir("login");
    ASSERT_TRUE(server.WriteClientSettings(folder));
    // The worker reads the settings file written into the fresh folder just above, which points it
    // at the server started in this test.
    CKestrelWorker worker(folder / "LocalDevInfos.dat", folder / "CameraClient.ini");

    CRememberedUsers& users = CRememberedUsers::Instance();
    // Users are loaded before adding, so saved entries stay; bob is added last and so sits first,
    // which makes bob the dialog's initial pick and alice index 1.
    users.LoadUsers();
    users.AddFront("alice", "");
    users.AddFront("bob", "bobpw");
    ASSERT_TRUE(users.SaveUsers());

    // Every prompt is answered true so no message box waits for input; the previous answerer is
    // kept and put back after the block.
    CPrompt::Answerer previous = CPrompt::SetAnswerer([](CPrompt::Kind, const QString&) { return true; });
    CDlgTamsinLogin::ArmAutoPress(false);
    {
        // The tree and dialog live in an inner block so both are destroyed before the prompt
        // answerer is restored.
        CDlgDeviceList tree(nullptr, worker);
        CDlgTamsinLogin dialog(worker);
        tree.SetLoginDialog(&dialog);
        dialog.show();
        ASSERT_EQ(dialog.UserBox()->count(), 2);
        EXPECT_EQ(dialog.UserBox()->currentText(), QStringLiteral("bob"));
        EXPECT_EQ(dialog.PasswordEdit()->text(), QStringLiteral("bobpw"));

        dialog.UserBox()->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so it is
        // emitted by hand to run the dialog's handler that fills the password field.
        emit dialog.UserBox()->activated(1);
        EXPECT_TRUE(dialog.PasswordEdit()->text().isEmpty()) << "alice's password was not remembered";
        dialog.PasswordEdit()->setText(QStringLiteral("wrong"));
        // Pressing OK starts the login without waiting for the server: the button is disabled and
        // the first-attempt text shows at once.
        dialog.PressOk();
        EXPECT_FALSE(dialog.OkButton()->isEnabled());
        EXPECT_EQ(dialog.Tip()->Text(), QStringLiteral("正在尝试第1次登陆..."));
        // The chosen user is moved to the front when OK is pressed, before the server has
        // answered.
        EXPECT_EQ(FrontUser(), "alice") << "the chosen user moves to the front";
        // WaitWithEvents keeps the event loop running for up to 15 s so the worker's result can
        // reach the dialog.
        ASSERT_TRUE(WaitWithEvents([&] { return dialog.Tip()->Text() == QStringLiteral("密码错误，请稍后重试！"); }, 15s))
            << dialog.Tip()->Text().toStdString();
        EXPECT_TRUE(dialog.OkButton()->isEnabled());
        EXPECT_FALSE(worker.loggedIn());
        // A result of 0 means the dialog was neither accepted nor rejected.
        EXPECT_EQ(dialog.result(), 0) << "the dialog stays open";

        dialog.PasswordEdit()->setText(QStringLiteral("secret1"));
        dialog.PressOk();
        ASSERT_TRUE(WaitWithEvents([&] { return dialog.result() == QDialog::Accepted; }, 15s));
        EXPECT_TRUE(worker.loggedIn());
        EXPECT_EQ(FrontUser(), "alice");
        ASSERT_NE(users.current(), nullptr);
        EXPECT_STREQ(users.current()->userName, "alice");
        // The tree is detached from the dialog once login has succeeded, before its own handling
        // of the directory is checked.
        tree.SetLoginDialog(nullptr);

        // The directory arrives and the tree shows the account's device.
        ASSERT_TRUE(WaitWithEvents([&] { return tree.AccountTop()->text(0) == QStringLiteral("远程设备(0/1)"); }, 15s))
            << tree.AccountTop()->text(0).toStdString();
        ASSERT_EQ(tree.AccountTop()->childCount(), 1);
        // The id ALICE00000000001 has 16 characters and the caption shows its last 12,
        // E00000000001, after the device name.
        EXPECT_EQ(tree.AccountTop()->child(0)->text(0), QStringLiteral("Porch(E00000000001)"));

        // Logout takes effect within this call, so its results are checked without waiting.
        tree.RunAccountCommand(CDlgDeviceList::kCmdLogout);
        EXPECT_FALSE(worker.loggedIn());
        EXPECT_EQ(tree.AccountTop()->childCount(), 0);
        EXPECT_EQ(tree.AccountTop()->text(0), QStringLiteral("远程设备(0/0)"));
    }
    CPrompt::SetAnswerer(previous);
}

}  // namespace
}  // namespace vm
