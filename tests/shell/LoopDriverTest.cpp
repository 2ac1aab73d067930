// Loop play in the real main window: auto-connect after login opens the user's chosen devices in
// panes, the toolbar's loop button starts and stops loop play, and stopping from the main window
// stops the plan. Timers are fired by hand; the devices point at a closed loopback port.
#include "client/account/CKestrelWorker.h"
#include "client/shell/CDlgDevAllCtrl.h"
#include "client/shell/CDlgLoopPlaySetting.h"
#include "client/shell/CDlgVedioShow.h"
#include "client/shell/CLoopDriver.h"
#include "client/shell/CLoopSettings.h"
#include "client/shell/CPrompt.h"
#include "client/shell/CSkinButton.h"
#include "client/shell/CTamsinExpertDlg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace vm::test {
namespace {

// Appends an online record whose address is a closed loopback port to the given list and returns a
// pointer to it. The list keeps ownership, and the pointer stays valid when later pushes
// reallocate the list, because only the unique_ptr moves. A group record carries groupId, and its
// children name that value as their parent.
DeviceInfo* AddDevice(DeviceList& list, const char* id, std::int32_t parent = 0, bool group = false,
                      std::int32_t groupId = 0) {
    auto record = std::make_unique<DeviceInfo>();
    std::snprintf(record->deviceId, sizeof(record->deviceId), "%s", id);
    std::snprintf(record->address, sizeof(record->address), "ssp://127.0.0.1:9");
    record->status = kStatusOnline;
    record->parentId = parent;
    record->isGroup = group ? 1 : 0;
    record->groupId = groupId;
    list.push_back(std::move(record));
    return list.back().get();
}

// Each test gets a real main window without the disk guard or maximising, the worker that the
// window exposes, and a loop driver installed on the window.
class LoopDriverTest : public ::testing::Test {
protected:
    std::unique_ptr<CTamsinExpertDlg> main;
    CKestrelWorker* worker = nullptr;
    CLoopDriver* driver = nullptr;
    std::vector<QString> questions;

    void SetUp() override {
        CTamsinExpertDlg::Options options;
        options.startDiskGuard = false;
        options.maximise = false;
        main = std::make_unique<CTamsinExpertDlg>(options);
        worker = CTamsinExpertDlg::Worker();
        ASSERT_NE(worker, nullptr);
        driver = CLoopDriver::Install(*main);
        // Every prompt is answered yes and its text is recorded, so a test can check which
        // questions were asked, such as the question asked before stopping.
        CPrompt::SetAnswerer([this](CPrompt::Kind, const QString& text) {
            questions.push_back(text);
            return true;
        });
    }
    void TearDown() override {
        CPrompt::SetAnswerer({});
        main.reset();
    }
    // Timer 51 and the step timer of one cycle, fired by hand.
    void RunCycle() {
        // One cycle is one cycle-timer expiry followed by three step-timer expiries. LoopPlanTest
        // shows these cover the close wait, the first opening and the remaining openings.
        driver->Plan().OnTimer(CLoopPlan::kCycleTimer);
        for (int i = 0; i < 3; ++i) driver->Plan().OnTimer(CLoopPlan::kStepTimer);
    }
    // Walks from pane 0 and stops at the first unoccupied pane, so only the leading run of
    // occupied panes is reported. A gap would hide every pane after it.
    std::vector<DeviceInfo*> ShownDevices() const {
        std::vector<DeviceInfo*> shown;
        for (int i = 0; i < CTamsinExpertDlg::kPaneCount && main->Pane(i)->IsOccupied(); ++i)
            shown.push_back(main->Pane(i)->Device());
        return shown;
    }
};

TEST_F(LoopDriverTest, AutoConnectOpensTheChosenDevicesInPanes) {
    DeviceInfo* a1 = AddDevice(worker->accountList(), "A1");
    AddDevice(worker->accountList(), "A2");
    AddDevice(worker->accountList(), "GROUP", 0, true, 5);
    DeviceInfo* a3 = AddDevice(worker->accountList(), "A3", 5);
    DeviceInfo* l1 = AddDevice(worker->localList(), "L1");
    l1->isLocal = 1;

    UserLoginInfo user{};
    // Storing the choice also switches autoConnect on (see LoopSettingsTest), so the next line
    // clears it to test the off case.
    CLoopSettings::StoreChosenDevices(user, {l1, a3, a1});
    user.autoConnect = 0;
    EXPECT_FALSE(CLoopDriver::StartAutoConnect(*main, user)) << "auto-connect is off for this user";
    EXPECT_FALSE(main->IsLoopPlayActive());

    user.autoConnect = 1;
    ASSERT_TRUE(CLoopDriver::StartAutoConnect(*main, user));
    EXPECT_EQ(CLoopDriver::Of(*main), driver);
    EXPECT_TRUE(main->IsLoopPlayActive());
    // The zeroed UserLoginInfo has gridSize 0, which auto-connect turns into a 2 x 2 grid.
    EXPECT_EQ(main->Wall().GridSize(), 2) << "a stored grid size of 0 becomes 2";
    // The plan keeps account devices in tree build order, with top-level a1 before a3 inside
    // GROUP, and then local devices. The stored order l1, a3, a1 is not kept.
    EXPECT_EQ(driver->Plan().Devices(), (std::vector<DeviceInfo*>{a1, a3, l1}));
    RunCycle();
    // Three devices fit the 4 cells of a 2 x 2 grid, so the single cycle fills panes 0 to 2.
    EXPECT_EQ(ShownDevices(), (std::vector<DeviceInfo*>{a1, a3, l1}));

    // A later rebuild finds one more chosen device: it joins the list, nothing restarts.
    DeviceInfo* a4 = AddDevice(worker->accountList(), "A4");
    CLoopSettings::StoreChosenDevices(user, {l1, a3, a1, a4});
    // Auto-connect is already running, so the call returns false. It still adds a4 to the plan's
    // list, while the panes keep the three devices until another cycle runs.
    EXPECT_FALSE(CLoopDriver::StartAutoConnect(*main, user));
    EXPECT_EQ(driver->Plan().Devices().size(), 4u);
    EXPECT_EQ(ShownDevices().size(), 3u);
}

TEST_F(LoopDriverTest, LoopButtonStartsWithTheDialogAndAsksBeforeStopping) {
    std::vector<DeviceInfo*> devices;
    for (const char* id : {"D0", "D1", "D2", "D3", "D4"}) devices.push_back(AddDevice(worker->accountList(), id));
    // The runner receives the settings dialog instead of it being shown to a user. It sets
    // controls, accepts, and returns whether the dialog was accepted, which decides whether loop
    // play starts.
    driver->SetDialogRunner([](CDlgLoopPlaySetting& dialog) {
        EXPECT_EQ(dialog.DialogMode(), CDlgLoopPlaySetting::Mode::kLoopPlay);
        dialog.CheckAll(true);
        dialog.findChild<QAbstractButton*>(CDlgLoopPlaySetting::ControlName(1168))->setChecked(false);
        dialog.findChild<QAbstractButton*>(CDlgLoopPlaySetting::ControlName(1165 + 4))->setChecked(true);
        dialog.accept();
        return dialog.result() == QDialog::Accepted;
    });
    main->Toolbar()->Button(CDlgDevAllCtrl::kLoopPlay)->click();
    ASSERT_TRUE(main->IsLoopPlayActive());
    ASSERT_TRUE(driver->Plan().Active());
    // The grid size after the click is 4, which follows checking control 1165 + 4 in the runner.
    EXPECT_EQ(main->Wall().GridSize(), 4);
    RunCycle();
    EXPECT_EQ(ShownDevices(), devices) << "five devices fit a 4 x 4 grid";

    // A second click while loop play runs asks the stop question. The fixture answers yes, so the
    // plan and the window flag both go off.
    main->Toolbar()->Button(CDlgDevAllCtrl::kLoopPlay)->click();
    EXPECT_EQ(questions, (std::vector<QString>{QStringLiteral("确定要停止轮播吗？")}));
    EXPECT_FALSE(main->IsLoopPlayActive());
    EXPECT_FALSE(driver->Plan().Active());
    EXPECT_EQ(ShownDevices(), devices) << "stopping leaves the panes as they are";
}

TEST_F(LoopDriverTest, MainWindowStopEndsThePlanAndFreedRecordsAreNeverOpened) {
    DeviceInfo* listed = AddDevice(worker->accountList(), "LISTED");
    DeviceInfo stray{};  // not (or no longer) a record of the worker's lists
    std::snprintf(stray.deviceId, sizeof(stray.deviceId), "STRAY");
    // The stray record is not in the worker's account or local list, so the plan skips it when
    // opening.
    driver->Plan().SetDevices({&stray, listed});
    CLoopSettings settings;
    settings.gridSize = 3;
    driver->Plan().StartFromToolbar(settings);
    RunCycle();
    // The stray keeps its slot: pane 0 stays empty and the listed device lands in pane 1, not pane
    // 0.
    EXPECT_EQ(main->Pane(0)->Device(), nullptr);
    EXPECT_EQ(main->Pane(1)->Device(), listed);

    // Stopping through the main window also ends the driver's plan, so both the plan and the
    // window report loop play off.
    main->StopLoopPlay();  // e.g. logout
    EXPECT_FALSE(driver->Plan().Active());
    EXPECT_FALSE(main->IsLoopPlayActive());
}

}  // namespace
}  // namespace vm::test
