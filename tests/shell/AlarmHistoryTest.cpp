// The alarm history list: rows newest first, column texts, the row menu, double-click and the
// reaction to an alarm event with the pop-up setting on and off.
#include "client/account/CKestrelWorker.h"
#include "client/platform/CProgramFolder.h"
#include "client/shell/CAlarmHistoryDlg.h"
#include "client/shell/CPrompt.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QTableWidget>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vm::test {
namespace {

// Records what the dialog asks of its host so the tests can check it. popupEnabled is what
// FakeHost::PopupEnabled reports. shown and hidden count the pop-up calls. The two vectors keep
// the device pointers in call order, so tests compare them by identity with the records they
// added.
struct HostLog {
    bool popupEnabled = true;
    int shown = 0;
    int hidden = 0;
    std::vector<DeviceInfo*> opened;
    std::vector<DeviceInfo*> recordManagers;
};

// Implements CAlarmHost by writing every call into a HostLog and handing out the test's worker. It
// holds both by reference, so the log and the worker must outlive it.
class FakeHost : public CAlarmHost {
public:
    FakeHost(HostLog& log, CKestrelWorker& worker) : log_(log), worker_(worker) {}
    // Any device lookup the dialog makes goes to this worker, so the lists a test fills with
    // AddDevice are the lists the dialog searches.
    CKestrelWorker* Worker() override { return &worker_; }
    bool PopupEnabled() override { return log_.popupEnabled; }
    void ShowPopup() override { ++log_.shown; }
    void HidePopup() override { ++log_.hidden; }
    void OpenDevice(DeviceInfo& device) override { log_.opened.push_back(&device); }
    void OpenRecordManager(DeviceInfo& device) override { log_.recordManagers.push_back(&device); }

private:
    HostLog& log_;
    CKestrelWorker& worker_;
};

// Fills the fixed-size character fields with snprintf, which cuts over-long text to the field size
// and always ends it with a null. Alarms that do not care about their time share the default
// received stamp.
std::unique_ptr<AlarmMessage> Alarm(const char* id, const char* title, const char* message,
                                    const char* received = "2024-05-06 07:08:09") {
    auto alarm = std::make_unique<AlarmMessage>();
    std::snprintf(alarm->deviceId, sizeof(alarm->deviceId), "%s", id);
    std::snprintf(alarm->title, sizeof(alarm->title), "%s", title);
    std::snprintf(alarm->message, sizeof(alarm->message), "%s", message);
    std::snprintf(alarm->received, sizeof(alarm->received), "%s", received);
    return alarm;
}

// The list owns the record through a unique_ptr. The returned raw pointer stays valid when later
// push_backs grow the vector, because only the unique_ptr moves, not the record.
DeviceInfo* AddDevice(DeviceList& list, const char* id, int status, int isLocal = 0) {
    auto record = std::make_unique<DeviceInfo>();
    std::snprintf(record->deviceId, sizeof(record->deviceId), "%s", id);
    record->status = status;
    record->isLocal = isLocal;
    list.push_back(std::move(record));
    return list.back().get();
}

class AlarmHistoryTest : public ::testing::Test {
protected:
    // The member order matters. log and worker are built before dialog and destroyed after it, and
    // the dialog's FakeHost refers to both.
    HostLog log;
    // Each fixture gets its own store file inside a fresh temporary "alarm" directory.
    CKestrelWorker worker{FreshDir("alarm") / "LocalDevInfos.dat"};
    CAlarmHistoryDlg dialog{std::make_unique<FakeHost>(log, worker), nullptr};
    int prompts = 0;

    // No prompt box is shown during these tests. Every prompt is counted and answered with true.
    // TearDown puts an empty answerer back so the next test starts clean.
    void SetUp() override {
        CPrompt::SetAnswerer([this](CPrompt::Kind, const QString&) {
            ++prompts;
            return true;
        });
    }
    void TearDown() override { CPrompt::SetAnswerer({}); }

    // Finds a menu entry by its visible text and checks that its data carries the expected command
    // id. On a miss it records a non-fatal failure and returns nullptr.
    QAction* MenuAction(QMenu& menu, const QString& text, int command) {
        for (QAction* action : menu.actions())
            if (action->text() == text) {
                EXPECT_EQ(action->data().toInt(), command);
                return action;
            }
        ADD_FAILURE() << "no menu entry " << text.toStdString();
        return nullptr;
    }
};

// AddAlarm puts each new alarm at the top. After CAM-1 and then CAM-2, row 0 holds CAM-2 and row 1
// holds CAM-1. The non-ASCII title and content come back unchanged.
TEST_F(AlarmHistoryTest, NewestAlarmIsTheTopRowWithItsFourColumns) {
    QTableWidget* list = dialog.List();
    ASSERT_EQ(list->columnCount(), 4);
    // The headers read device ID, title, content and received time.
    const QStringList headers = {"设备ID", "标题", "内容", "接收时间"};
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(list->horizontalHeaderItem(column)->text(), headers[column]);

    dialog.AddAlarm(Alarm("CAM-1", "motion", "first"));
    dialog.AddAlarm(Alarm("CAM-2", "移动侦测", "大门有人移动", "2024-05-06 07:08:10"));
    ASSERT_EQ(dialog.RowCount(), 2);
    EXPECT_EQ(dialog.Text(0, 0), "CAM-2");
    EXPECT_EQ(dialog.Text(0, 1), QStringLiteral("移动侦测"));
    EXPECT_EQ(dialog.Text(0, 2), QStringLiteral("大门有人移动"));
    EXPECT_EQ(dialog.Text(0, 3), "2024-05-06 07:08:10");
    EXPECT_EQ(dialog.Text(1, 0), "CAM-1");
    // AlarmAt returns the stored message behind a row. Row 1 is the first alarm added.
    EXPECT_STREQ(dialog.AlarmAt(1)->message, "first");
}

// At 1200x248 the list sits at (20,25) and is 1160x203. That leaves 20 px on the left and right,
// 25 px on top and 248-25-203 = 20 px below. Column 2 takes what is left after 390 px for the
// other columns: 1160-390 = 770.
TEST_F(AlarmHistoryTest, ListAndCloseButtonFollowTheSize) {
    dialog.resize(1200, 248);
    dialog.show();
    EXPECT_EQ(dialog.List()->geometry(), QRect(20, 25, 1160, 203));
    EXPECT_EQ(dialog.List()->columnWidth(2), 1160 - 390);
    // The close button is found by its object name. It is 42x20 at the top-right corner, so x =
    // 1200-42 = 1158.
    auto* close = dialog.findChild<QAbstractButton*>("ctl1350");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->geometry(), QRect(1200 - 42, 0, 42, 20));
    close->click();
    // Clicking close asks the host to hide the pop-up exactly once.
    EXPECT_EQ(log.hidden, 1);
}

// The three alarms are shown as C, B, A, so deleting row 1 removes B and leaves C above A. The
// menu has exactly two entries: delete and clear list.
TEST_F(AlarmHistoryTest, MenuDeletesOneRowOrClearsTheListAndTheAlarmFile) {
    for (const char* id : {"A", "B", "C"}) dialog.AddAlarm(Alarm(id, "t", "m"));  // rows C, B, A
    std::unique_ptr<QMenu> menu(dialog.CreateRowMenu(1, nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    MenuAction(*menu, "删除", CAlarmHistoryDlg::kCmdDelete)->trigger();
    ASSERT_EQ(dialog.RowCount(), 2);
    EXPECT_EQ(dialog.Text(0, 0), "C");
    EXPECT_EQ(dialog.Text(1, 0), "A");

    const auto alarmFile = CProgramFolder::File(CAlarmHistoryDlg::kAlarmFile);
    // Something is written to the alarm file so that its absence afterwards proves the clear
    // command deleted it.
    std::ofstream(alarmFile) << "old alarms";
    std::unique_ptr<QMenu> second(dialog.CreateRowMenu(0, nullptr));
    MenuAction(*second, "清空列表", CAlarmHistoryDlg::kCmdClearList)->trigger();
    EXPECT_EQ(dialog.RowCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(alarmFile));

    dialog.AddAlarm(Alarm("D", "t", "m"));
    // RunCommand with the command id does the same as triggering the menu entry. It still empties
    // the list when there is no alarm file to delete.
    dialog.RunCommand(CAlarmHistoryDlg::kCmdClearList, 0);  // no file this time
    EXPECT_EQ(dialog.RowCount(), 0);
    EXPECT_EQ(prompts, 0) << "clearing never asks or reports";
}

// Rows are newest first, so row 2 is Cam-7, row 1 is acc-1 and row 0 is GONE-1. Cam-7 matches the
// local "cam-7" rather than the online account "CAM-7": the local list is searched first, ignoring
// case. acc-1 matches the offline ACC-1, so opening does not require the device to be online.
// GONE-1 matches nothing and causes no call.
TEST_F(AlarmHistoryTest, DoubleClickLooksUpLocalFirstIgnoringCase) {
    DeviceInfo* account = AddDevice(worker.accountList(), "CAM-7", kStatusOnline);
    DeviceInfo* local = AddDevice(worker.localList(), "cam-7", 0, 1);
    DeviceInfo* onlyAccount = AddDevice(worker.accountList(), "ACC-1", 0);
    (void)account;
    dialog.AddAlarm(Alarm("Cam-7", "t", "m"));
    dialog.AddAlarm(Alarm("acc-1", "t", "m"));
    dialog.AddAlarm(Alarm("GONE-1", "t", "m"));
    dialog.OpenRow(2);
    dialog.OpenRow(1);
    dialog.OpenRow(0);  // in neither list
    EXPECT_EQ(log.recordManagers, (std::vector<DeviceInfo*>{local, onlyAccount}));
}

// Every notice adds a row and shows the pop-up once. OpenDevice is called only for an account
// device whose identifier matches byte for byte, that is online and that is not already in view.
// Local devices are never opened this way.
TEST_F(AlarmHistoryTest, AlarmEventShowsThePopupAndOpensAnOpenableAccountDevice) {
    DeviceInfo* online = AddDevice(worker.accountList(), "ON-1", kStatusOnline);
    DeviceInfo* watched = AddDevice(worker.accountList(), "VIEW-1", kStatusOnline);
    watched->inView = 1;
    AddDevice(worker.accountList(), "OFF-1", 0);
    AddDevice(worker.localList(), "LOC-1", 0, 1);

    struct Case {
        const char* id;
        bool opens;
    };
    const Case cases[] = {
        {"ON-1", true},
        {"on-1", false},    // the tree compares byte for byte
        {"VIEW-1", false},  // already in view
        {"OFF-1", false},   // offline
        {"LOC-1", false},   // local devices are not looked up for alarms
        {"OTHER", false},   // another account's device: pop-up only
    };
    // rows is the running number of alarms added, which is also the expected row count and pop-up
    // count after each case.
    int rows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The log is cleared so that each case checks only the devices it opened itself.
        log.opened.clear();
        dialog.OnAlarmNotice(Alarm(c.id, "t", "m"));
        EXPECT_EQ(dialog.RowCount(), ++rows);
        EXPECT_EQ(dialog.Text(0, 0), c.id);
        // The pop-up is shown for every alarm, whether or not a device was opened.
        EXPECT_EQ(log.shown, rows);
        EXPECT_EQ(log.opened, c.opens ? std::vector<DeviceInfo*>{online} : std::vector<DeviceInfo*>{});
    }

    // With the pop-up setting off, the notice adds no row and shows no pop-up.
    log.popupEnabled = false;
    dialog.OnAlarmNotice(Alarm("ON-1", "t", "m"));
    EXPECT_EQ(dialog.RowCount(), rows) << "with the pop-up setting off the alarm is not shown";
    EXPECT_EQ(log.shown, rows);
}

}  // namespace
}  // namespace vm::test
