#pragma once
// The XML bodies the login server sends: "dev-info" (groups, then devices), "usr-info" and
// "dev-status". Texts are UTF-8 and escaped by tinyxml2's printer.
#include "testbed/kestrel-server/CAccountStore.h"

#include <string>
#include <vector>

namespace vm::kserver {

class CXmlDocuments {
public:
    struct DeviceState {
        std::string hid;
        std::string url;
        int status = 0;  // 2 online, 0 not
    };

    static std::string DevInfo(const std::vector<GroupRow>& groups, const std::vector<DeviceRow>& devices);
    static std::string UsrInfo(const UserRow& user);
    static std::string DevStatus(const std::vector<DeviceState>& states);
};

}  // namespace vm::kserver
