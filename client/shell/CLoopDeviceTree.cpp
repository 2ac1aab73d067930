/*
 * Builds the loop-play device tree from a flat device list in which groups and devices point to
 * their parent group by id, with 0 at the top. A walker descends one level at a time, keeping the
 * group ids it has seen so a cycle ends the descent. FillNode makes nested nodes with online and
 * total counts rolled up from the children and sorts each level; CollectDevices lists devices
 * level by level. The public functions wrap these into a captioned branch, a flat build order and
 * the user's chosen devices.
 */
#include "client/shell/CLoopDeviceTree.h"

#include "client/platform/CCodePage.h"
#include "client/shell/CLoopSettings.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace vm {

namespace {

std::string Field(const char* field, std::size_t size) { return CCodePage::FromField(field, size); }

std::string NameUtf8(const DeviceInfo& record) {
    const std::string name = Field(record.name, sizeof(record.name));
    // Names stored in UTF-8 pass through; any other coding is converted from ANSI.
    return record.nameCoding == kNameCodingUtf8 ? name : CCodePage::AnsiToUtf8(name);
}

// Identifiers longer than 12 characters keep their tail: a 16-character id keeps its last 12, a
// shorter one stays whole.
std::string LastTwelve(const DeviceInfo& record) {
    const std::string id = Field(record.deviceId, sizeof(record.deviceId));
    return id.size() > 12 ? id.substr(id.size() - 12) : id;
}

// Example: "Office" with 3 online of 5 gives "Office(3/5)".
std::string WithCounts(std::string text, int online, int total) {
    return text + "(" + std::to_string(online) + "/" + std::to_string(total) + ")";
}

bool Online(const DeviceInfo& record) { return record.status == kStatusOnline; }

// Groups first by name; devices online first, then by name, then by identifier.
bool ComesBefore(const CLoopDeviceTree::Node& a, const CLoopDeviceTree::Node& b) {
    if (a.isGroup != b.isGroup) return a.isGroup;
    const DeviceInfo& x = *a.record;
    const DeviceInfo& y = *b.record;
    const int byName = std::strncmp(x.name, y.name, sizeof(x.name));
    if (a.isGroup) return byName < 0;
    // Devices are ordered by status value, higher first, before their names are compared.
    if (x.status != y.status) return x.status > y.status;
    if (byName != 0) return byName < 0;
    return std::strncmp(x.deviceId, y.deviceId, sizeof(x.deviceId)) < 0;
}

// Walks one level of the list: groups and devices whose parent is `parentId`. `visited` holds the
// group identifiers already walked, so a group naming itself or an ancestor as parent ends the
// descent instead of looping.
class LevelWalker {
public:
    explicit LevelWalker(const DeviceList& list) : list_(list) {}

    // Order: the devices of this level in list order, then each subgroup's devices in the order
    // the groups appear.
    void CollectDevices(std::int32_t parentId, std::vector<DeviceInfo*>& out) {
        // The parent id is recorded before walking, so a level already visited, the top level 0
        // included, adds nothing a second time.
        if (!visited_.insert(parentId).second) return;
        std::vector<std::int32_t> groups;
        for (const auto& record : list_)
            if (record->parentId == parentId && record->isGroup) groups.push_back(record->groupId);
        for (const auto& record : list_)
            if (record->parentId == parentId && !record->isGroup) out.push_back(record.get());
        for (std::int32_t group : groups) CollectDevices(group, out);
    }

    // Children are built first so a group's caption can show counts summed from all its
    // descendants.
    void FillNode(std::int32_t parentId, CLoopDeviceTree::Node& node) {
        if (!visited_.insert(parentId).second) return;
        for (const auto& record : list_) {
            if (record->parentId != parentId || !record->isGroup) continue;
            CLoopDeviceTree::Node group;
            group.record = record.get();
            group.isGroup = true;
            FillNode(record->groupId, group);
            group.caption = WithCounts(CLoopDeviceTree::GroupName(*record), group.onlineDevices,
                                       group.totalDevices);
            node.onlineDevices += group.onlineDevices;
            node.totalDevices += group.totalDevices;
            node.children.push_back(std::move(group));
        }
        for (const auto& record : list_) {
            if (record->parentId != parentId || record->isGroup) continue;
            CLoopDeviceTree::Node device;
            device.record = record.get();
            device.online = Online(*record);
            device.caption = CLoopDeviceTree::DeviceCaption(*record);
            node.onlineDevices += device.online ? 1 : 0;
            node.totalDevices += 1;
            node.children.push_back(std::move(device));
        }
        // stable_sort keeps list order for children whose sort keys tie.
        std::stable_sort(node.children.begin(), node.children.end(), ComesBefore);
    }

private:
    const DeviceList& list_;
    std::set<std::int32_t> visited_;
};

}  // namespace

CLoopDeviceTree::Node CLoopDeviceTree::BuildBranch(const DeviceList& list, std::string_view title) {
    Node branch;
    branch.isGroup = true;
    // The walk fills the nested children; its rolled-up counts are replaced next.
    LevelWalker(list).FillNode(0, branch);
    // The branch counts every device of the list, also those whose group is missing.
    branch.onlineDevices = 0;
    branch.totalDevices = 0;
    // A device under a group absent from the list is still counted here even though the walk never
    // reaches it.
    for (const auto& record : list) {
        if (record->isGroup) continue;
        ++branch.totalDevices;
        if (Online(*record)) ++branch.onlineDevices;
    }
    branch.caption = WithCounts(std::string(title), branch.onlineDevices, branch.totalDevices);
    return branch;
}

std::vector<DeviceInfo*> CLoopDeviceTree::DevicesInBuildOrder(const DeviceList& list) {
    std::vector<DeviceInfo*> devices;
    LevelWalker(list).CollectDevices(0, devices);
    return devices;
}

std::vector<DeviceInfo*> CLoopDeviceTree::ChosenDevices(const UserLoginInfo& user,
                                                        const DeviceList& account,
                                                        const DeviceList& local) {
    std::vector<DeviceInfo*> chosen;
    // Account devices come first, then local ones, each in build order; only those whose
    // identifier the user's loop settings chose are kept.
    for (const DeviceList* list : {&account, &local})
        for (DeviceInfo* device : DevicesInBuildOrder(*list))
            if (CLoopSettings::UserChose(user, Field(device->deviceId, sizeof(device->deviceId))))
                chosen.push_back(device);
    return chosen;
}

std::string CLoopDeviceTree::DeviceCaption(const DeviceInfo& device) {
    std::string name = NameUtf8(device);
    // A device without a name is captioned "MyCamera" plus its identifier tail, such as
    // "MyCamera(EFGHIJKLMNOP)".
    if (name.empty()) name = "MyCamera";
    return name + "(" + LastTwelve(device) + ")";
}

std::string CLoopDeviceTree::GroupName(const DeviceInfo& group) {
    const std::string name = NameUtf8(group);
    // A group without a name falls back to its identifier tail.
    return name.empty() ? LastTwelve(group) : name;
}

}  // namespace vm
