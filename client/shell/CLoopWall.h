#pragma once
// What loop play needs from the video wall and the main window: the wall operations it drives and
// the main window's timers 51..53 (plus the one-shot step timer that paces a cycle's openings).
// The main window provides it through CLoopDriver; tests provide a recording fake.
#include "client/account/DeviceInfo.h"

namespace vm {

class CLoopWall {
public:
    virtual ~CLoopWall() = default;

    virtual int GridSize() const = 0;
    // ArrangeWall with force: show an n x n grid even while loop play runs.
    virtual void ArrangeWall(int n) = 0;
    // Wall mode: hide the device tree and the control panel, remember the grid to restore, and go
    // full screen keeping the grid.
    virtual void EnterWallMode() = 0;
    // Lay out the main window's children and give it the focus.
    virtual void LayOutAndFocus() = 0;
    virtual void CloseAllPanes() = 0;
    // `device` comes from the loop device list and may have been freed since it was listed: the
    // wall opens it only while it is still a record of one of the worker's lists.
    virtual void OpenInPane(int pane, DeviceInfo* device) = 0;
    virtual void SelectPane(int pane) = 0;
    virtual void RecordAll() = 0;
    virtual void CaptureAll() = 0;
    // Loop play started or stopped: the wall's paging, growing and closing follow this flag.
    virtual void SetLoopActive(bool on) = 0;

    // Starts (or restarts) timer `id` with period `ms`; stopping a timer that is not running is
    // harmless. The timer calls CLoopPlan::OnTimer(id) each time it expires.
    virtual void StartTimer(int id, int ms) = 0;
    virtual void StopTimer(int id) = 0;
};

}  // namespace vm
