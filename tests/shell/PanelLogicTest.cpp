// The control panels' logic without widgets: quality menu, button tables and enabling, what the
// buttons do to a session, and the panel's texts.
#include "client/account/DeviceInfo.h"
#include "client/platform/CCodePage.h"
#include "client/shell/CPanelButtons.h"
#include "client/shell/CPanelCommands.h"
#include "client/shell/CPanelStatus.h"
#include "client/shell/CQualityMenu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vm {
namespace {

// Records the calls the panels make on a live session.
struct FakeSession {
    // Tests set these four fields directly to put the session in a given state; the getters below
    // only read them back, and only the mutating methods append to calls.
    bool listening = false;
    bool talking = false;
    bool armed = false;
    int quality = 0;
    // TakeSnapshot returns this path, so clearing it makes a snapshot yield an empty path, which
    // the shutter case in ListeningArmingRecordingAndSnapshot relies on.
    std::string snapshotPath = "/rec/a.jpg";
    // Each mutating method appends one token, so a test compares the whole ordered sequence of
    // panel actions with one expected vector.
    std::vector<std::string> calls;

    bool IsListening() const { return listening; }
    bool IsTalking() const { return talking; }
    bool IsArmed() const { return armed; }
    int QualityLevel() const { return quality; }
    // Unlike SetListening, this changes the listening flag and records "flag+" or "flag-", without
    // starting or stopping any audio.
    void SetListeningFlag(bool on) {
        listening = on;
        calls.push_back(on ? "flag+" : "flag-");
    }
    // Records both arguments in one token but leaves the listening flag alone, e.g.
    // SetListening(false, true) records "listen-audio" while listening stays true.
    void SetListening(bool start, bool audioOnly) {
        calls.push_back(std::string(start ? "listen+" : "listen-") + (audioOnly ? "audio" : "all"));
    }
    void StartTalk() {
        talking = true;
        calls.push_back("talk+");
    }
    void StopTalk() {
        talking = false;
        calls.push_back("talk-");
    }
    void SetArmed(bool on) {
        armed = on;
        calls.push_back(on ? "armed+" : "armed-");
    }
    // The code is recorded in decimal, so a control code of 0x367 appears as "cmd871".
    void SendCommand(std::int32_t code) { calls.push_back("cmd" + std::to_string(code)); }
    void ToggleRecording() { calls.push_back("record"); }
    std::string TakeSnapshot() {
        calls.push_back("snapshot");
        return snapshotPath;
    }
};

using Calls = std::vector<std::string>;

// Items must list three entries in high, medium, low order; CodeForCommand maps each item's
// command to its control code, and every other command gives 0.
TEST(QualityMenu, ItemsCodesAndTheCheckedItem) {
    const auto& items = CQualityMenu::Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_STREQ(items[0].text, "视频质量:高");
    EXPECT_STREQ(items[1].text, "视频质量:中");
    EXPECT_STREQ(items[2].text, "视频质量:低");

    // 16407, 16405 and 16403 are the item commands. The ids next to them, and 0, must all give
    // code 0, so an unknown or empty choice never yields a control code.
    const std::map<int, std::int32_t> codes{{16407, 0x167}, {16405, 0x367}, {16403, 0x567},
                                            {16406, 0}, {16408, 0}, {0, 0}};
    for (const auto& [command, code] : codes) EXPECT_EQ(CQualityMenu::CodeForCommand(command), code) << command;

    struct Level {
        int level;
        int checked;
        const char* tooltip;
    };
    // Levels 2, 1 and 0 check the high, medium and low items in turn. Any level outside that
    // range, 3 or -1 here, falls back to the low item and its tooltip.
    for (const Level& c : {Level{2, 16407, "高画质"}, Level{1, 16405, "中画质"}, Level{0, 16403, "低画质"},
                           Level{3, 16403, "低画质"}, Level{-1, 16403, "低画质"}}) {
        EXPECT_EQ(CQualityMenu::CheckedCommand(c.level), c.checked) << c.level;
        EXPECT_STREQ(CQualityMenu::Tooltip(c.level), c.tooltip) << c.level;
    }
}

TEST(QualityMenu, ChoosingMediumSendsItsCodeAndIsCheckedOnceTheSessionReportsIt) {
    FakeSession session;
    CPanelCommands::ChooseQuality(&session, CQualityMenu::kMediumCommand);
    EXPECT_EQ(session.calls, Calls{"cmd871"});  // 0x367
    // The checked item follows the level the session reports, not the command just sent, so the
    // test sets the level itself to stand for the session's answer.
    session.quality = 1;
    EXPECT_EQ(CQualityMenu::CheckedCommand(session.QualityLevel()), CQualityMenu::kMediumCommand);

    session.calls.clear();
    // Command 0 gives code 0 and sends nothing. The null-session call must also send nothing; its
    // explicit template argument supplies the session type, which a bare nullptr cannot.
    CPanelCommands::ChooseQuality(&session, 0);  // menu closed without a choice
    CPanelCommands::ChooseQuality<FakeSession>(nullptr, CQualityMenu::kHighCommand);
    EXPECT_TRUE(session.calls.empty());
}

// Only buttons whose action is kCommand are checked against the table. Ids must still be unique
// within each table, whatever their action.
TEST(PanelButtons, BothPanelsSendTheSameControlCodes) {
    // Both tables share this id-to-code map. A command button whose id is missing here stops the
    // test at the ASSERT, and its code is not checked.
    const std::map<int, std::int32_t> expected{{1026, 1}, {1055, 2},  {1065, 3},  {1020, 4}, {1071, 5},
                                               {1072, 6}, {1025, 7},  {1068, 8},  {1011, 9}, {1061, 10},
                                               {1054, 13}, {1031, 15}, {1023, 16}};
    for (const auto buttons : {CPanelButtons::ControlPanel(), CPanelButtons::ControlStrip()}) {
        std::set<int> ids;
        for (const CPanelButtons::Button& b : buttons) {
            EXPECT_TRUE(ids.insert(b.id).second) << "duplicate id " << b.id;
            if (b.action != CPanelButtons::Action::kCommand) continue;
            ASSERT_TRUE(expected.count(b.id)) << b.id;
            EXPECT_EQ(b.code, expected.at(b.id)) << b.id;
            // A fresh session for each button keeps calls down to that one button's command.
            FakeSession session;
            CPanelCommands::Run(b, &session);
            EXPECT_EQ(session.calls, Calls{"cmd" + std::to_string(b.code)});
        }
    }
    // The counts include the buttons that are not commands.
    EXPECT_EQ(CPanelButtons::ControlPanel().size(), 21u);
    EXPECT_EQ(CPanelButtons::ControlStrip().size(), 18u);
    EXPECT_EQ(CPanelButtons::Find(CPanelButtons::ControlPanel(), 1011), nullptr);  // "自动" is the strip's
    // Find gives nullptr for an absent id, so this dereference depends on 1011 being in the strip
    // table.
    EXPECT_STREQ(CPanelButtons::Find(CPanelButtons::ControlStrip(), 1011)->image, "DevAuto-01.png");
}

TEST(PanelButtons, EnablingFollowsTheDeviceAndTheWindowsThatExist) {
    // These ids are enabled exactly when a device is present, whatever Available holds.
    const std::set<int> needDevice{1018, 1013, 1051, 1031, 1023, 1033, 1065, 1020, 1026,
                                   1055, 1054, 1061, 1068, 1025, 1071, 1072, 1306};
    // The first Available field stays false in this loop, so 1057 is disabled. The second field is
    // toggled to show that only 1058 follows it.
    for (const bool popup : {false, true}) {
        const CPanelButtons::Available available{false, popup};
        for (const CPanelButtons::Button& b : CPanelButtons::ControlPanel()) {
            const bool withDevice = CPanelButtons::Enabled(b, true, available);
            const bool withoutDevice = CPanelButtons::Enabled(b, false, available);
            if (needDevice.count(b.id)) {
                EXPECT_TRUE(withDevice) << b.id;
                EXPECT_FALSE(withoutDevice) << b.id;
            } else if (b.id == 1057) {  // the record manager does not exist yet
                EXPECT_FALSE(withDevice);
                EXPECT_FALSE(withoutDevice);
            } else if (b.id == 1058) {
                EXPECT_EQ(withDevice, popup);
                EXPECT_EQ(withoutDevice, popup);
            } else {  // talk-back and arming stay enabled
                EXPECT_TRUE(withDevice && withoutDevice) << b.id;
            }
        }
    }
    const CPanelButtons::Button& browse = *CPanelButtons::Find(CPanelButtons::ControlPanel(), 1057);
    // Setting the first Available field is enough to enable 1057, even without a device.
    EXPECT_TRUE(CPanelButtons::Enabled(browse, false, {true, false}));
    // Every strip button depends on the device alone; an empty Available neither enables nor
    // disables any of them.
    for (const CPanelButtons::Button& b : CPanelButtons::ControlStrip()) {
        EXPECT_TRUE(CPanelButtons::Enabled(b, true, {})) << b.id;
        EXPECT_FALSE(CPanelButtons::Enabled(b, false, {})) << b.id;
    }
}

// With listening on, ToggleTalk first silences audio through SetListening(false, true) and only
// then starts talking.
TEST(PanelCommands, TalkSilencesListeningAndStopTalkIsLeftToRestoreIt) {
    FakeSession session;
    session.listening = true;
    CPanelCommands::ToggleTalk(&session);
    EXPECT_EQ(session.calls, (Calls{"listen-audio", "talk+"}));
    EXPECT_TRUE(session.listening) << "the flag stays so StopTalk switches listening on again";

    session.calls.clear();
    // While talking, the toggle only stops the talk; the fake's StopTalk restores nothing, so
    // "talk-" is the only call.
    CPanelCommands::ToggleTalk(&session);
    EXPECT_EQ(session.calls, Calls{"talk-"});

    session.calls.clear();
    session.listening = false;
    // With listening off there is nothing to silence, so only "talk+" is recorded.
    CPanelCommands::ToggleTalk(&session);
    EXPECT_EQ(session.calls, Calls{"talk+"});
}

TEST(PanelCommands, ListeningArmingRecordingAndSnapshot) {
    FakeSession session;
    // Each toggle sets the flag first and then starts or stops audio-only listening, which gives
    // the flag, listen order on both the first and second press.
    CPanelCommands::ToggleListening(&session);
    CPanelCommands::ToggleListening(&session);
    EXPECT_EQ(session.calls, (Calls{"flag+", "listen+audio", "flag-", "listen-audio"}));

    session.calls.clear();
    // Arming and disarming both set the flag first and then send the same code, 101.
    CPanelCommands::ToggleArming(&session);
    CPanelCommands::ToggleArming(&session);
    EXPECT_EQ(session.calls, (Calls{"armed+", "cmd101", "armed-", "cmd101"}));

    session.calls.clear();
    const auto& panel = CPanelButtons::ControlPanel();
    // Run returns false after toggling recording. For a snapshot it returns true only when
    // TakeSnapshot gave a non-empty path.
    EXPECT_FALSE(CPanelCommands::Run(*CPanelButtons::Find(panel, 1051), &session));
    EXPECT_TRUE(CPanelCommands::Run(*CPanelButtons::Find(panel, 1013), &session));
    session.snapshotPath.clear();
    EXPECT_FALSE(CPanelCommands::Run(*CPanelButtons::Find(panel, 1013), &session)) << "no picture, no shutter";
    EXPECT_EQ(session.calls, (Calls{"record", "snapshot", "snapshot"}));

    // With a null session, Run returns false for every button in the panel table.
    for (const CPanelButtons::Button& b : panel) EXPECT_FALSE(CPanelCommands::Run<FakeSession>(b, nullptr));
}

// The name bytes are copied without a terminator; the zeroed d{} supplies it, so id and name must
// be shorter than their arrays.
DeviceInfo Device(const char* id, const std::string& name, bool utf8) {
    DeviceInfo d{};
    std::strcpy(d.deviceId, id);
    std::memcpy(d.name, name.data(), name.size());
    // A nameCoding of 0 marks an ANSI name, which Compose must convert through the code page set
    // with SetAnsiName.
    d.nameCoding = utf8 ? kNameCodingUtf8 : 0;
    return d;
}

TEST(PanelStatus, WithoutAPaneEverythingReadsNone) {
    // A default PaneState has no device or session, so the 123456 tick count has no effect on any
    // text.
    const CPanelStatus::Texts t = CPanelStatus::Compose({}, 123456);
    EXPECT_EQ(t.deviceLabel, QStringLiteral("设备ID号： 无"));
    EXPECT_EQ(t.nameLabel, QStringLiteral("设备名称： 无"));
    EXPECT_EQ(t.connectedAt, QStringLiteral("连接时间： 无"));
    EXPECT_EQ(t.duration, QStringLiteral("持续时间： 无"));
    EXPECT_EQ(t.listenTip, QStringLiteral("静音"));
    EXPECT_EQ(t.talkTip, QStringLiteral("语音对讲:关闭"));
    EXPECT_EQ(t.armTip, QStringLiteral("布防撤防"));
    EXPECT_EQ(t.qualityTip, QStringLiteral("低画质"));
}

TEST(PanelStatus, ConnectedPaneShowsDeviceTimesAndSessionState) {
    // GBK is set first so that Utf8ToAnsi gives GBK bytes for the local name, and Compose must
    // turn those bytes back into the same text.
    CCodePage::SetAnsiName("GBK");
    const DeviceInfo local = Device("cam001", CCodePage::Utf8ToAnsi("门口"), false);
    const DeviceInfo account = Device("cam002", "车库", true);

    CPanelStatus::PaneState state;
    state.device = &local;
    state.hasSession = true;
    state.connected = true;
    std::tm opened{};
    // tm_mon counts months from 0, so 2 is March (2017-03-26). A tm_isdst of -1 lets mktime decide
    // daylight saving.
    opened.tm_year = 2017 - 1900;
    opened.tm_mon = 2;
    opened.tm_mday = 26;
    opened.tm_hour = 1;
    opened.tm_min = 3;
    opened.tm_sec = 9;
    opened.tm_isdst = -1;
    state.openedTime = std::mktime(&opened);
    state.openedTick = 0xFFFFFF00u;  // the tick count wraps while the pane is open
    state.listening = true;
    state.talking = true;
    state.armed = true;
    state.qualityLevel = 2;
    // The sum passes 2^32 and wraps, but the unsigned difference is still 3,661,999 ms. That is
    // 3661 s plus 999 ms, which is 1 h 1 min 1 s with the milliseconds dropped.
    const std::uint32_t now = state.openedTick + 3'661'999u;

    CPanelStatus::Texts t = CPanelStatus::Compose(state, now);
    EXPECT_EQ(t.deviceLabel, QStringLiteral("设备ID号： cam001"));
    EXPECT_EQ(t.nameLabel, QStringLiteral("设备名称： 门口"));
    EXPECT_EQ(t.connectedAt, QStringLiteral("连接时间： 2017-03-26 01:03:09"));
    EXPECT_EQ(t.duration, QStringLiteral("持续时间： 1 小时 1 分钟 1 秒"));
    EXPECT_EQ(t.listenTip, QStringLiteral("声音:开启"));
    EXPECT_EQ(t.talkTip, QStringLiteral("语音对讲:开启"));
    EXPECT_EQ(t.armTip, QStringLiteral("布防状态"));
    EXPECT_EQ(t.qualityTip, QStringLiteral("高画质"));

    // The UTF-8 account device's name is shown as stored. Once the pane is disconnected, both time
    // fields read "无" even though openedTime is still set.
    state.device = &account;
    state.connected = false;
    state.armed = false;
    t = CPanelStatus::Compose(state, now);
    EXPECT_EQ(t.nameLabel, QStringLiteral("设备名称： 车库"));
    EXPECT_EQ(t.connectedAt, QStringLiteral("连接时间： 无"));
    EXPECT_EQ(t.duration, QStringLiteral("持续时间： 无"));
    EXPECT_EQ(t.armTip, QStringLiteral("撤防状态"));
}

TEST(PanelStatus, AccountLabel) {
    // When logged out, the name is ignored. With an empty nickname only the name is shown;
    // otherwise the result is nickname(name).
    EXPECT_EQ(CPanelStatus::AccountText(false, QStringLiteral("alice"), {}), QStringLiteral("无登陆用户"));
    EXPECT_EQ(CPanelStatus::AccountText(true, QStringLiteral("alice"), {}), QStringLiteral("用户：alice"));
    EXPECT_EQ(CPanelStatus::AccountText(true, QStringLiteral("alice"), QStringLiteral("小爱")),
              QStringLiteral("用户：小爱(alice)"));
}

}  // namespace
}  // namespace vm
