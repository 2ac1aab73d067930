// The control panel and the strip inside a main window: labels, enabled buttons and disconnect.
// The pane's camera address is a closed loopback port, so its session never connects.
#include "client/account/DeviceInfo.h"
#include "client/shell/CDlgDeviceCtrl.h"
#include "client/shell/CDlgVedioShow.h"
#include "client/shell/CDlgVideoCtrl.h"
#include "client/shell/CPanelButtons.h"
#include "client/shell/CTamsinExpertDlg.h"
#include "client/widgets/CButtonST.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace vm {
namespace {

// Members are initialised in declaration order, so window exists before panel and strip are built
// with &window as their parent. SetUp then attaches them and fills the device.
struct PanelWidgetTest : ::testing::Test {
    CTamsinExpertDlg::Options Quiet() {
        CTamsinExpertDlg::Options options;
        options.startDiskGuard = false;
        options.maximise = false;
        return options;
    }
    CTamsinExpertDlg window{Quiet()};
    CDlgDeviceCtrl* panel = new CDlgDeviceCtrl(&window);
    CDlgVideoCtrl* strip = new CDlgVideoCtrl(&window);
    // The device is zeroed, and SetUp gives it an id, a name, an unreachable address, the local
    // flag and online status.
    DeviceInfo device{};

    void SetUp() override {
        window.SetControlPanel(panel);
        window.SetControlStrip(strip);
        std::strcpy(device.deviceId, "cam-7");
        std::strcpy(device.name, "gate");
        std::strcpy(device.address, "ssp://127.0.0.1:9");
        device.isLocal = 1;
        device.status = kStatusOnline;
    }

    // Looks up each panel-table id's widget and collects the ids whose widgets are enabled.
    std::set<int> EnabledPanelButtons() const {
        std::set<int> enabled;
        for (const auto& b : CPanelButtons::ControlPanel())
            if (panel->Button(b.id)->isEnabled()) enabled.insert(b.id);
        return enabled;
    }
};

TEST_F(PanelWidgetTest, WithoutAPaneOnlyTalkArmAndAlarmAreEnabled) {
    panel->SetPane(nullptr);
    EXPECT_EQ(panel->DeviceLabelText(), QStringLiteral("设备ID号： 无"));
    EXPECT_EQ(panel->NameLabelText(), QStringLiteral("设备名称： 无"));
    EXPECT_EQ(panel->ConnectedAtText(), QStringLiteral("连接时间： 无"));
    EXPECT_EQ(panel->DurationText(), QStringLiteral("持续时间： 无"));
    // As in the logic test, 1058 is enabled without a device only when the window has an alarm
    // popup.
    const std::set<int> expected = window.AlarmPopup() ? std::set<int>{1066, 1056, 1058} : std::set<int>{1066, 1056};
    EXPECT_EQ(EnabledPanelButtons(), expected);
    EXPECT_EQ(panel->Button(1056)->toolTip(), QStringLiteral("布防撤防"));
    EXPECT_EQ(panel->Button(1057)->toolTip(), QStringLiteral("浏览远程录像")) << "disabled, with its tooltip";
    for (const auto& b : CPanelButtons::ControlStrip()) EXPECT_FALSE(strip->Button(b.id)->isEnabled()) << b.id;
}

TEST_F(PanelWidgetTest, PaneWithADeviceEnablesTheActionsUntilDisconnected) {
    CDlgVedioShow* pane = window.Pane(0);
    // The panel follows the pane only once it is selected. A device being present is enough to
    // enable the device buttons, even though the session never connects.
    window.OpenInPane(pane, &device);
    window.SelectPane(pane, true);
    ASSERT_EQ(panel->Pane(), pane);
    EXPECT_EQ(panel->DeviceLabelText(), QStringLiteral("设备ID号： cam-7"));
    EXPECT_EQ(panel->NameLabelText(), QStringLiteral("设备名称： gate"));
    const std::set<int> enabled = EnabledPanelButtons();
    for (const int id : {1018, 1013, 1051, 1031, 1023, 1033, 1065, 1020, 1026, 1055, 1054, 1061, 1068, 1025, 1071,
                         1072, 1306, 1066, 1056})
        EXPECT_TRUE(enabled.count(id)) << id;
    EXPECT_FALSE(enabled.count(1057));

    window.SetFullScreenPane(pane);
    // Making the pane full screen does not update the strip by itself, so Refresh is called before
    // its buttons are checked.
    strip->Refresh();
    for (const auto& b : CPanelButtons::ControlStrip()) EXPECT_TRUE(strip->Button(b.id)->isEnabled()) << b.id;

    // Disconnecting frees the pane, detaches the device, zeroes its inView, and makes the panel
    // drop the pane, so its device buttons disable again.
    panel->Press(CPanelButtons::kIdDisconnect);
    EXPECT_FALSE(pane->IsOccupied());
    EXPECT_EQ(pane->Device(), nullptr);
    EXPECT_EQ(device.inView, 0);
    EXPECT_EQ(panel->DeviceLabelText(), QStringLiteral("设备ID号： 无")) << "the panel forgot the closed pane";
    EXPECT_FALSE(panel->Button(1013)->isEnabled());
}

}  // namespace
}  // namespace vm
