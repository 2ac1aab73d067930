/*
 * Holds the device tree's stateless logic over DeviceInfo lists: field decoding, branch captions,
 * search, context-menu contents, drag-and-drop rules, probe-address parsing and merging LAN scan
 * records into the local list. Every function takes its lists and records as arguments. The group
 * hierarchy is followed from a record's parentId to the group whose groupId matches, with a set of
 * seen ids so a cyclic parent chain ends the walk.
 */
#include "client/shell/CDeviceTreeModel.h"

#include "client/platform/CCodePage.h"

#include <QString>

#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <set>
#include <strings.h>

namespace vm {

namespace {

bool SameIdentifier(const DeviceInfo& a, const DeviceInfo& b) {
    const std::string x = CDeviceTreeModel::Field(a.deviceId, sizeof a.deviceId);
    const std::string y = CDeviceTreeModel::Field(b.deviceId, sizeof b.deviceId);
    // Empty identifiers never match; otherwise the lengths must be equal and the bytes equal
    // ignoring ASCII case.
    return !x.empty() && x.size() == y.size() && strncasecmp(x.data(), y.data(), x.size()) == 0;
}

const DeviceInfo* GroupWithId(const DeviceList& list, std::int32_t groupId) {
    for (const auto& record : list)
        if (record->isGroup && record->groupId == groupId) return record.get();
    return nullptr;
}

std::string Lower(std::string_view utf8) {
    // Lower-casing goes through QString so letters beyond ASCII are folded too; both the search
    // text and the query pass through here.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toLower().toStdString();
}

}  // namespace

std::string CDeviceTreeModel::Field(const char* field, std::size_t size) {
    return CCodePage::FromField(field, size);
}

std::string CDeviceTreeModel::NameUtf8(const DeviceInfo& record) {
    const std::string name = Field(record.name, sizeof record.name);
    // Any coding other than kNameCodingUtf8 is treated as the ANSI code page.
    return record.nameCoding == kNameCodingUtf8 ? name : CCodePage::AnsiToUtf8(name);
}

std::string CDeviceTreeModel::BranchCaption(std::string_view title, int online, int total) {
    // Example: BranchCaption("Local", 3, 10) gives "Local(3/10)".
    return std::string(title) + "(" + std::to_string(online) + "/" + std::to_string(total) + ")";
}

CLoopDeviceTree::Node CDeviceTreeModel::BuildBranch(const DeviceList& list, std::string_view title) {
    return CLoopDeviceTree::BuildBranch(list, title);
}

std::string CDeviceTreeModel::SearchText(const DeviceInfo& device, const DeviceList& list) {
    std::string text = Field(device.deviceId, sizeof device.deviceId);
    text += ' ';
    text += NameUtf8(device);
    text += ' ';
    text += CCodePage::AnsiToUtf8(Field(device.tips, sizeof device.tips));
    // The groups above it, up to the top level; a group that names an ancestor as its parent
    // ends the walk instead of looping.
    std::set<std::int32_t> seen;
    std::int32_t parent = device.parentId;
    // Example: if group 5 names 7 as its parent and group 7 names 5, the names of 5 and 7 are
    // added once each and the walk stops.
    while (parent != 0 && seen.insert(parent).second) {
        const DeviceInfo* group = GroupWithId(list, parent);
        if (!group) break;
        text += ' ';
        text += CLoopDeviceTree::GroupName(*group);
        parent = group->parentId;
    }
    return Lower(text);
}

std::vector<DeviceInfo*> CDeviceTreeModel::Search(const DeviceList& account, std::string_view textUtf8) {
    std::vector<DeviceInfo*> found;
    // An empty query finds nothing rather than everything.
    if (textUtf8.empty()) return found;
    const std::string wanted = Lower(textUtf8);
    for (const auto& record : account) {
        if (record->isGroup) continue;
        // A substring match on the lowered text; groups are skipped, and each device's text,
        // parent walk included, is rebuilt for every search.
        if (SearchText(*record, account).find(wanted) != std::string::npos) found.push_back(record.get());
    }
    return found;
}

bool CDeviceTreeModel::CanOpen(const DeviceInfo& device) {
    if (device.isGroup || device.inView) return false;
    return device.isLocal || device.status == kStatusOnline;
}

int CDeviceTreeModel::RefreshCommand(const MenuContext& context) {
    // The record counts only when the menu was opened on a record.
    const DeviceInfo* record = context.place == Place::kRecord ? context.record : nullptr;
    // Local wins over a non-zero device type, which wins over the plain account refresh.
    if (context.place == Place::kLocalTop || (record && record->isLocal)) return kCmdRefreshLocal;
    if (context.place == Place::kPublicTop || (record && record->deviceType != 0)) return kCmdRefreshStates;
    return kCmdRefreshAccount;
}

std::vector<CDeviceTreeModel::MenuEntry> CDeviceTreeModel::Menu(const MenuContext& context) {
    std::vector<MenuEntry> menu;
    auto add = [&menu](int command, const char* text, bool enabled = true) {
        menu.push_back(MenuEntry{command, text, enabled});
    };
    const DeviceInfo* record = context.place == Place::kRecord ? context.record : nullptr;
    const bool device = record && !record->isGroup;
    const bool localDevice = device && record->isLocal;
    const bool localGroup = record && record->isGroup && record->isLocal;
    const bool localTop = context.place == Place::kLocalTop;

    add(RefreshCommand(context), "刷新列表(&R)");
    add(kSeparator, "");
    add(kCmdConnectAll, "全部连接(&C)");
    add(kCmdDisconnectAll, "全部断开(&D)");
    add(kCmdRecordAll, "全部录像(&R)");
    add(kCmdCaptureAll, "全部拍照(&P)");
    // Connect or disconnect is offered only for an online device, chosen by whether it is in view.
    if (device && record->status == kStatusOnline) {
        if (record->inView) add(kCmdClose, "断开设备(&S)");
        else add(kCmdOpen, "连接设备(&L)");
    }
    if (device) {
        add(kCmdParameters, "设备参数(&E)", !record->isLocal);  // local: device settings window, not yet
        add(kCmdRecordManager, "SD/云存储(&C)", false);        // the record manager, not yet
    }
    // Lite mode keeps the entry visible but disabled.
    if (localDevice || context.place == Place::kAccountTop) add(kCmdBind, "绑定设备(&B)", !context.liteMode);
    if (localDevice) add(kCmdWebPage, "浏览网页(&S)");
    if (device && !record->isLocal) add(kCmdUnbind, "解绑设备(&U)", !context.liteMode);
    if (localTop || localGroup) {
        add(kCmdAddGroup, "添加分组(&M)");
        add(kCmdAddDevice, "添加设备(&N)");
        // At the local top level these two entries are shown but disabled.
        add(kCmdDelete, "删除分组(&O)", localGroup);
        add(kCmdEdit, "修改分组(&Q)", localGroup);
    }
    // Applies to any local record, groups included, that is not in view.
    if (record && record->isLocal && !record->inView) add(kCmdDelete, "删除设备(&O)");
    if (record && record->isLocal) add(kCmdEdit, "修改设备(&Q)");
    if (localTop) {
        add(kCmdLocalSearch, "本地搜索(&S)", false);  // the local device dialog, not yet
        add(kCmdClearList, "清空列表(&X)");
    }
    return menu;
}

bool CDeviceTreeModel::CanDrop(const DeviceList& local, const DeviceInfo& dragged, const DeviceInfo* targetGroup) {
    if (!dragged.isLocal) return false;
    if (!targetGroup) return true;  // the local top-level item
    // Dropping onto itself, onto a device, or onto a non-local group is refused.
    if (targetGroup == &dragged || !targetGroup->isGroup || !targetGroup->isLocal) return false;
    if (!dragged.isGroup) return true;
    // A group must not go below itself: walk up from the target.
    std::set<std::int32_t> seen;
    // Walks upward from the target's parent; meeting the dragged group's id means the target lies
    // inside it.
    for (std::int32_t id = targetGroup->parentId; id != 0 && seen.insert(id).second;) {
        if (id == dragged.groupId) return false;
        const DeviceInfo* group = GroupWithId(local, id);
        if (!group) break;
        id = group->parentId;
    }
    return true;
}

std::optional<CDeviceTreeModel::ProbeTarget> CDeviceTreeModel::ProbeTargetOf(const DeviceInfo& device) {
    const std::string addresses = Field(device.address, sizeof device.address);
    std::string_view rest(addresses);
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        std::string_view element = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (element.size() < 6 || strncasecmp(element.data(), "ssp://", 6) != 0) continue;
        element.remove_prefix(6);
        ProbeTarget target;
        const std::size_t colon = element.find(':');
        target.host = std::string(element.substr(0, colon));
        if (colon != std::string_view::npos) {
            unsigned port = 0;
            std::size_t i = colon + 1;
            for (; i < element.size() && element[i] >= '0' && element[i] <= '9' && port <= 65535; ++i)
                port = port * 10 + unsigned(element[i] - '0');
            if (i > colon + 1 && port > 0 && port <= 65535) target.port = static_cast<std::uint16_t>(port);
        }
        in_addr parsed{};
        // Only the first ssp element is examined: a host that is not a dotted IPv4 address gives
        // nothing rather than trying later elements.
        if (inet_pton(AF_INET, target.host.c_str(), &parsed) != 1) return std::nullopt;
        return target;
    }
    return std::nullopt;
}

std::string CDeviceTreeModel::WebPage(const DeviceInfo& device) {
    return "http://" + Field(device.host, sizeof device.host) + "/sd/ipnc/";
}

bool CDeviceTreeModel::MergeLanRecord(DeviceList& local, const DeviceInfo& record, int mode) {
    // A record without an identifier is never merged or added.
    if (Field(record.deviceId, sizeof record.deviceId).empty()) return false;
    bool matched = false;
    for (const auto& entry : local) {
        if (entry->isGroup || !SameIdentifier(*entry, record)) continue;
        // With a non-zero mode every matching entry only gets the record's address and host,
        // copied whole and then terminated.
        if (mode != 0) {
            std::memcpy(entry->address, record.address, sizeof entry->address);
            std::memcpy(entry->host, record.host, sizeof entry->host);
            entry->address[sizeof entry->address - 1] = '\0';
            entry->host[sizeof entry->host - 1] = '\0';
            matched = true;
            continue;
        }
        // A record type of 1 matches an entry of any type; otherwise the types must be equal.
        if (record.deviceType != 1 && entry->deviceType != record.deviceType) continue;
        // The entry's tree placement and view state survive replacement by the scanned record.
        const DeviceInfo kept = *entry;
        *entry = record;
        entry->parentId = kept.parentId;
        entry->treeItem = kept.treeItem;
        entry->inView = kept.inView;
        entry->isLocal = 1;
        entry->isGroup = 0;
        matched = true;
    }
    // A non-zero mode never adds a record, and a matched record is not added again.
    if (matched || mode != 0) return matched;
    // An unmatched record joins the local list at the top level, not in view and with no tree
    // item.
    auto fresh = std::make_unique<DeviceInfo>(record);
    fresh->isLocal = 1;
    fresh->isGroup = 0;
    fresh->inView = 0;
    fresh->parentId = 0;
    fresh->treeItem = 0;
    local.push_back(std::move(fresh));
    return true;
}

}  // namespace vm
