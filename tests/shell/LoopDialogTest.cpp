// The loop-play dialog: captions, tree checking rules, the count label, spin wrap, the values shown
// at opening and what OK stores.
#include "client/account/CRememberedUsers.h"
#include "client/shell/CDlgLoopPlaySetting.h"
#include "client/shell/CLoopSettings.h"
#include "client/shell/CPrompt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <cstdio>
#include <memory>
#include <vector>

namespace vm::test {
namespace {

using Mode = CDlgLoopPlaySetting::Mode;

// Builds one device record; snprintf bounds each string to its fixed-size field and terminates it.
// By default a record is top-level, not a group and online; a child names its group by that
// group's groupId in parentId, not by position.
std::unique_ptr<DeviceInfo> Record(const char* id, const char* name, std::int32_t parent = 0,
                                   bool group = false, std::int32_t groupId = 0, int status = kStatusOnline) {
    auto record = std::make_unique<DeviceInfo>();
    std::snprintf(record->deviceId, sizeof(record->deviceId), "%s", id);
    std::snprintf(record->name, sizeof(record->name), "%s", name);
    record->nameCoding = kNameCodingUtf8;
    record->parentId = parent;
    record->isGroup = group ? 1 : 0;
    record->groupId = groupId;
    record->status = status;
    return record;
}

class LoopDialogTest : public ::testing::Test {
protected:
    DeviceList account;
    DeviceList local;
    // Every prompt shown during a test is recorded here and answered true, so tests can check how
    // many appeared and with what text.
    std::vector<std::pair<CPrompt::Kind, QString>> prompts;

    void SetUp() override {
        // account: top-level a1, group "hall" (h1, h2), group "yard" (y1, offline)
        account.push_back(Record("A1", "a1"));
        // hall is a group with groupId 7, which h1 and h2 below use as their parentId.
        account.push_back(Record("G-HALL", "hall", 0, true, 7));
        account.push_back(Record("H1", "h1", 7));
        account.push_back(Record("H2", "h2", 7));
        account.push_back(Record("G-YARD", "yard", 0, true, 8));
        // y1 has status 0, so it counts as offline in the branch's online/total caption.
        account.push_back(Record("Y1", "y1", 8, false, 0, 0));
        local.push_back(Record("L1", "l1", 0, false, 0, 0));
        CPrompt::SetAnswerer([this](CPrompt::Kind kind, const QString& text) {
            prompts.emplace_back(kind, text);
            return true;
        });
    }
    // The answerer is cleared so the lambda holding this fixture is not called after the fixture
    // is gone.
    void TearDown() override { CPrompt::SetAnswerer({}); }

    // Looks a control up by the object name the dialog gives each id; EXPECT rather than ASSERT
    // lets the test go on and fail on the null pointer instead.
    template <typename T>
    static T* Control(const CDlgLoopPlaySetting& dialog, int id) {
        T* control = dialog.findChild<T*>(CDlgLoopPlaySetting::ControlName(id));
        EXPECT_NE(control, nullptr) << "control " << id;
        return control;
    }
    static QTreeWidgetItem* Item(const CDlgLoopPlaySetting& dialog, const QString& caption) {
        const auto found = Control<QTreeWidget>(dialog, CDlgLoopPlaySetting::kTree)
                               ->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        EXPECT_EQ(found.size(), 1) << caption.toStdString();
        // value(0) gives a null pointer when nothing matched, instead of failing like at(0).
        return found.value(0);
    }
    static QString CountText(const CDlgLoopPlaySetting& dialog) {
        return Control<QLabel>(dialog, CDlgLoopPlaySetting::kCountLabel)->text();
    }
    // Changing the check state directly goes through the same item-change handling as a user's
    // click.
    static void Click(QTreeWidgetItem* item, bool on) { item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked); }
    static bool Checked(QTreeWidgetItem* item) { return item->checkState(0) == Qt::Checked; }
};

TEST_F(LoopDialogTest, CaptionsAndTreeOfBothModes) {
    CDlgLoopPlaySetting loop(Mode::kLoopPlay, account, local, nullptr, {});
    EXPECT_EQ(loop.windowTitle(), QStringLiteral("Vistamon - 轮播设置"));
    QTreeWidget* tree = Control<QTreeWidget>(loop, CDlgLoopPlaySetting::kTree);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    // Account shows 3/4: a1, h1 and h2 are online and y1 is offline; the two group records are not
    // counted.
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("远程设备(3/4)"));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("本地设备(0/1)"));
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("hall(2/2)"));
    EXPECT_TRUE(Control<QCheckBox>(loop, CDlgLoopPlaySetting::kShowAccount)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(loop, CDlgLoopPlaySetting::kShowLocal)->isChecked());
    EXPECT_EQ(CountText(loop), QStringLiteral("已选择 0 个设备。"));
    // The 9 caption starts with a space, which lines its digit up with the two-digit ones.
    const char* gridTexts[] = {" 9 个摄像头", "16 个摄像头", "25 个摄像头", "36 个摄像头", "49 个摄像头"};
    for (int id = CDlgLoopPlaySetting::kGridFirst; id <= CDlgLoopPlaySetting::kGridLast; ++id)
        EXPECT_EQ(Control<QAbstractButton>(loop, id)->text(),
                  QString::fromUtf8(gridTexts[id - CDlgLoopPlaySetting::kGridFirst]));

    // With no devices at all, both top branches still appear, each with 0/0.
    CDlgLoopPlaySetting autoConnect(Mode::kAutoConnect, DeviceList{}, DeviceList{}, nullptr, {});
    EXPECT_EQ(autoConnect.windowTitle(), QStringLiteral("开机自动连接设备管理"));
    QTreeWidget* empty = Control<QTreeWidget>(autoConnect, CDlgLoopPlaySetting::kTree);
    EXPECT_EQ(empty->topLevelItem(0)->text(0), QStringLiteral("远程设备(0/0)"));
    EXPECT_EQ(empty->topLevelItem(1)->text(0), QStringLiteral("本地设备(0/0)"));
}

TEST_F(LoopDialogTest, CheckingFollowsChildrenAndDirectParent) {
    CDlgLoopPlaySetting dialog(Mode::kLoopPlay, account, local, nullptr, {});
    QTreeWidgetItem* hall = Item(dialog, "hall(2/2)");
    QTreeWidgetItem* h1 = Item(dialog, "h1(H1)");
    QTreeWidgetItem* h2 = Item(dialog, "h2(H2)");
    QTreeWidgetItem* branch = hall->parent();

    Click(hall, true);  // a group checks everything below it and its parent
    EXPECT_TRUE(Checked(h1) && Checked(h2) && Checked(branch));
    EXPECT_TRUE(hall->isExpanded());
    EXPECT_EQ(CountText(dialog), QStringLiteral("已选择 2 个设备。"));

    Click(h1, false);  // a sibling is still checked: the group stays
    EXPECT_TRUE(Checked(hall));
    // Unchecking the last checked child unchecks its group, but the change stops there and does
    // not climb to the account branch.
    Click(h2, false);  // the last one: the group follows, its own parent does not
    EXPECT_FALSE(Checked(hall));
    EXPECT_TRUE(Checked(branch)) << "only the direct parent is unchecked";
    EXPECT_EQ(CountText(dialog), QStringLiteral("已选择 0 个设备。"));

    Click(Item(dialog, "l1(L1)"), true);
    EXPECT_TRUE(Checked(Control<QTreeWidget>(dialog, CDlgLoopPlaySetting::kTree)->topLevelItem(1)));

    // Check all counts every device whatever its status: a1, h1, h2, the offline y1 and the
    // offline l1 make 5.
    Control<QPushButton>(dialog, CDlgLoopPlaySetting::kCheckAll)->click();
    EXPECT_EQ(CountText(dialog), QStringLiteral("已选择 5 个设备。"));
    Control<QPushButton>(dialog, CDlgLoopPlaySetting::kUncheckAll)->click();
    EXPECT_EQ(dialog.CheckedDeviceCount(), 0);
}

TEST_F(LoopDialogTest, SpinsWrapBetweenFiveAndThirty) {
    CDlgLoopPlaySetting dialog(Mode::kLoopPlay, account, local, nullptr, {});
    // The ids are cast to int because the braced list needs one element type.
    for (int id : {int(CDlgLoopPlaySetting::kPeriod), int(CDlgLoopPlaySetting::kInterval)}) {
        QSpinBox* spin = Control<QSpinBox>(dialog, id);
        // The spins run from 5 to 30 and wrap: one step up from 30 gives 5 and one step down from
        // 5 gives 30, while 17 simply steps to 18.
        spin->setValue(30);
        spin->stepBy(1);
        EXPECT_EQ(spin->value(), 5) << id;
        spin->stepBy(-1);
        EXPECT_EQ(spin->value(), 30) << id;
        spin->setValue(17);
        spin->stepBy(1);
        EXPECT_EQ(spin->value(), 18) << id;
    }
}

TEST_F(LoopDialogTest, LoopModeShowsDefaultsAndHandsBackTheCheckedDevicesInTreeOrder) {
    // The last argument is the current loop list, h2 and l1; those devices open checked.
    CDlgLoopPlaySetting dialog(Mode::kLoopPlay, account, local, nullptr, {account[3].get(), local[0].get()});
    EXPECT_EQ(dialog.CheckedDeviceCount(), 2) << "the current loop list shows checked";
    // This grid button is the one checked by default; 1171 below is another button in the same
    // range.
    EXPECT_TRUE(Control<QAbstractButton>(dialog, 1168)->isChecked());
    EXPECT_EQ(Control<QSpinBox>(dialog, CDlgLoopPlaySetting::kPeriod)->value(), 5);
    EXPECT_EQ(Control<QSpinBox>(dialog, CDlgLoopPlaySetting::kInterval)->value(), 10);

    Click(Item(dialog, "a1(A1)"), true);
    Control<QAbstractButton>(dialog, 1171)->setChecked(true);
    Control<QCheckBox>(dialog, CDlgLoopPlaySetting::kAutoRecord)->setChecked(true);
    Control<QCheckBox>(dialog, CDlgLoopPlaySetting::kWallMode)->setChecked(true);
    Control<QSpinBox>(dialog, CDlgLoopPlaySetting::kPeriod)->setValue(12);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Tree order: groups come before devices at each level.
    EXPECT_EQ(dialog.ChosenDevices(), (std::vector<DeviceInfo*>{account[3].get(), account[0].get(), local[0].get()}));
    EXPECT_EQ(dialog.Settings().gridSize, 6);
    EXPECT_EQ(dialog.Settings().period, 12);
    EXPECT_EQ(dialog.Settings().autoRecord, 1);
    // autoSnapshot stays 0 because only auto-record was turned on.
    EXPECT_EQ(dialog.Settings().autoSnapshot, 0);
    EXPECT_EQ(dialog.Settings().wallMode, 1);
    EXPECT_TRUE(prompts.empty());
}

// Checking and then unchecking y1 returns the count to 0; OK then shows a single exclamation
// prompt and the dialog is not accepted.
TEST_F(LoopDialogTest, OkWithoutAnyDeviceIsRefused) {
    CDlgLoopPlaySetting dialog(Mode::kLoopPlay, account, local, nullptr, {});
    Click(Item(dialog, "y1(Y1)"), true);
    Click(Item(dialog, "y1(Y1)"), false);
    ASSERT_EQ(dialog.CheckedDeviceCount(), 0);
    dialog.accept();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].first, CPrompt::kExclamation);
    EXPECT_EQ(prompts[0].second, QStringLiteral("请至少选择 1 个设备！"));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(LoopDialogTest, HiddenBranchIsNotChosenAndRefreshKeepsChecks) {
    CDlgLoopPlaySetting dialog(Mode::kLoopPlay, account, local, nullptr, {});
    Control<QPushButton>(dialog, CDlgLoopPlaySetting::kCheckAll)->click();
    // Refresh rebuilds the tree but keeps every check made before it.
    Control<QPushButton>(dialog, CDlgLoopPlaySetting::kRefresh)->click();
    EXPECT_EQ(dialog.CheckedDeviceCount(), 5);
    // Hiding the account branch removes it from the tree, so its checked devices are left out of
    // the chosen list on OK.
    Control<QCheckBox>(dialog, CDlgLoopPlaySetting::kShowAccount)->setChecked(false);
    QTreeWidget* tree = Control<QTreeWidget>(dialog, CDlgLoopPlaySetting::kTree);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("本地设备(0/1)"));
    dialog.accept();
    EXPECT_EQ(dialog.ChosenDevices(), (std::vector<DeviceInfo*>{local[0].get()}));
}

// The user's stored settings drive the dialog in this mode: a period of 0 opens as 5, and a grid
// size of 0 matches no radio button.
TEST_F(LoopDialogTest, AutoConnectModeReadsAndStoresTheUsersRecord) {
    CRememberedUsers& users = CRememberedUsers::Instance();
    UserLoginInfo* user = users.AddFront("bob", "");
    user->period = 0;  // shows 5
    user->snapshotInterval = 20;
    user->gridSize = 0;  // 2: no radio button
    user->autoSnapshot = 1;
    // h1 is stored as the user's chosen device; the a1 passed to the dialog below is not counted
    // among the checked ones, so only the user's list decides the opening checks.
    CLoopSettings::StoreChosenDevices(*user, {account[2].get()});
    {
        CDlgLoopPlaySetting dialog(Mode::kAutoConnect, account, local, user, {account[0].get()});
        EXPECT_EQ(dialog.CheckedDeviceCount(), 1) << "the user's chosen devices show checked";
        EXPECT_TRUE(Checked(Item(dialog, "h1(H1)")));
        for (int id = CDlgLoopPlaySetting::kGridFirst; id <= CDlgLoopPlaySetting::kGridLast; ++id)
            EXPECT_FALSE(Control<QAbstractButton>(dialog, id)->isChecked()) << id;
        EXPECT_EQ(Control<QSpinBox>(dialog, CDlgLoopPlaySetting::kPeriod)->value(), 5);
        EXPECT_EQ(Control<QSpinBox>(dialog, CDlgLoopPlaySetting::kInterval)->value(), 20);
        EXPECT_TRUE(Control<QCheckBox>(dialog, CDlgLoopPlaySetting::kAutoSnapshot)->isChecked());

        Click(Item(dialog, "l1(L1)"), true);
        // With no grid radio checked, accepting stores grid size 3, and the period shown as 5 is
        // written back in place of 0.
        dialog.accept();  // no radio checked: 3 x 3
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(user->autoConnect, 1);
    EXPECT_EQ(user->deviceCount, 2);
    EXPECT_STREQ(user->deviceIds[0], "H1");
    EXPECT_STREQ(user->deviceIds[1], "L1");
    EXPECT_EQ(user->gridSize, 3);
    EXPECT_EQ(user->period, 5);
    EXPECT_EQ(user->snapshotInterval, 20);

    // Reloading from storage proves that accepting saved the remembered logins, not just the
    // record in memory.
    users.LoadUsers();  // the dialog saved the remembered logins
    const UserLoginInfo* saved = users.Find("bob");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->deviceCount, 2);
    EXPECT_EQ(saved->gridSize, 3);
    // bob is removed and the list saved again so the entry does not remain in the stored logins.
    users.Remove(saved);
    users.SaveUsers();
}

}  // namespace
}  // namespace vm::test
