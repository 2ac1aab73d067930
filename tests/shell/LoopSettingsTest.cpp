// Loop settings in a user's remembered login (byte offsets of the registry value), the chosen
// device identifiers, and the dialog's device tree without widgets.
#include "client/account/CRememberedUsers.h"
#include "client/shell/CLoopDeviceTree.h"
#include "client/shell/CLoopSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vm::test {
namespace {

// memcpy reads 4 bytes at a raw byte offset, which avoids assuming the offset is aligned for
// int32_t.
std::int32_t IntAt(const UserLoginInfo& user, std::size_t offset) {
    std::int32_t value;
    std::memcpy(&value, reinterpret_cast<const char*>(&user) + offset, sizeof(value));
    return value;
}

// Reads up to the first NUL after the offset, so the field at that offset must be terminated.
std::string TextAt(const UserLoginInfo& user, std::size_t offset) {
    return std::string(reinterpret_cast<const char*>(&user) + offset);
}

// Records get UTF-8 name coding. status defaults to 0, not kStatusOnline, which the tree tests
// count as offline.
std::unique_ptr<DeviceInfo> Record(const char* id, const char* name = "", std::int32_t parent = 0,
                                   bool group = false, std::int32_t groupId = 0, int status = 0) {
    auto record = std::make_unique<DeviceInfo>();
    std::snprintf(record->deviceId, sizeof(record->deviceId), "%s", id);
    std::snprintf(record->name, sizeof(record->name), "%s", name);
    record->nameCoding = kNameCodingUtf8;
    record->parentId = parent;
    record->isGroup = group ? 1 : 0;
    record->groupId = groupId;
    record->status = status;
    return record;
}

TEST(LoopSettingsTest, SixValuesLandAtTheirOffsetsAndComeBack) {
    UserLoginInfo user{};
    CLoopSettings settings;
    settings.wallMode = 1;
    settings.period = 17;
    settings.snapshotInterval = 23;
    settings.gridSize = 6;
    settings.autoSnapshot = 1;
    settings.autoRecord = 1;
    settings.StoreIn(user);
    // The six values sit in consecutive 4-byte slots from offset 96 to 116, in the order wallMode,
    // period, snapshotInterval, gridSize, autoSnapshot, autoRecord. The flag at 124 is
    // autoConnect.
    EXPECT_EQ(IntAt(user, 96), 1);
    EXPECT_EQ(IntAt(user, 100), 17);
    EXPECT_EQ(IntAt(user, 104), 23);
    EXPECT_EQ(IntAt(user, 108), 6);
    EXPECT_EQ(IntAt(user, 112), 1);
    EXPECT_EQ(IntAt(user, 116), 1);
    EXPECT_EQ(IntAt(user, 124), 0) << "storing the values does not switch auto-connect on";

    const CLoopSettings back = CLoopSettings::ForDialog(&user);
    EXPECT_EQ(back.wallMode, 1);
    EXPECT_EQ(back.period, 17);
    EXPECT_EQ(back.snapshotInterval, 23);
    EXPECT_EQ(back.gridSize, 6);
    EXPECT_EQ(back.autoSnapshot, 1);
    EXPECT_EQ(back.autoRecord, 1);
}

TEST(LoopSettingsTest, DialogValuesForZeroesAndForNoUser) {
    const UserLoginInfo zero{};
    // A stored zero is replaced for the dialog: grid 2, period 5, snapshot 5.
    const CLoopSettings fromZero = CLoopSettings::ForDialog(&zero);
    EXPECT_EQ(fromZero.gridSize, 2);
    EXPECT_EQ(fromZero.period, 5);
    EXPECT_EQ(fromZero.snapshotInterval, 5);

    // Without a user, the dialog starts at 3 x 3, a 5 minute period and a 10 second snapshot
    // interval, with all three flags off.
    const CLoopSettings defaults = CLoopSettings::ForDialog(nullptr);
    EXPECT_EQ(defaults.gridSize, 3);
    EXPECT_EQ(defaults.period, 5);
    EXPECT_EQ(defaults.snapshotInterval, 10);
    EXPECT_EQ(defaults.wallMode + defaults.autoRecord + defaults.autoSnapshot, 0);
}

TEST(LoopSettingsTest, ChosenDevicesAreCutLimitedAndFoundAgain) {
    std::vector<std::unique_ptr<DeviceInfo>> records;
    std::vector<const DeviceInfo*> chosen;
    for (int i = 0; i < 501; ++i) {
        records.push_back(Record(("CAM-" + std::to_string(i)).c_str()));
        chosen.push_back(records.back().get());
    }
    const std::string longId = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";  // 36 characters
    records.push_back(Record(longId.c_str()));
    // Inserting the 36-character id at index 1 makes 502 choices. It pushes CAM-i to choice i + 1
    // for i of 1 or more.
    chosen.insert(chosen.begin() + 1, records.back().get());

    UserLoginInfo user{};
    std::memset(user.deviceIds, 'x', sizeof(user.deviceIds));  // stale bytes from an earlier choice
    // Only the first 500 choices are kept and the count is returned. Storing also sets autoConnect
    // (offset 124) to 1, with the count at 128 and 32-byte id slots from 132.
    EXPECT_EQ(CLoopSettings::StoreChosenDevices(user, chosen), 500);
    EXPECT_EQ(IntAt(user, 124), 1);
    EXPECT_EQ(IntAt(user, 128), 500);
    EXPECT_EQ(TextAt(user, 132), "CAM-0");
    // The long id is cut to 31 characters so the slot keeps its terminating NUL, even over the
    // stale 'x' bytes. Slot 499 therefore holds CAM-498.
    EXPECT_EQ(TextAt(user, 132 + 32), longId.substr(0, 31));
    EXPECT_EQ(TextAt(user, 132 + 32 * 499), "CAM-498");
    EXPECT_EQ(user.deviceIds[1][31], '\0');

    // Matching ignores case, and the full 36-character id still matches its cut 31-character form.
    // CAM, which is a prefix of every id, matches nothing, and neither does an empty id.
    EXPECT_TRUE(CLoopSettings::UserChose(user, "cam-7"));
    EXPECT_TRUE(CLoopSettings::UserChose(user, longId));
    EXPECT_FALSE(CLoopSettings::UserChose(user, "CAM-499")) << "the 501st choice was not stored";
    EXPECT_FALSE(CLoopSettings::UserChose(user, "CAM"));
    EXPECT_FALSE(CLoopSettings::UserChose(user, ""));

    // A shorter choice later zeroes the slots it no longer uses.
    CLoopSettings::StoreChosenDevices(user, {records[3].get()});
    EXPECT_EQ(user.deviceCount, 1);
    EXPECT_EQ(TextAt(user, 132 + 32), "");
    EXPECT_FALSE(CLoopSettings::UserChose(user, "CAM-0"));

    // The lookup stops at the array's end even with a count of 100000, and still finds CAM-3 in
    // slot 0.
    user.deviceCount = 100000;  // a damaged registry value reads no further than the array
    EXPECT_TRUE(CLoopSettings::UserChose(user, "CAM-3"));
}

TEST(LoopSettingsTest, SettingsSurviveTheRegistryThroughRememberedUsers) {
    CRememberedUsers& users = CRememberedUsers::Instance();
    UserLoginInfo* user = users.AddFront("alice", "pw");
    CLoopSettings settings;
    settings.period = 9;
    settings.gridSize = 4;
    settings.StoreIn(*user);
    auto device = Record("SAVED-1");
    CLoopSettings::StoreChosenDevices(*user, {device.get()});
    // This goes through the real registry. The user is removed and the list saved again at the end
    // of the test.
    ASSERT_TRUE(users.SaveUsers());

    users.LoadUsers();
    const UserLoginInfo* loaded = users.Find("alice");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(CLoopSettings::ForDialog(loaded).period, 9);
    EXPECT_EQ(CLoopSettings::ForDialog(loaded).gridSize, 4);
    // autoConnect was set by StoreChosenDevices, not by StoreIn, and survives the save and load.
    EXPECT_EQ(loaded->autoConnect, 1);
    EXPECT_TRUE(CLoopSettings::UserChose(*loaded, "saved-1"));
    users.Remove(loaded);
    users.SaveUsers();
}

class LoopDeviceTreeTest : public ::testing::Test {
protected:
    DeviceList list;
    DeviceInfo* Add(std::unique_ptr<DeviceInfo> record) {
        list.push_back(std::move(record));
        return list.back().get();
    }
};

TEST_F(LoopDeviceTreeTest, BuildOrderIsLevelDevicesThenEachGroup) {
    // top: device a, group G1 (devices b, subgroup G2 with c), device d, group G3 (e)
    DeviceInfo* g1 = Add(Record("G1", "one", 0, true, 11));
    DeviceInfo* a = Add(Record("A", "a"));
    DeviceInfo* c = Add(Record("C", "c", 12));
    DeviceInfo* g2 = Add(Record("G2", "two", 11, true, 12));
    DeviceInfo* b = Add(Record("B", "b", 11));
    DeviceInfo* d = Add(Record("D", "d"));
    Add(Record("G3", "three", 0, true, 13));
    DeviceInfo* e = Add(Record("E", "e", 13));
    Add(Record("LOST", "lost", 99));  // its group is not listed
    (void)g1;
    (void)g2;
    // Build order puts a level's own devices first (a, d), then each group in list order,
    // descending into subgroups: G1 gives b and then G2's c, and G3 gives e. LOST names a parent
    // no group has, so it is never reached.
    EXPECT_EQ(CLoopDeviceTree::DevicesInBuildOrder(list), (std::vector<DeviceInfo*>{a, d, b, c, e}));

    UserLoginInfo user{};
    CLoopSettings::StoreChosenDevices(user, {e, a});
    DeviceList local;
    local.push_back(Record("L1"));
    CLoopSettings::StoreChosenDevices(user, {e, a, local.back().get()});
    // ChosenDevices lists account devices in build order and then local ones, whatever order they
    // were stored in. The second store replaces the first.
    EXPECT_EQ(CLoopDeviceTree::ChosenDevices(user, list, local),
              (std::vector<DeviceInfo*>{a, e, local.back().get()}));
}

TEST_F(LoopDeviceTreeTest, GroupsThatLoopDoNotHangTheWalk) {
    // A group with identifier 0 would be its own child at top level. X and Y are only reachable
    // from each other. The walk must end and find only T.
    Add(Record("SELF", "self", 0, true, 0));  // a group claiming identifier 0
    Add(Record("X", "x", 21, true, 20));
    Add(Record("Y", "y", 20, true, 21));      // X and Y are each other's parent
    DeviceInfo* top = Add(Record("T", "t"));
    EXPECT_EQ(CLoopDeviceTree::DevicesInBuildOrder(list), (std::vector<DeviceInfo*>{top}));
    EXPECT_EQ(CLoopDeviceTree::BuildBranch(list, "远程设备").totalDevices, 1);
}

TEST_F(LoopDeviceTreeTest, BranchCaptionsCountsAndSortOrder) {
    Add(Record("OFF-000000000001", "zeta", 0, false, 0, 0));
    Add(Record("GRP-1", "", 0, true, 31));
    Add(Record("ON-0000000000002", "beta", 0, false, 0, kStatusOnline));
    Add(Record("ON-0000000000001", "alpha", 0, false, 0, kStatusOnline));
    Add(Record("IN-GROUP-000007", "", 31, false, 0, kStatusOnline));
    Add(Record("IN-GROUP-000008", "摄像头", 31, false, 0, 0));
    Add(Record("AGRP", "a-group", 0, true, 32));

    // The branch caption is name(online/total) over all devices, including those inside groups.
    // Here 3 of the 5 non-group records are online.
    const CLoopDeviceTree::Node branch = CLoopDeviceTree::BuildBranch(list, "远程设备");
    EXPECT_EQ(branch.caption, "远程设备(3/5)");
    std::vector<std::string> captions;
    for (const auto& child : branch.children) captions.push_back(child.caption);
    // A group without a name is shown by its identifier, with its own online/total. A device shows
    // its name followed by the last 12 characters of its id: OFF-000000000001 becomes
    // 000000000001. The expected order agrees with byte order of the captions.
    EXPECT_EQ(captions, (std::vector<std::string>{"GRP-1(1/2)", "a-group(0/0)", "alpha(000000000001)",
                                                  "beta(000000000002)", "zeta(000000000001)"}));
    const auto& group = branch.children[0];
    ASSERT_EQ(group.children.size(), 2u);
    // A device with an empty name is captioned MyCamera.
    EXPECT_EQ(group.children[0].caption, "MyCamera(GROUP-000007)");
    EXPECT_EQ(group.children[1].caption, "摄像头(GROUP-000008)");

    // An empty list still gets a caption, with 0/0 counts.
    EXPECT_EQ(CLoopDeviceTree::BuildBranch(DeviceList{}, "本地设备").caption, "本地设备(0/0)");
}

}  // namespace
}  // namespace vm::test
