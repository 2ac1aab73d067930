#pragma once
// What the device tree shows and offers, without widgets: branch titles and captions, the order of
// siblings, the search over the account's devices, which devices may be opened, the context menu
// for a clicked item, where a dragged local entry may go, and the merge of a camera record reported
// from the local network. CDlgDeviceList draws what this computes.
#include "client/account/CStoreFile.h"
#include "client/account/DeviceInfo.h"
#include "client/shell/CLoopDeviceTree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

class CDeviceTreeModel {
public:
    static constexpr const char* kAccountTitle = "远程设备";
    static constexpr const char* kLocalTitle = "本地设备";
    static constexpr const char* kPublicTitle = "公共视频";
    static constexpr std::uint16_t kProbePort = 5552;

    // Context-menu commands.
    enum Command : int {
        kCmdOpen = 8193,            // "连接设备(&L)"
        kCmdBind = 8194,            // "绑定设备(&B)"
        kCmdUnbind = 8195,          // "解绑设备(&U)"
        kCmdParameters = 8196,      // "设备参数(&E)"
        kCmdClose = 8197,           // "断开设备(&S)"
        kCmdWebPage = 8198,         // "浏览网页(&S)"
        kCmdConnectAll = 8209,
        kCmdDisconnectAll = 8210,
        kCmdRecordAll = 8211,
        kCmdCaptureAll = 8212,
        kCmdRefreshLocal = 8213,
        kCmdRefreshStates = 8214,
        kCmdRefreshAccount = 8215,
        kCmdAddGroup = 8224,
        kCmdAddDevice = 8225,
        kCmdDelete = 8226,
        kCmdEdit = 8227,
        kCmdLocalSearch = 8228,
        kCmdClearList = 8229,
        kCmdRecordManager = 8230,
        kSeparator = 0,
    };

    // The item a menu is made for.
    enum class Place { kNone, kAccountTop, kLocalTop, kPublicTop, kRecord };

    struct MenuEntry {
        int command = kSeparator;  // kSeparator: a separator line
        std::string text;          // UTF-8
        bool enabled = true;
    };

    struct MenuContext {
        Place place = Place::kNone;
        const DeviceInfo* record = nullptr;  // with kRecord
        bool liteMode = false;               // "UseLiteVersion" > 0: no binding or unbinding
    };

    // "<title>(<online>/<total>)".
    static std::string BranchCaption(std::string_view title, int online, int total);

    // The branch as the tree shows it: captions, counts, and siblings in order - groups first by
    // name (bytes), then devices by online state (higher first), name and identifier (bytes).
    static CLoopDeviceTree::Node BuildBranch(const DeviceList& list, std::string_view title);

    // The text a device is found by: its identifier, its name, its tips text and the names of the
    // groups above it, lower-cased (UTF-8).
    static std::string SearchText(const DeviceInfo& device, const DeviceList& list);
    // The account's devices (no groups) whose search text contains `text` lower-cased, in list
    // order. An empty text finds nothing.
    static std::vector<DeviceInfo*> Search(const DeviceList& account, std::string_view textUtf8);

    // A device opens in the wall only when it is not a group, not in view, and online or local.
    static bool CanOpen(const DeviceInfo& device);

    // The context menu for the clicked place, in order. Entries of windows the client does not
    // have yet (device settings of a local device, the record manager, local search) are present
    // but disabled.
    static std::vector<MenuEntry> Menu(const MenuContext& context);
    // Which refresh the first entry runs (8213, 8214 or 8215).
    static int RefreshCommand(const MenuContext& context);

    // A dragged local entry may be dropped on the local top-level item (target none) or on a local
    // group other than itself and, for a dragged group, not one of its own descendants.
    static bool CanDrop(const DeviceList& local, const DeviceInfo& dragged, const DeviceInfo* targetGroup);

    // The probe's target: the host of the first "ssp://" address (IPv4 dotted text) and its port
    // (5552 when the address names none). Nothing when the device has no such address.
    struct ProbeTarget {
        std::string host;
        std::uint16_t port = kProbePort;
    };
    static std::optional<ProbeTarget> ProbeTargetOf(const DeviceInfo& device);

    // "http://<host>/sd/ipnc/".
    static std::string WebPage(const DeviceInfo& device);

    // A camera record reported from the local network. Mode 0: copied over every local device of
    // the same identifier (ignoring case) of the same kind (`deviceType`), or of any kind when the
    // record's kind is 1, keeping the entry's place in the tree (parent, tree item, in-view and
    // local flags); a record matching none is appended as a new local device. Another mode only
    // refreshes the address and host of the matching local devices. True when the list changed.
    static bool MergeLanRecord(DeviceList& local, const DeviceInfo& record, int mode);

    // Name, identifier and tips as the tree shows them (UTF-8).
    static std::string NameUtf8(const DeviceInfo& record);
    static std::string Field(const char* field, std::size_t size);
};

}  // namespace vm
