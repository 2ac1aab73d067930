#pragma once
// Loop play without widgets: the loop device list, the loop parameters, and the cycle that fills
// the visible grid with the next devices of the list every period (timer 51), records once per
// cycle (timer 52) and takes snapshots every interval (timer 53).
//
// A cycle's waits (1,000 ms after closing every pane, 500 ms after the first opening) run on the
// one-shot step timer instead of blocking the user-interface thread.
#include "client/account/DeviceInfo.h"
#include "client/account/UserLoginInfo.h"
#include "client/shell/CLoopSettings.h"
#include "client/shell/CLoopWall.h"

#include <cstddef>
#include <vector>

namespace vm {

class CLoopPlan {
public:
    static constexpr int kCycleTimer = 51;
    static constexpr int kRecordTimer = 52;
    static constexpr int kSnapshotTimer = 53;
    static constexpr int kStepTimer = 54;
    static constexpr int kStartDelayMs = 50;        // timer 51 at a start
    static constexpr int kAfterCloseMs = 1000;      // after CloseAllPanes in a rotating cycle
    static constexpr int kAfterFirstOpenMs = 500;   // after the first opening of a cycle
    static constexpr int kRecordDelayMs = 1000;     // timer 52

    explicit CLoopPlan(CLoopWall& wall) : wall_(wall) {}

    bool Active() const { return active_; }
    int Position() const { return position_; }
    const CLoopSettings& Settings() const { return settings_; }

    // The loop device list. Records belong to the worker's lists; whoever frees them (logout
    // frees the account list) clears or prunes this list first.
    const std::vector<DeviceInfo*>& Devices() const { return devices_; }
    void SetDevices(std::vector<DeviceInfo*> devices) { devices_ = std::move(devices); }
    // Appends `device` unless it is listed already; false when it was.
    bool AddDevice(DeviceInfo* device);
    void ClearDevices();
    // Drops `device` from the list (its record is about to be freed).
    void ForgetDevice(const DeviceInfo* device);

    // Start from the wall toolbar after the dialog's OK.
    void StartFromToolbar(const CLoopSettings& settings);
    // Start for auto-connect with the user's stored values; the device list must be filled.
    void StartAutoConnect(const UserLoginInfo& user);
    // Stops timers 51..53 and any pending opening, clears the active flag; the panes stay.
    void Stop();

    // Timer `id` (51..54) expired.
    void OnTimer(int id);

private:
    struct Opening {
        int pane;
        std::size_t device;  // index into the device list
    };

    enum class Step { kNone, kAfterClose, kAfterFirstOpen };

    void Begin(const CLoopSettings& settings);
    void RunCycle();
    void OnStep();
    void OpenPending(std::size_t first, std::size_t last);
    void OpenFirstThenWait();
    void FinishCycle();
    void StopAllTimers();

    CLoopWall& wall_;
    CLoopSettings settings_;
    std::vector<DeviceInfo*> devices_;
    bool active_ = false;
    int position_ = 0;

    // The cycle in progress: what is still to open, and whether it rotates (timer 51 again).
    std::vector<Opening> pending_;
    Step step_ = Step::kNone;
    bool rotating_ = false;
};

}  // namespace vm
