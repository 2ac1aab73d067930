// The settings dialog against the settings record, the remembered logins, "ShowAlarm" and the
// autostart entry; and the entry itself.
#include "client/account/CAppSettings.h"
#include "client/account/CRememberedUsers.h"
#include "client/platform/CCodePage.h"
#include "client/platform/CProfileIni.h"
#include "client/platform/CProgramFolder.h"
#include "client/platform/CRegisterAX.h"
#include "client/shell/CAutostartEntry.h"
#include "client/shell/CDlgSystemSetting.h"
#include "client/shell/CTamsinExpertApp.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>

#include <cstring>
#include <fstream>
#include <sstream>

namespace vm {
namespace {

using D = CDlgSystemSetting;

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct SystemSettingTest : ::testing::Test {
    // Stored state is wiped before the singletons load, so every test starts from the first-run
    // defaults and no earlier test's saves leak in.
    void SetUp() override {
        CCodePage::SetAnsiName("GBK");
        CRegisterAX(CAppSettings::kRegistryKey).Delete(CAppSettings::kRegistryValue);
        std::filesystem::remove(CProgramFolder::File("CameraClient.ini"));
        CAutostartEntry::Remove();
        CAppSettings::Instance().Load();  // first run: the defaults
        CAppSettings::Instance().LoadShowAlarm();
        CRememberedUsers::Instance().LoadUsers();
    }

    // Reads the binary record back from the registry value rather than from memory, so a passing
    // check shows that a save actually happened.
    static SettingsRecord Stored() {
        SettingsRecord record{};
        CRegisterAX(CAppSettings::kRegistryKey).ReadBinary(CAppSettings::kRegistryValue, &record, sizeof record);
        return record;
    }
    // Sets a checkbox by its control id without clicking it, so only the dialog's save reads the
    // new state.
    static void Check(D& dialog, int id, bool on) { dialog.Control<QCheckBox>(id)->setChecked(on); }
};

TEST_F(SystemSettingTest, OpensWithTheRecordAndItsTexts) {
    // With no user and no device lists the dialog falls back to the record's own flags, and the
    // device-list button stays disabled.
    D dialog(nullptr, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Vistamon - 设置"));
    const SettingsRecord& r = CAppSettings::Instance().Record();
    // The record holds the folder in ANSI bytes, while the line edit shows the same folder
    // converted to UTF-8.
    EXPECT_EQ(dialog.Control<QLineEdit>(D::kRecordFolder)->text().toStdString(),
              CCodePage::AnsiToUtf8(r.recordFolder));
    EXPECT_EQ(dialog.Control<QSpinBox>(D::kSegmentMinutes)->value(), 60);
    EXPECT_TRUE(dialog.Control<QCheckBox>(D::kCheckNewVersions)->isChecked());
    EXPECT_TRUE(dialog.Control<QCheckBox>(D::kLocalMainStream)->isChecked());
    EXPECT_FALSE(dialog.Control<QCheckBox>(D::kShowAlarm)->isChecked());
    EXPECT_EQ(dialog.Control<QLineEdit>(D::kCountryCode)->text(), QStringLiteral("0086"));
    EXPECT_EQ(dialog.Control<QLineEdit>(D::kAreaCode)->text(), QStringLiteral("0755"));
    EXPECT_EQ(dialog.Control<QCheckBox>(D::kAutoLogin)->text(), QStringLiteral("启动后自动登录 "));
    EXPECT_EQ(dialog.Control<QCheckBox>(D::kShowAlarm)->text(), QStringLiteral("报警弹窗(启用/禁用)"));
    EXPECT_EQ(dialog.Control<QPushButton>(D::kCancel)->text(), QStringLiteral("返回(&C)"));
    EXPECT_EQ(dialog.Control<QPushButton>(D::kAutoConnectList)->text(), QStringLiteral("自动连接设备列表.."));
    EXPECT_FALSE(dialog.Control<QPushButton>(D::kAutoConnectList)->isEnabled()) << "no device lists given";
    // The version text must be the fixed prefix, then a month abbreviation, a space-padded day, a
    // year and an hh:mm:ss time inside the parentheses.
    EXPECT_TRUE(dialog.Control<QLabel>(D::kVersion)->text().contains(
        QRegularExpression(QStringLiteral("^Vistamon5\\.1 \\(Build [A-Z][a-z]{2} [ 0-9]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d\\)$"))));

    // These controls exist but are hidden, so findChild must still find them by ControlName.
    for (const int hidden : {D::kRemoteMainStream, D::kCountryCode, D::kAreaCode, D::kLanguageList,
                             D::kLanguageLabel, D::kHomepage})
        EXPECT_TRUE(dialog.findChild<QWidget*>(D::ControlName(hidden))->isHidden()) << hidden;
    for (const int shown : {D::kAutoPage, D::kIFrameOnly, D::kStartWithSystem, D::kAlarmFlashing, D::kBrowse})
        EXPECT_FALSE(dialog.findChild<QWidget*>(D::ControlName(shown))->isHidden()) << shown;
}

TEST_F(SystemSettingTest, OkSavesEveryControlAndCancelSavesNothing) {
    const SettingsRecord before = CAppSettings::Instance().Record();
    {
        D dialog(nullptr, nullptr);
        dialog.Control<QLineEdit>(D::kRecordFolder)->setText(QStringLiteral("/srv/录像/前门"));
        dialog.Control<QSpinBox>(D::kSegmentMinutes)->setValue(15);
        Check(dialog, D::kAlarmFlashing, true);
        Check(dialog, D::kShowAlarm, true);
        Check(dialog, D::kIFrameOnly, true);
        dialog.Control<QPushButton>(D::kCancel)->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    // The in-memory record must be unchanged byte for byte, and none of the three stores may have
    // been written.
    EXPECT_EQ(std::memcmp(&before, &CAppSettings::Instance().Record(), sizeof before), 0) << "record changed";
    EXPECT_FALSE(CRegisterAX(CAppSettings::kRegistryKey).Exists(CAppSettings::kRegistryValue)) << "record saved";
    EXPECT_EQ(CProfileIni::GetString(CProgramFolder::File("CameraClient.ini"), "Other", "ShowAlarm", "none"), "none");
    EXPECT_FALSE(CAutostartEntry::Exists());

    D dialog(nullptr, nullptr);
    dialog.Control<QLineEdit>(D::kRecordFolder)->setText(QStringLiteral("/srv/录像/前门"));
    dialog.Control<QSpinBox>(D::kSegmentMinutes)->setValue(15);
    Check(dialog, D::kCheckNewVersions, false);
    Check(dialog, D::kLocalMainStream, false);
    Check(dialog, D::kAlarmFlashing, true);
    Check(dialog, D::kStartWithSystem, true);
    Check(dialog, D::kAutoLogin, true);
    Check(dialog, D::kAutoConnect, true);
    Check(dialog, D::kIFrameOnly, true);
    Check(dialog, D::kShowAlarm, true);
    dialog.Control<QPushButton>(D::kOk)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Each checkbox lands in its own field; remoteMainStream is hidden, so it stays 0, and the
    // country code keeps its default.
    const SettingsRecord stored = Stored();
    EXPECT_EQ(CCodePage::AnsiToUtf8(stored.recordFolder), "/srv/录像/前门");
    EXPECT_EQ(stored.segmentMinutes, 15);
    EXPECT_EQ(stored.checkNewVersions, 0);
    EXPECT_EQ(stored.localMainStream, 0);
    EXPECT_EQ(stored.alarmFlashing, 1);
    EXPECT_EQ(stored.startWithSystem, 1);
    EXPECT_EQ(stored.autoLogin, 1);
    EXPECT_EQ(stored.autoConnect, 1);
    EXPECT_EQ(stored.localIFrameOnly, 1);
    EXPECT_EQ(stored.remoteMainStream, 0);
    EXPECT_STREQ(stored.countryCode, "0086");
    EXPECT_EQ(CProfileIni::GetString(CProgramFolder::File("CameraClient.ini"), "Other", "ShowAlarm", "none"), "1");
    EXPECT_TRUE(CAutostartEntry::Exists());

    // Switching the autostart off removes the entry at the next save.
    D again(nullptr, nullptr);
    // A new dialog reads back what OK saved, including ShowAlarm from the ini file.
    EXPECT_TRUE(again.Control<QCheckBox>(D::kStartWithSystem)->isChecked());
    EXPECT_TRUE(again.Control<QCheckBox>(D::kShowAlarm)->isChecked());
    Check(again, D::kStartWithSystem, false);
    Check(again, D::kShowAlarm, false);
    // Calling accept() directly saves in the same way as clicking OK.
    again.accept();
    EXPECT_FALSE(CAutostartEntry::Exists());
    // Switching ShowAlarm off writes "0" rather than removing the key.
    EXPECT_EQ(CProfileIni::GetString(CProgramFolder::File("CameraClient.ini"), "Other", "ShowAlarm", "none"), "0");
}

TEST_F(SystemSettingTest, LongRecordingFolderIsKeptWhole) {
    // In GBK each of the 120 characters takes two bytes, so the stored folder is 246 bytes long
    // and must come back without any loss.
    const QString folder = QStringLiteral("/data/") + QString(120, QChar(u'录'));
    D dialog(nullptr, nullptr);
    dialog.Control<QLineEdit>(D::kRecordFolder)->setText(folder);
    dialog.accept();
    EXPECT_EQ(QString::fromStdString(CCodePage::AnsiToUtf8(Stored().recordFolder)), folder);
}

TEST_F(SystemSettingTest, LoggedInUserShowsItsNameAndTakesTheAutomaticFlags) {
    auto& users = CRememberedUsers::Instance();
    // The name is stored in ANSI bytes; the dialog shows it converted back, inside the checkbox
    // caption.
    UserLoginInfo* user = users.AddFront(CCodePage::Utf8ToAnsi("小明"), "");
    user->autoLogin = 1;
    // The record's flag is set to the opposite of the user's to show which one the dialog reads.
    CAppSettings::Instance().Record().autoLogin = 0;
    {
        D dialog(user, nullptr);
        auto* autoLogin = dialog.Control<QCheckBox>(D::kAutoLogin);
        EXPECT_EQ(autoLogin->text(), QStringLiteral("启动后自动登录  到 (小明)"));
        EXPECT_TRUE(autoLogin->isChecked()) << "the user's own flag, not the record's";
        autoLogin->setChecked(false);
        Check(dialog, D::kAutoConnect, true);
        dialog.accept();
    }
    // On accept both automatic flags go to the user. Reloading the users afterwards shows that
    // they were also written to storage.
    EXPECT_EQ(user->autoLogin, 0);
    EXPECT_EQ(user->autoConnect, 1);
    users.LoadUsers();
    const UserLoginInfo* saved = users.Find(CCodePage::Utf8ToAnsi("小明"));
    ASSERT_NE(saved, nullptr) << "the remembered logins were saved";
    EXPECT_EQ(saved->autoLogin, 0);
    EXPECT_EQ(saved->autoConnect, 1);
    // Removing and saving the test user keeps it out of later tests.
    users.Remove(saved);
    users.SaveUsers();
}

TEST(AutostartEntry, WrittenWithAQuotedProgramAndRemoved) {
    // XDG_CONFIG_HOME must be set, because the entry path is built from it.
    const std::filesystem::path expected =
        std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "tamview.desktop";
    EXPECT_EQ(CAutostartEntry::File(), expected);
    // The program path contains a space, so the Exec line must quote it and then append
    // /OnSysStart.
    ASSERT_TRUE(CAutostartEntry::Write("/opt/vista mon/bin/tamview"));
    const std::string text = ReadFile(expected);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"/opt/vista mon/bin/tamview\" /OnSysStart\n"), std::string::npos) << text;
    EXPECT_TRUE(CAutostartEntry::Remove());
    EXPECT_FALSE(std::filesystem::exists(expected));
    EXPECT_TRUE(CAutostartEntry::Remove()) << "removing a missing entry is no failure";

    struct Case {
        const char* path;
        const char* exec;
    };
    for (const Case& c : {Case{"/usr/bin/tamview", R"("/usr/bin/tamview" /OnSysStart)"},
                          Case{R"(/h/a"b$c`d\e)", R"("/h/a\"b\$c\`d\\e" /OnSysStart)"},
                          Case{"/h/100%/tamview", R"("/h/100%%/tamview" /OnSysStart)"}})
        EXPECT_EQ(CAutostartEntry::ExecLine(c.path), c.exec);
}

TEST(AppSettings, SaveWritesRecordEntryAndShowAlarm) {
    CAppSettings& settings = CAppSettings::Instance();
    settings.Load();
    settings.Record().startWithSystem = 1;
    settings.Record().segmentMinutes = 33;
    settings.SetShowAlarm(true);
    // SaveSettings writes the record and the ShowAlarm key, and it writes or removes the autostart
    // entry according to startWithSystem.
    CTamsinExpertApp::SaveSettings();
    EXPECT_TRUE(CAutostartEntry::Exists());
    EXPECT_NE(ReadFile(CAutostartEntry::File()).find(" /OnSysStart"), std::string::npos);
    // A separate instance rather than the singleton, so the values it shows come from storage.
    CAppSettings reread;
    reread.Load();
    reread.LoadShowAlarm();
    EXPECT_EQ(reread.Record().segmentMinutes, 33);
    EXPECT_TRUE(reread.ShowAlarm());

    // Clearing the flag and saving again removes the entry that the first save wrote.
    settings.Record().startWithSystem = 0;
    CTamsinExpertApp::SaveSettings();
    EXPECT_FALSE(CAutostartEntry::Exists());
}

}  // namespace
}  // namespace vm
