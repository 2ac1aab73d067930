// The device tree's logic without widgets: captions and counts, sibling order, search, the context
// menu per clicked place, drop places, probe targets and the merge of a local-network record.
#include "client/platform/CCodePage.h"
#include "client/shell/CDeviceTreeModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace vm {
namespace {

using M = CDeviceTreeModel;

// The record is zeroed first, so every field not set here reads as 0 or empty. The identifier and
// the name are copied with different CopyToField flags, and the name is marked UTF-8 coded.
DeviceInfo* Add(DeviceList& list, const char* id, const char* name, int status, int parent = 0) {
    auto record = std::make_unique<DeviceInfo>();
    std::memset(record.get(), 0, sizeof(DeviceInfo));
    CCodePage::CopyToField(record->deviceId, sizeof record->deviceId, id, false);
    CCodePage::CopyToField(record->name, sizeof record->name, name, true);
    record->nameCoding = kNameCodingUtf8;
    record->status = status;
    record->parentId = parent;
    list.push_back(std::move(record));
    return list.back().get();
}

// Account groups get the identifier "G" plus their number, for example 7 gives "G7". Local groups
// get an empty identifier and isLocal 1. The temporary string behind c_str lives until Add
// returns.
DeviceInfo* AddGroup(DeviceList& list, int groupId, const char* name, int parent = 0, bool local = false) {
    DeviceInfo* group = Add(list, local ? "" : ("G" + std::to_string(groupId)).c_str(), name, 0, parent);
    group->isGroup = 1;
    group->groupId = groupId;
    group->isLocal = local ? 1 : 0;
    return group;
}

// Returns the captions of the node's direct children in tree order.
std::vector<std::string> Captions(const CLoopDeviceTree::Node& node) {
    std::vector<std::string> out;
    for (const auto& child : node.children) out.push_back(child.caption);
    return out;
}

// An account with a group "Home" (one online, one offline device), an empty-named group below the
// top level, and top-level devices that differ in state, name and identifier.
struct AccountFixture {
    DeviceList list;
    // The records are added in an order different from the expected display order, so the test
    // exercises the sorting. The indexes are 0 Home, 1 group 3, 2-5 the top-level devices B, A, C,
    // D, and 6-8 Gate, Yard and Porch inside Home.
    AccountFixture() {
        AddGroup(list, 7, "Home");
        AddGroup(list, 3, "");
        Add(list, "AAAA00000000000B", "Zed", 2);
        Add(list, "AAAA00000000000A", "Zed", 2);
        Add(list, "AAAA00000000000C", "Alpha", 0);
        Add(list, "AAAA00000000000D", "", 2);
        Add(list, "HOME00000000GATE", "Gate", 0, 7);
        Add(list, "HOME0000000YARD1", "Yard", 2, 7);
        DeviceInfo* tipped = Add(list, "TIPS00000000TIP1", "Porch", 0, 7);
        // Only the tips field holds "Front Door", so a search for it can succeed only through
        // tips.
        CCodePage::CopyToField(tipped->tips, sizeof tipped->tips, "Front Door", false);
    }
};

// "4/7" counts online devices over all devices, without groups. B, A, D and Yard have status 2,
// and there are seven devices. The group with an empty name shows its identifier "G3". Device D
// has no name, so it shows "MyCamera" with the last 12 characters of AAAA00000000000D. Inside
// Home, Yard (online) comes before the offline Gate and Porch, and Porch shows its identifier, not
// its tips.
TEST(DeviceTreeModel, CaptionsCountsAndSiblingOrder) {
    AccountFixture f;
    const CLoopDeviceTree::Node branch = M::BuildBranch(f.list, M::kAccountTitle);
    EXPECT_EQ(branch.caption, "远程设备(4/7)");
    // Groups first by stored name (an empty name shows the identifier's last 12 characters); then
    // online devices by name and identifier; then offline ones.
    EXPECT_EQ(Captions(branch),
              (std::vector<std::string>{"G3(0/0)", "Home(1/3)", "MyCamera(00000000000D)", "Zed(00000000000A)",
                                        "Zed(00000000000B)", "Alpha(00000000000C)"}));
    const CLoopDeviceTree::Node& home = branch.children[1];
    EXPECT_EQ(Captions(home),
              (std::vector<std::string>{"Yard(0000000YARD1)", "Gate(00000000GATE)", "Porch(00000000TIP1)"}));
    // BranchCaption builds the same "title(online/total)" form from the numbers it is given.
    EXPECT_EQ(M::BranchCaption(M::kLocalTitle, 0, 0), "本地设备(0/0)");
}

// Search ignores letter case and matches the identifier, the name, the tips or the name of the
// containing group. It returns devices only, in list order. "hOmE" finds the Porch device
// (TIPS...) only through its group's name.
TEST(DeviceTreeModel, SearchFindsByIdentifierNameTipsAndGroup) {
    AccountFixture f;
    auto ids = [&f](const char* text) {
        std::vector<std::string> out;
        for (DeviceInfo* d : M::Search(f.list, text)) out.push_back(M::Field(d->deviceId, sizeof d->deviceId));
        return out;
    };
    EXPECT_EQ(ids("home0000000yard"), std::vector<std::string>{"HOME0000000YARD1"}) << "case-folded identifier";
    EXPECT_EQ(ids("PORCH"), std::vector<std::string>{"TIPS00000000TIP1"});
    EXPECT_EQ(ids("front door"), std::vector<std::string>{"TIPS00000000TIP1"}) << "tips";
    EXPECT_EQ(ids("hOmE"), (std::vector<std::string>{"HOME00000000GATE", "HOME0000000YARD1", "TIPS00000000TIP1"}))
        << "every device below the group, none of the groups";
    EXPECT_TRUE(ids("").empty());
    EXPECT_TRUE(ids("nothing-like-this").empty());
    // Searching twice gives the same answer: nothing accumulates in the records.
    const std::string tips = M::Field(f.list[8]->tips, sizeof f.list[8]->tips);
    // This search matches through the group name. Afterwards the tips of list[8] must still be
    // what they were.
    ids("home");
    EXPECT_EQ(M::Field(f.list[8]->tips, sizeof f.list[8]->tips), tips);
}

// CanOpen refuses anything already in view and any group, even a group marked status 2. It accepts
// online devices, and local devices whatever their status.
TEST(DeviceTreeModel, OpensOnlyDevicesNotInViewAndOnlineOrLocal) {
    DeviceList list;
    DeviceInfo* online = Add(list, "A", "a", 2);
    DeviceInfo* offline = Add(list, "B", "b", 0);
    DeviceInfo* local = Add(list, "C", "c", 0);
    local->isLocal = 1;
    DeviceInfo* shown = Add(list, "D", "d", 2);
    shown->inView = 1;
    DeviceInfo* group = AddGroup(list, 5, "g");
    group->status = 2;
    EXPECT_TRUE(M::CanOpen(*online));
    EXPECT_FALSE(M::CanOpen(*offline));
    EXPECT_TRUE(M::CanOpen(*local));
    EXPECT_FALSE(M::CanOpen(*shown));
    EXPECT_FALSE(M::CanOpen(*group));
}

// Returns the command ids of the built menu in order, with 0 for separators.
std::vector<int> Commands(const M::MenuContext& context) {
    std::vector<int> out;
    for (const M::MenuEntry& e : M::Menu(context)) out.push_back(e.command);
    return out;
}

// Each menu starts with a refresh command that depends on the place, then a separator and the same
// four entries, then the entries for that place. A local device in view gets an extra entry at the
// front of its own part and drops one later entry.
TEST(DeviceTreeModel, ContextMenuPerPlace) {
    DeviceList list;
    DeviceInfo* account = Add(list, "ACC", "a", 2);
    DeviceInfo* publicDevice = Add(list, "PUB", "p", 0);
    publicDevice->deviceType = 1;
    DeviceInfo* local = Add(list, "LOC", "l", 0);
    local->isLocal = 1;
    DeviceInfo* localShown = Add(list, "LOS", "l", 2);
    localShown->isLocal = 1;
    localShown->inView = 1;
    DeviceInfo* localGroup = AddGroup(list, 100, "g", 0, true);
    const std::vector<int> common{8209, 8210, 8211, 8212};
    // Builds an expected list from a refresh id and the place-specific tail.
    auto with = [&common](int refresh, std::vector<int> rest) {
        std::vector<int> out{refresh, 0};
        out.insert(out.end(), common.begin(), common.end());
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    };
    using P = M::Place;
    struct Case {
        const char* what;
        M::MenuContext context;
        std::vector<int> expected;
    } cases[] = {
        {"empty area", {P::kNone, nullptr}, with(8215, {})},
        {"account top", {P::kAccountTop, nullptr}, with(8215, {8194})},
        {"online account device", {P::kRecord, account}, with(8215, {8193, 8196, 8230, 8195})},
        {"offline typed device", {P::kRecord, publicDevice}, with(8214, {8196, 8230, 8195})},
        {"local device", {P::kRecord, local}, with(8213, {8196, 8230, 8194, 8198, 8226, 8227})},
        {"local device in view", {P::kRecord, localShown}, with(8213, {8197, 8196, 8230, 8194, 8198, 8227})},
        {"local group", {P::kRecord, localGroup}, with(8213, {8224, 8225, 8226, 8227, 8226, 8227})},
        {"local top", {P::kLocalTop, nullptr}, with(8213, {8224, 8225, 8226, 8227, 8228, 8229})},
    };
    for (const Case& c : cases) EXPECT_EQ(Commands(c.context), c.expected) << c.what;

    // Texts and what is not there yet.
    const auto top = M::Menu({P::kLocalTop, nullptr});
    // The top-level local menu starts with "refresh list" (accelerator R) and ends with "clear
    // list" (accelerator X).
    EXPECT_EQ(top[0].text, "刷新列表(&R)");
    EXPECT_EQ(top.back().text, "清空列表(&X)");
    EXPECT_FALSE(top[top.size() - 2].enabled) << "本地搜索 opens a window the client does not have yet";
    // Index 8 is the third place-specific entry: 0 refresh, 1 separator, 2-5 the common four, 6
    // and 7 the next two. For the local top that is 8226.
    EXPECT_FALSE(top[8].enabled) << "删除分组 on the top-level item has no group to delete";
    const auto localMenu = M::Menu({P::kRecord, local});
    // For a local device, index 6 is the first place-specific entry, 8196.
    EXPECT_FALSE(localMenu[6].enabled) << "a local device's settings window is later work";
    // Lite mode keeps bind and unbind visible but unusable.
    M::MenuContext lite{P::kRecord, account, true};
    // In lite mode (the third MenuContext field) the unbind entries stay in the menu but are
    // disabled.
    for (const M::MenuEntry& e : M::Menu(lite)) {
        if (e.command == M::kCmdUnbind) {
            EXPECT_FALSE(e.enabled);
        }
    }
}

// Local entries may move to the local top level (a null target) or into a local group. They may
// not move into an account group, onto themselves or into a group below themselves; inner's parent
// is outer, so the list is needed to walk up the groups. An account entry never moves.
TEST(DeviceTreeModel, DropPlaces) {
    DeviceList local;
    DeviceInfo* outer = AddGroup(local, 100, "outer", 0, true);
    DeviceInfo* inner = AddGroup(local, 101, "inner", 100, true);
    DeviceInfo* device = Add(local, "DEV", "d", 0, 101);
    device->isLocal = 1;
    DeviceList account;
    DeviceInfo* accountGroup = AddGroup(account, 7, "remote");
    EXPECT_TRUE(M::CanDrop(local, *device, nullptr)) << "the local top-level item";
    EXPECT_TRUE(M::CanDrop(local, *device, outer));
    EXPECT_FALSE(M::CanDrop(local, *device, accountGroup)) << "an account group";
    EXPECT_FALSE(M::CanDrop(local, *outer, outer)) << "itself";
    EXPECT_FALSE(M::CanDrop(local, *outer, inner)) << "a group below itself";
    EXPECT_TRUE(M::CanDrop(local, *inner, nullptr));
    EXPECT_FALSE(M::CanDrop(account, *accountGroup, nullptr)) << "only local entries move";
}

TEST(DeviceTreeModel, ProbeTargets) {
    struct Case {
        const char* address;
        bool found;
        const char* host;
        int port;
    } cases[] = {
        {"ssp://192.168.1.5:5552", true, "192.168.1.5", 5552},
        {"tutkid://ABC;ssp://127.0.0.1:40001", true, "127.0.0.1", 40001},
        {"ssp://10.0.0.9", true, "10.0.0.9", 5552},
        {"ssp://10.0.0.9:0", true, "10.0.0.9", 5552},
        {"ddns://cam.example:5552", false, "", 0},
        {"ssp://cam.example:5552", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        // Value-initialised, so every field other than the address is zero.
        DeviceInfo device{};
        CCodePage::CopyToField(device.address, sizeof device.address, c.address, false);
        const auto target = M::ProbeTargetOf(device);
        ASSERT_EQ(target.has_value(), c.found) << c.address;
        if (!target) continue;
        EXPECT_EQ(target->host, c.host) << c.address;
        EXPECT_EQ(target->port, c.port) << c.address;
    }
}

// The report's "CAM00001" matches the stored "cam00001" despite the letter case. Mode 0 takes the
// new name but keeps the entry's group, tree item and in-view flag. entry stays valid after the
// later push_back because the list holds unique_ptrs.
TEST(DeviceTreeModel, MergeOfALocalNetworkRecord) {
    DeviceList local;
    DeviceInfo* entry = Add(local, "cam00001", "Old", 0, 100);
    entry->isLocal = 1;
    entry->treeItem = 42;
    entry->inView = 1;
    DeviceInfo report{};
    CCodePage::CopyToField(report.deviceId, sizeof report.deviceId, "CAM00001", false);
    CCodePage::CopyToField(report.name, sizeof report.name, "New", true);
    CCodePage::CopyToField(report.address, sizeof report.address, "ssp://10.0.0.2:5552", false);
    report.status = 2;

    EXPECT_TRUE(M::MergeLanRecord(local, report, 0));
    ASSERT_EQ(local.size(), 1u);
    EXPECT_STREQ(entry->name, "New");
    EXPECT_EQ(entry->parentId, 100) << "the entry keeps its place";
    EXPECT_EQ(entry->treeItem, 42u);
    EXPECT_EQ(entry->inView, 1);

    // The second entry is local, at the top level, and the first one is untouched.
    report.deviceType = 3;  // another kind matches nothing: a new entry at the top level
    EXPECT_TRUE(M::MergeLanRecord(local, report, 0));
    ASSERT_EQ(local.size(), 2u);
    EXPECT_EQ(local[1]->isLocal, 1);
    EXPECT_EQ(local[1]->parentId, 0);

    CCodePage::CopyToField(report.address, sizeof report.address, "ssp://10.0.0.3:5552", false);
    CCodePage::CopyToField(report.name, sizeof report.name, "Other", true);
    // Mode 1 writes the new address into the first entry but keeps its name.
    EXPECT_TRUE(M::MergeLanRecord(local, report, 1));
    EXPECT_STREQ(entry->address, "ssp://10.0.0.3:5552");
    EXPECT_STREQ(entry->name, "New") << "mode 1 only refreshes the network fields";
}

}  // namespace
}  // namespace vm
