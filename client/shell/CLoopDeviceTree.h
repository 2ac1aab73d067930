#pragma once
// The device tree of the loop-play dialog without widgets: one branch per device list, groups and
// devices nested by parent group, captions and online counts as the main device tree shows them.
// Also gives the order in which the device tree meets the devices of a list while building it,
// which is the order auto-connect opens them in.
#include "client/account/CStoreFile.h"
#include "client/account/DeviceInfo.h"
#include "client/account/UserLoginInfo.h"

#include <string>
#include <string_view>
#include <vector>

namespace vm {

class CLoopDeviceTree {
public:
    struct Node {
        DeviceInfo* record = nullptr;  // none for a branch's top item
        std::string caption;           // UTF-8
        bool isGroup = false;
        bool online = false;           // devices only
        int onlineDevices = 0;         // below this node (groups and branches)
        int totalDevices = 0;
        std::vector<Node> children;
    };

    // A branch captioned "<title>(<online>/<total>)" over the whole list; children sorted: groups
    // first (by name), then devices online first, by name, by identifier (bytes compared).
    static Node BuildBranch(const DeviceList& list, std::string_view title);

    // The devices (no groups) of `list` in the device tree's build order: at each level the
    // devices of that level in list order, then each group's level in turn.
    static std::vector<DeviceInfo*> DevicesInBuildOrder(const DeviceList& list);

    // The devices the user chose for auto-connect: the account list's, then the local list's, each
    // in build order.
    static std::vector<DeviceInfo*> ChosenDevices(const UserLoginInfo& user, const DeviceList& account,
                                                  const DeviceList& local);

    // "<name or MyCamera>(<last 12 characters of the identifier>)".
    static std::string DeviceCaption(const DeviceInfo& device);
    // The group's name, or the last 12 characters of its identifier when the name is empty.
    static std::string GroupName(const DeviceInfo& group);
};

}  // namespace vm
