#pragma once
// A wall that records what loop play asks of it and keeps the timers as plain numbers, so a test
// fires them by hand instead of waiting.
#include "client/shell/CLoopPlan.h"
#include "client/shell/CLoopWall.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vm::test {

class LoopFakeWall : public CLoopWall {
public:
    int grid = 3;
    bool active = false;
    std::map<int, int> timers;        // running timers: id -> period
    std::map<int, DeviceInfo*> panes; // what each pane shows
    std::vector<std::string> log;     // wall operations in order (timers excluded)
    int closeAll = 0, records = 0, captures = 0;

    int GridSize() const override { return grid; }
    void ArrangeWall(int n) override {
        log.push_back("arrange " + std::to_string(n));
        if (n >= 1 && n <= 16) grid = n;
    }
    void EnterWallMode() override { log.push_back("wall mode"); }
    void LayOutAndFocus() override { log.push_back("layout"); }
    void CloseAllPanes() override {
        ++closeAll;
        panes.clear();
        log.push_back("close all");
    }
    void OpenInPane(int pane, DeviceInfo* device) override {
        panes[pane] = device;
        log.push_back("open " + std::to_string(pane));
    }
    void SelectPane(int pane) override { log.push_back("select " + std::to_string(pane)); }
    void RecordAll() override { ++records; }
    void CaptureAll() override { ++captures; }
    void SetLoopActive(bool on) override { active = on; }
    void StartTimer(int id, int ms) override { timers[id] = ms; }
    void StopTimer(int id) override { timers.erase(id); }

    bool Running(int id) const { return timers.count(id) != 0; }
    int Period(int id) const { return Running(id) ? timers.at(id) : -1; }
    // Fires a running timer; a stopped one cannot fire.
    void Fire(CLoopPlan& plan, int id) {
        ASSERT_TRUE(Running(id)) << "timer " << id << " is not running";
        plan.OnTimer(id);
    }
    // Fires the step timer until the cycle's openings are done.
    void FinishSteps(CLoopPlan& plan) {
        for (int guard = 0; guard < 4 && Running(CLoopPlan::kStepTimer); ++guard)
            plan.OnTimer(CLoopPlan::kStepTimer);
        ASSERT_FALSE(Running(CLoopPlan::kStepTimer));
    }
};

}  // namespace vm::test
