// Loop play's cycle: which device lands in which pane on each tick, the waits between openings,
// timers 51..53 and stopping.
#include "LoopFakeWall.h"

#include "client/shell/CLoopPlan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vm::test {
namespace {

// wall is declared before plan, so it exists when plan is built with a reference to it. records
// owns the DeviceInfo objects whose raw pointers the plan holds, so it must keep them for as long
// as the plan may use them.
class LoopPlanTest : public ::testing::Test {
protected:
    LoopFakeWall wall;
    CLoopPlan plan{wall};
    std::vector<std::unique_ptr<DeviceInfo>> records;

    // Device i is named DEV00, DEV01 and so on, and replaces the plan's list. Indices returned by
    // DeviceIndex match these numbers only if records was empty beforehand, which is why tests
    // clear it first.
    void MakeDevices(int count) {
        std::vector<DeviceInfo*> list;
        for (int i = 0; i < count; ++i) {
            records.push_back(std::make_unique<DeviceInfo>());
            std::snprintf(records.back()->deviceId, sizeof(records.back()->deviceId), "DEV%02d", i);
            list.push_back(records.back().get());
        }
        plan.SetDevices(list);
    }
    // Linear search over the owned records. It gives -1 for a pointer that is not one of them,
    // such as nullptr.
    int DeviceIndex(const DeviceInfo* device) const {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].get() == device) return static_cast<int>(i);
        return -1;
    }
    // The device numbers in panes 0, 1, 2 ... after one whole cycle (timer 51 and its steps).
    std::vector<int> RunCycle() {
        // Fire asserts that the cycle timer is running, so calling RunCycle when no cycle is
        // pending fails the test. FinishSteps fires the step timer at most four times.
        wall.Fire(plan, CLoopPlan::kCycleTimer);
        wall.FinishSteps(plan);
        std::vector<int> shown;
        // panes is a std::map, so it is visited in pane order. Comparing each key with
        // shown.size() catches a skipped pane.
        for (const auto& [pane, device] : wall.panes) {
            EXPECT_EQ(pane, static_cast<int>(shown.size())) << "panes are filled from 0 without gaps";
            shown.push_back(DeviceIndex(device));
        }
        return shown;
    }
    // Only the grid size is set; every other value keeps the CLoopSettings default.
    static CLoopSettings Grid(int n) {
        CLoopSettings settings;
        settings.gridSize = n;
        return settings;
    }
};

TEST_F(LoopPlanTest, CyclesShowTheNextDevicesOfTheListPageByPage) {
    struct Case {
        int devices;
        int grid;
        std::vector<std::vector<int>> cycles;  // devices in panes 0.. after each cycle
        bool rotates;
    };
    // Worked case: with 10 devices on 3 x 3, cycle 1 shows 0..8 and leaves position 9. Cycle 2
    // starts at 9 and wraps to 9, 0..7, and cycle 3 gives 8, 9, 0..6. Nine devices on 3 x 3 still
    // rotate by closing and reopening the same page. Four on 3 x 3 and one on 1 x 1 show a single
    // page and never rotate.
    const std::vector<Case> cases = {
        {10, 3, {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {9, 0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 0, 1, 2, 3, 4, 5, 6}}, true},
        {9, 3, {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7, 8}}, true},
        {5, 2, {{0, 1, 2, 3}, {4, 0, 1, 2}, {3, 4, 0, 1}}, true},
        {4, 3, {{0, 1, 2, 3}}, false},
        {1, 3, {{0}}, false},
        {1, 1, {{0}}, false},  // one device fills a 1 x 1 grid and still does not rotate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.devices) + " devices on " + std::to_string(c.grid) + " x " +
                     std::to_string(c.grid));
        records.clear();
        // The plan holds a reference to wall. Assigning a fresh fake resets its timers, panes, log
        // and counters, while the plan stays bound to the same object.
        wall = LoopFakeWall();
        MakeDevices(c.devices);
        plan.StartFromToolbar(Grid(c.grid));
        // The first cycle does not run at start. Only the cycle timer is armed, with the start
        // delay as its period.
        ASSERT_EQ(wall.Period(CLoopPlan::kCycleTimer), CLoopPlan::kStartDelayMs);
        for (std::size_t cycle = 0; cycle < c.cycles.size(); ++cycle) {
            SCOPED_TRACE("cycle " + std::to_string(cycle + 1));
            EXPECT_EQ(RunCycle(), c.cycles[cycle]);
            // closeAll grows by one per cycle on a rotating wall and stays 0 otherwise. The cycle
            // timer is re-armed only when the wall rotates.
            EXPECT_EQ(wall.closeAll, c.rotates ? static_cast<int>(cycle) + 1 : 0);
            EXPECT_EQ(wall.Running(CLoopPlan::kCycleTimer), c.rotates);
        }
        if (!c.rotates) {
            EXPECT_EQ(plan.Position(), 0);
            EXPECT_TRUE(plan.Active()) << "an unrotating wall keeps loop play on for its timers";
        }
        plan.Stop();
    }
}

TEST_F(LoopPlanTest, ARotatingCycleClosesWaitsAndPacesItsOpenings) {
    MakeDevices(10);
    CLoopSettings settings = Grid(3);
    // period is in minutes and snapshotInterval in seconds, as the expected periods below show: 7
    // becomes 420,000 ms and 12 becomes 12,000 ms.
    settings.period = 7;
    settings.snapshotInterval = 12;
    plan.StartFromToolbar(settings);
    EXPECT_EQ(wall.log, (std::vector<std::string>{"arrange 3", "layout"}));
    EXPECT_TRUE(wall.active);
    wall.log.clear();

    wall.Fire(plan, CLoopPlan::kCycleTimer);
    // The cycle starts by closing every pane and stopping the cycle timer, so a new cycle cannot
    // begin while this one's openings are pending.
    EXPECT_EQ(wall.log, (std::vector<std::string>{"close all"}));
    EXPECT_EQ(wall.Period(CLoopPlan::kStepTimer), CLoopPlan::kAfterCloseMs);
    EXPECT_FALSE(wall.Running(CLoopPlan::kCycleTimer));

    // The first opening fills pane 0 alone and waits a separate, longer-named delay before the
    // others.
    plan.OnTimer(CLoopPlan::kStepTimer);
    EXPECT_EQ(wall.log.back(), "open 0");
    EXPECT_EQ(wall.panes.size(), 1u);
    EXPECT_EQ(wall.Period(CLoopPlan::kStepTimer), CLoopPlan::kAfterFirstOpenMs);

    // The second step opens the remaining 8 panes and selects pane 0. It then arms the next cycle,
    // the record timer at 1000 ms and the snapshot timer, and leaves the position at 9.
    plan.OnTimer(CLoopPlan::kStepTimer);
    EXPECT_EQ(wall.panes.size(), 9u);
    EXPECT_EQ(wall.log.back(), "select 0");
    EXPECT_FALSE(wall.Running(CLoopPlan::kStepTimer));
    EXPECT_EQ(wall.Period(CLoopPlan::kCycleTimer), 7 * 60'000);
    EXPECT_EQ(wall.Period(CLoopPlan::kRecordTimer), 1000);
    EXPECT_EQ(wall.Period(CLoopPlan::kSnapshotTimer), 12'000);
    EXPECT_EQ(plan.Position(), 9);
}

TEST_F(LoopPlanTest, RecordTimerRunsOncePerCycleSnapshotTimerEveryInterval) {
    struct Case {
        int autoRecord, autoSnapshot;
    };
    // Fire asserts that a timer is running. This shows that timers 52 and 53 start in all four
    // cases, and that only the wall's record and capture calls depend on the flags.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
        SCOPED_TRACE("record " + std::to_string(c.autoRecord) + " snapshot " + std::to_string(c.autoSnapshot));
        records.clear();
        wall = LoopFakeWall();
        MakeDevices(2);
        // Two devices on a 1 x 1 grid rotate, so the second RunCycle finds the cycle timer armed.
        CLoopSettings settings = Grid(1);
        settings.autoRecord = c.autoRecord;
        settings.autoSnapshot = c.autoSnapshot;
        plan.StartFromToolbar(settings);
        RunCycle();

        wall.Fire(plan, CLoopPlan::kRecordTimer);
        EXPECT_FALSE(wall.Running(CLoopPlan::kRecordTimer)) << "timer 52 stops itself";
        for (int i = 0; i < 3; ++i) wall.Fire(plan, CLoopPlan::kSnapshotTimer);
        EXPECT_TRUE(wall.Running(CLoopPlan::kSnapshotTimer));
        EXPECT_EQ(wall.records, c.autoRecord);
        EXPECT_EQ(wall.captures, 3 * c.autoSnapshot);

        RunCycle();  // the next cycle starts timer 52 again
        wall.Fire(plan, CLoopPlan::kRecordTimer);
        EXPECT_EQ(wall.records, 2 * c.autoRecord);
        plan.Stop();
    }
}

TEST_F(LoopPlanTest, StopEndsTimersAndDropsTheCyclesRemainingOpenings) {
    MakeDevices(10);
    plan.StartFromToolbar(Grid(3));
    wall.Fire(plan, CLoopPlan::kCycleTimer);
    // Stopping here leaves openings pending: pane 0 is shown and panes 1..8 have not been opened
    // yet.
    plan.OnTimer(CLoopPlan::kStepTimer);  // pane 0 opened, the rest waits 500 ms
    plan.Stop();
    EXPECT_FALSE(plan.Active());
    EXPECT_FALSE(wall.active);
    EXPECT_TRUE(wall.timers.empty());
    // A late expiry (already queued when the timer was stopped) changes nothing.
    for (int id : {CLoopPlan::kStepTimer, CLoopPlan::kCycleTimer, CLoopPlan::kRecordTimer,
                   CLoopPlan::kSnapshotTimer})
        plan.OnTimer(id);
    EXPECT_EQ(wall.panes.size(), 1u) << "the panes stay as they are";
    EXPECT_TRUE(wall.timers.empty());
    EXPECT_EQ(wall.records + wall.captures, 0);

    // A new start begins at the head of the list again.
    plan.StartFromToolbar(Grid(3));
    EXPECT_EQ(plan.Position(), 0);
    EXPECT_EQ(RunCycle(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(LoopPlanTest, WallModeGoesFullScreenInsteadOfArranging) {
    MakeDevices(3);
    CLoopSettings settings = Grid(5);
    settings.wallMode = 1;
    plan.StartFromToolbar(settings);
    // With wallMode set, the plan enters wall mode instead of arranging, so the gridSize of 5 is
    // not applied and the fake keeps its initial 3.
    EXPECT_EQ(wall.log, (std::vector<std::string>{"wall mode", "layout"}));
    EXPECT_EQ(wall.grid, 3) << "wall mode keeps the grid";
}

TEST_F(LoopPlanTest, AutoConnectStartTakesTheUsersValues) {
    MakeDevices(2);
    UserLoginInfo user{};
    user.autoConnect = 1;
    // Auto-connect applies its own fallbacks for zeroes. A zero period becomes 1 minute here,
    // while ForDialog turns the same zero into 5 (see LoopSettingsTest).
    user.gridSize = 0;          // becomes 2
    user.period = 0;            // becomes 1 minute
    user.snapshotInterval = 0;  // becomes 5 seconds, never a spinning timer
    user.autoSnapshot = 1;
    plan.StartAutoConnect(user);
    EXPECT_EQ(wall.log, (std::vector<std::string>{"arrange 2", "layout"}));
    EXPECT_TRUE(plan.Active());
    EXPECT_EQ(plan.Settings().period, 1);
    EXPECT_EQ(RunCycle(), (std::vector<int>{0, 1}));
    // Two devices fit 2 x 2, so no next cycle is armed, but the snapshot timer still runs at the
    // 5000 ms fallback.
    EXPECT_FALSE(wall.Running(CLoopPlan::kCycleTimer)) << "two devices fit a 2 x 2 grid";
    EXPECT_EQ(wall.Period(CLoopPlan::kSnapshotTimer), 5000);

    user.gridSize = 1;
    user.period = 3;
    user.snapshotInterval = 8;
    // A second auto-connect start without Stop applies the new values. With 1 x 1 and two devices
    // it rotates, so the cycle timer is armed at 3 x 60,000 ms.
    plan.StartAutoConnect(user);
    RunCycle();
    EXPECT_EQ(wall.Period(CLoopPlan::kCycleTimer), 3 * 60'000);
    EXPECT_EQ(wall.Period(CLoopPlan::kSnapshotTimer), 8000);
}

TEST_F(LoopPlanTest, HugeStoredPeriodsDoNotOverflowTheTimer) {
    MakeDevices(3);
    CLoopSettings settings = Grid(1);
    // In milliseconds, 1,000,000 minutes is 60,000,000,000 and 5,000,000 seconds is 5,000,000,000.
    // Both exceed the 32-bit int maximum of 2,147,483,647, and the plan must still arm positive
    // periods.
    settings.period = 1'000'000;
    settings.snapshotInterval = 5'000'000;
    plan.StartFromToolbar(settings);
    RunCycle();
    EXPECT_GT(wall.Period(CLoopPlan::kCycleTimer), 0);
    EXPECT_GT(wall.Period(CLoopPlan::kSnapshotTimer), 0);
}

TEST_F(LoopPlanTest, DeviceListKeepsOrderSkipsDuplicatesAndForgets) {
    MakeDevices(3);
    plan.SetDevices({});
    // AddDevice returns true only for a new, non-null pointer and appends it at the end. A
    // duplicate or nullptr returns false and leaves the list unchanged.
    EXPECT_TRUE(plan.AddDevice(records[2].get()));
    EXPECT_TRUE(plan.AddDevice(records[0].get()));
    EXPECT_FALSE(plan.AddDevice(records[2].get()));
    EXPECT_FALSE(plan.AddDevice(nullptr));
    EXPECT_EQ(plan.Devices(), (std::vector<DeviceInfo*>{records[2].get(), records[0].get()}));

    // A device forgotten while a cycle waits is not opened.
    plan.AddDevice(records[1].get());
    plan.StartFromToolbar(Grid(1));
    wall.Fire(plan, CLoopPlan::kCycleTimer);  // closes, waits 1,000 ms to open records[2]
    // The list is records 2, 0, 1 on a 1 x 1 grid, so the pending opening is records[2].
    // Forgetting it before the step leaves that pane empty.
    plan.ForgetDevice(records[2].get());
    wall.FinishSteps(plan);
    EXPECT_TRUE(wall.panes.empty());
    // Grid(1) keeps the default period, so the next cycle is armed at 5 minutes although nothing
    // opened.
    EXPECT_EQ(wall.Period(CLoopPlan::kCycleTimer), 5 * 60'000) << "the next cycle still comes";
}

}  // namespace
}  // namespace vm::test
