// Address lists as a live session reads them.
#include "client/media/CPlayerAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vm {
namespace {

// In each case, the direct and ddns fields must match, and Parse must return true only when a uid
// was read.
TEST(PlayerAddress, ReadsEachKindWithItsRules) {
    struct Case {
        const char* list;
        bool p2pAllowed;
        std::string directHost;
        std::uint16_t directPort;
        std::string ddnsHost;
        std::uint16_t ddnsPort;
        std::string uid;
        bool uidRead;
    };
    const std::vector<Case> cases = {
        {"ssp://10.1.2.3:5552;ddns://192.168.1.9:5552", true, "10.1.2.3", 5552, "", 0, "", false},
        {"ddns://cam.example.net:6000", true, "", 0, "cam.example.net", 6000, "", false},
        {"ddns://10.0.0.5:1;ddns://172.0.3.4:2", true, "", 0, "", 0, "", false},
        {"ddns://172.16.0.1:7000", true, "", 0, "172.16.0.1", 7000, "", false},  // only "172.0" counts
        {"ssp://1.2.3.4:80;tutkid://ABCDEFGHIJ1234567890", true, "1.2.3.4", 80, "", 0, "ABCDEFGHIJ1234567890", true},
        {"ssp://1.2.3.4:80;tutkid://ABCDEFGHIJ1234567890", false, "1.2.3.4", 80, "", 0, "", false},
        {"ssp://host-without-port", true, "host-without-port", 0, "", 0, "", false},
        {"ssp://h:70000", true, "h", 0, "", 0, "", false},     // not a port
        {"ssp://h:5552x", true, "h", 5552, "", 0, "", false},  // the leading number counts
        {"ssp://a:1;ssp://b:2", true, "b", 2, "", 0, "", false},  // the last element wins
        {" x ssp://c:3 ;;", true, "c", 3, "", 0, "", false},      // the prefix may sit inside
        {"", true, "", 0, "", 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        // A fresh object per case, so no field carries over from an earlier list.
        CPlayerAddress address;
        EXPECT_EQ(address.Parse(c.list, c.p2pAllowed), c.uidRead);
        EXPECT_EQ(address.directHost, c.directHost);
        EXPECT_EQ(address.directPort, c.directPort);
        EXPECT_EQ(address.ddnsHost, c.ddnsHost);
        EXPECT_EQ(address.ddnsPort, c.ddnsPort);
        EXPECT_EQ(address.uid, c.uid);
    }
}

TEST(PlayerAddress, LongElementsAreCutAndUnnamedKindsKeepTheirValues) {
    CPlayerAddress address;
    address.Parse("ssp://old:1;ddns://dyn.example:2", false);
    // 127 characters per element: the port digits beyond it are lost.
    const std::string host(115, 'h');
    address.Parse("ssp://" + host + ":123456", false);
    EXPECT_EQ(address.directHost, host);
    EXPECT_EQ(address.directPort, 12345);
    EXPECT_EQ(address.ddnsHost, "dyn.example");
    EXPECT_EQ(address.ddnsPort, 2);
}

}  // namespace
}  // namespace vm
