/*
 * Runs loop play as a state machine driven by timer ids. Begin arms the cycle timer. Each cycle
 * either rotates the next grid-full of devices through freshly closed panes or opens the whole
 * list once. FinishCycle arms the record and snapshot timers and, only when rotating, the next
 * cycle. A rotating cycle is split into steps on the step timer: close every pane, wait, open pane
 * 0, wait, then open the rest. pending_ holds indices into devices_, so every change that shifts
 * the list clears it.
 */
#include "client/shell/CLoopPlan.h"

#include <algorithm>

namespace vm {

bool CLoopPlan::AddDevice(DeviceInfo* device) {
    // Rejects null pointers and duplicates by address, using a linear search.
    if (!device || std::find(devices_.begin(), devices_.end(), device) != devices_.end())
        return false;
    devices_.push_back(device);
    return true;
}

void CLoopPlan::ClearDevices() {
    devices_.clear();
    pending_.clear();  // pending openings point into the list
}

void CLoopPlan::ForgetDevice(const DeviceInfo* device) {
    const auto removed = std::remove(devices_.begin(), devices_.end(), device);
    // When nothing matched, the pending indices are still valid and are kept.
    if (removed == devices_.end()) return;
    devices_.erase(removed, devices_.end());
    pending_.clear();  // indices moved; the cycle's remaining openings are dropped
}

void CLoopPlan::StartFromToolbar(const CLoopSettings& settings) {
    if (settings.wallMode)
        wall_.EnterWallMode();
    else
        wall_.ArrangeWall(settings.gridSize);
    wall_.LayOutAndFocus();
    Begin(settings);
}

void CLoopPlan::StartAutoConnect(const UserLoginInfo& user) {
    const CLoopSettings settings = CLoopSettings::ForAutoConnect(user);
    wall_.ArrangeWall(settings.gridSize);
    wall_.LayOutAndFocus();
    Begin(settings);
}

void CLoopPlan::Begin(const CLoopSettings& settings) {
    // Clears the timers and any half-done cycle of a previous run before restarting.
    StopAllTimers();
    settings_ = settings;
    position_ = 0;
    active_ = true;
    wall_.SetLoopActive(true);
    // The first cycle runs 50 ms later instead of inside this call.
    wall_.StartTimer(kCycleTimer, kStartDelayMs);
}

void CLoopPlan::Stop() {
    StopAllTimers();
    // The timers stop even when inactive; the flag and the wall are only told on a real change.
    if (!active_) return;
    active_ = false;
    wall_.SetLoopActive(false);
}

void CLoopPlan::StopAllTimers() {
    for (int id : {kCycleTimer, kRecordTimer, kSnapshotTimer, kStepTimer}) wall_.StopTimer(id);
    pending_.clear();
    step_ = Step::kNone;
}

void CLoopPlan::OnTimer(int id) {
    switch (id) {
    case kCycleTimer:
        if (active_) RunCycle();
        else wall_.StopTimer(id);
        break;
    case kStepTimer:
        // The step and record timers are stopped first so each acts once per start; the snapshot
        // timer keeps repeating every interval.
        wall_.StopTimer(id);
        if (active_) OnStep();
        break;
    case kRecordTimer:
        wall_.StopTimer(id);
        if (active_ && settings_.autoRecord) wall_.RecordAll();
        break;
    case kSnapshotTimer:
        if (active_ && settings_.autoSnapshot) wall_.CaptureAll();
        break;
    default:
        break;
    }
}

void CLoopPlan::RunCycle() {
    StopAllTimers();
    const int n = wall_.GridSize();
    // A grid of 3 gives 9 panes; a non-positive grid gives 0, which never rotates.
    const std::size_t panes = n > 0 ? static_cast<std::size_t>(n) * static_cast<std::size_t>(n) : 0;
    const std::size_t count = devices_.size();

    // Example: 9 panes and 12 devices at position 0 opens indices 0..8; the next cycle at position
    // 9 opens 9, 10, 11, 0..5.
    if (panes > 0 && count >= panes && count > 1) {
        // Rotate: the next `panes` devices of the list, wrapping at its end.
        rotating_ = true;
        for (std::size_t i = 0; i < panes; ++i)
            pending_.push_back({static_cast<int>(i), (i + static_cast<std::size_t>(position_)) % count});
        position_ += static_cast<int>(panes);
        wall_.CloseAllPanes();
        step_ = Step::kAfterClose;
        wall_.StartTimer(kStepTimer, kAfterCloseMs);
        return;
    }
    rotating_ = false;
    // The whole list is opened only when no rotation has happened yet; a non-rotating cycle does
    // not rearm the cycle timer, so this is the run's only opening.
    if (position_ == 0 && count > 0) {
        // Everything fits: open once, the wall stays as it is from then on.
        for (std::size_t i = 0; i < count; ++i) pending_.push_back({static_cast<int>(i), i});
        OpenFirstThenWait();
        return;
    }
    FinishCycle();
}

void CLoopPlan::OnStep() {
    switch (step_) {
    case Step::kAfterClose:
        OpenFirstThenWait();
        break;
    case Step::kAfterFirstOpen:
        step_ = Step::kNone;
        // Index 0 was opened after the close wait; this opens the rest.
        OpenPending(1, pending_.size());
        FinishCycle();
        break;
    case Step::kNone:
        break;
    }
}

void CLoopPlan::OpenFirstThenWait() {
    OpenPending(0, 1);
    // A single opening needs no wait and finishes the cycle at once.
    if (pending_.size() > 1) {
        step_ = Step::kAfterFirstOpen;
        wall_.StartTimer(kStepTimer, kAfterFirstOpenMs);
        return;
    }
    step_ = Step::kNone;
    FinishCycle();
}

void CLoopPlan::OpenPending(std::size_t first, std::size_t last) {
    // last is clamped to the pending count; entries whose index fell off the list or hold null are
    // skipped.
    last = std::min(last, pending_.size());
    for (std::size_t i = first; i < last; ++i) {
        const Opening& opening = pending_[i];
        if (opening.device < devices_.size() && devices_[opening.device])
            wall_.OpenInPane(opening.pane, devices_[opening.device]);
    }
}

void CLoopPlan::FinishCycle() {
    pending_.clear();
    // Only a rotating run selects pane 0 and rearms the cycle timer with the period.
    if (rotating_) {
        wall_.SelectPane(0);
        wall_.StartTimer(kCycleTimer, settings_.PeriodMs());
    }
    // The record timer acts once, 1,000 ms later; the snapshot timer repeats at the snapshot
    // interval.
    wall_.StartTimer(kRecordTimer, kRecordDelayMs);
    wall_.StartTimer(kSnapshotTimer, settings_.SnapshotIntervalMs());
}

}  // namespace vm
