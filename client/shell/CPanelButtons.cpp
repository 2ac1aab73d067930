/*
 * Holds the two fixed button tables as constexpr arrays and hands them out as spans: the control
 * panel's 21 buttons and the control strip's 18. It also answers lookups on those tables. Find
 * matches buttons by id rather than by position. Enabled then decides whether a found button may
 * be used, from whether its pane shows a device and whether the window it opens exists now. An id
 * names the same action and control code in both tables, so a handler can look a button up in
 * either table by the same id.
 */
#include "client/shell/CPanelButtons.h"

#include <array>

namespace vm {

namespace {

using A = CPanelButtons::Action;
using N = CPanelButtons::Needs;

// The four direction buttons and reset of the panel are bitmaps.
constexpr std::array<CPanelButtons::Button, 21> kPanel{{
    {1018, "断开", "CPan-BtnDisCnnt-01.png", A::kDisconnect, 0, true, N::kNothing},
    {1013, "抓拍", "CPan-BtnCapture-01.png", A::kSnapshot, 0, true, N::kNothing},
    {1051, "录像", "CPan-BtnVedioRec-01.png", A::kRecord, 0, true, N::kNothing},
    {1031, "镜像", "CPan-BtnMirror-01.png", A::kCommand, 15, true, N::kNothing},
    {1023, "翻转", "CPan-BtnFlip-01.png", A::kCommand, 16, true, N::kNothing},
    {1033, "静音", "CPan-BtnAudio-01.png", A::kListen, 0, true, N::kNothing},
    {1065, "上", "CPan-BtnUp-01.bmp", A::kCommand, 3, true, N::kNothing},
    {1020, "下", "CPan-BtnDown-01.bmp", A::kCommand, 4, true, N::kNothing},
    {1026, "左", "CPan-BtnLeft-01.bmp", A::kCommand, 1, true, N::kNothing},
    {1055, "右", "CPan-BtnRight-01.bmp", A::kCommand, 2, true, N::kNothing},
    {1054, "复位", "CPan-BtnReset-01.bmp", A::kCommand, 13, true, N::kNothing},
    {1061, "停止", "CPan-BtnStop-01.png", A::kCommand, 10, true, N::kNothing},
    {1068, "竖扫", "CPan-BtnVScan-01.png", A::kCommand, 8, true, N::kNothing},
    {1025, "横扫", "CPan-BtnHScan-01.png", A::kCommand, 7, true, N::kNothing},
    {1071, "+", "CPan-BtnZoomOut-01.png", A::kCommand, 5, true, N::kNothing},
    {1072, "-", "CPan-BtnZoomIn-01.png", A::kCommand, 6, true, N::kNothing},
    {1306, "画质", "CPan-BtnHD-01.png", A::kQuality, 0, true, N::kNothing},
    {1066, "语音对讲", "CPan-BtnTalk-01.png", A::kTalk, 0, false, N::kNothing},
    {1057, "浏览远程录像", "CPan-BtnBrowseSD-01.png", A::kBrowseCard, 0, false, N::kRecordManager},
    {1056, "布防撤防", "CPan-BtnSecurety-01.png", A::kArm, 0, false, N::kNothing},
    {1058, "报警历史", "CPan-BtnAlarmLog-01.png", A::kAlarmLog, 0, false, N::kAlarmPopup},
}};

// The strip shows over an occupied pane only; every button acts on the pane's device.
constexpr std::array<CPanelButtons::Button, 18> kStrip{{
    {1018, "断开", "Disconnect-01.png", A::kDisconnect, 0, true, N::kNothing},
    {1013, "抓拍", "DevCapture-01.png", A::kSnapshot, 0, true, N::kNothing},
    {1051, "录像", "DevRecord-01.png", A::kRecord, 0, true, N::kNothing},
    {1031, "镜像", "ImgMirror-01.png", A::kCommand, 15, true, N::kNothing},
    {1023, "翻转", "ImgFlip-01.png", A::kCommand, 16, true, N::kNothing},
    {1033, "静音", "DevMute-01.png", A::kListen, 0, true, N::kNothing},
    {1065, "上", "TurnUp-01.png", A::kCommand, 3, true, N::kNothing},
    {1020, "下", "TurnDown-01.png", A::kCommand, 4, true, N::kNothing},
    {1026, "左", "TurnLeft-01.png", A::kCommand, 1, true, N::kNothing},
    {1055, "右", "TurnRight-01.png", A::kCommand, 2, true, N::kNothing},
    {1054, "复位", "DevReset-01.png", A::kCommand, 13, true, N::kNothing},
    {1061, "停止", "DevStop-01.png", A::kCommand, 10, true, N::kNothing},
    {1068, "竖扫", "HScan-01.png", A::kCommand, 8, true, N::kNothing},
    {1025, "横扫", "VScan-01.png", A::kCommand, 7, true, N::kNothing},
    {1011, "自动", "DevAuto-01.png", A::kCommand, 9, true, N::kNothing},
    {1071, "+", "ZoomIn-01.png", A::kCommand, 5, true, N::kNothing},
    {1072, "-", "ZoomOut-01.png", A::kCommand, 6, true, N::kNothing},
    {1306, "画质", "Quality-01.png", A::kQuality, 0, true, N::kNothing},
}};

}  // namespace

// The spans view namespace-scope constexpr arrays that live for the whole program, so a returned
// span never dangles.
std::span<const CPanelButtons::Button> CPanelButtons::ControlPanel() { return kPanel; }
std::span<const CPanelButtons::Button> CPanelButtons::ControlStrip() { return kStrip; }

// Linear scan in table order; the first entry with the id wins. An empty span or an unknown id
// gives null. For example, Find(ControlStrip(), 1066) is null because talk-back exists only on the
// panel.
const CPanelButtons::Button* CPanelButtons::Find(std::span<const Button> buttons, int id) {
    for (const Button& button : buttons)
        if (button.id == id) return &button;
    return nullptr;
}

// The device check comes first, so for 1018 on an empty pane the result is false before `needs` is
// looked at. For 1057 on the panel, needsDevice is false and needs is kRecordManager, so it is
// enabled exactly when available.recordManager is true, whatever the pane shows.
bool CPanelButtons::Enabled(const Button& button, bool paneHasDevice, const Available& available) {
    if (button.needsDevice && !paneHasDevice) return false;
    switch (button.needs) {
    case Needs::kRecordManager: return available.recordManager;
    case Needs::kAlarmPopup: return available.alarmPopup;
    // Buttons needing no extra window fall through to true once the device check has passed.
    case Needs::kNothing: break;
    }
    return true;
}

}  // namespace vm
