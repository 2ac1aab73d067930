// Pieces of kestrel-server that decide from text: which address a device is probed at, how a
// demo device and a control line are read.
#include "testbed/kestrel-server/CCommandLine.h"
#include "testbed/kestrel-server/COnlineProber.h"
#include "testbed/kestrel-server/CServerControl.h"

#include <gtest/gtest.h>

namespace vm::kserver {
namespace {

TEST(KestrelServerParts, ProbeAddress) {
    struct Case {
        const char* url;
        bool anyHost;
        const char* host;  // nullptr: not probed
        int port;
    };
    const Case cases[] = {
        {"ssp://127.0.0.1:40001", false, "127.0.0.1", 40001},
        {"tutkid://ABCDEFGHIJ;ssp://127.0.0.2:5552", false, "127.0.0.2", 5552},
        {"ddns://127.0.0.1:80", false, "127.0.0.1", 80},
        {"ssp://192.168.1.5:5552", false, nullptr, 0},      // off this machine: only when allowed
        {"ssp://192.168.1.5:5552", true, "192.168.1.5", 5552},
        {"ssp://camera.example:5552", true, nullptr, 0},    // no name lookups
        {"ssp://127.0.0.1", false, nullptr, 0},
        {"ssp://127.0.0.1:0", false, nullptr, 0},
        {"ssp://127.0.0.1:70000", false, nullptr, 0},
        {"ssp://127.0.0.1:12x", false, nullptr, 0},
        {"127.0.0.1:5552", false, nullptr, 0},
        {"", false, nullptr, 0},
    };
    for (const Case& c : cases) {
        std::string host;
        std::uint16_t port = 0;
        const bool probed = COnlineProber::ProbeAddress(c.url, c.anyHost, host, port);
        EXPECT_EQ(probed, c.host != nullptr) << c.url;
        // host and port are compared only when a probe was both expected and made.
        if (c.host && probed) {
            EXPECT_EQ(host, c.host) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
        }
    }
}

// Without an HID prefix, the identifier is DEMO plus index + 1 in eight digits, so index 2 gives
// DEMO00000003. With HID/name the given HID is kept. Everything after = is the URL, semicolons
// included.
TEST(KestrelServerParts, DemoDevice) {
    DemoDevice device;
    ASSERT_TRUE(CCommandLine::ParseDemoDevice("客厅=ssp://127.0.0.1:40001", 2, device));
    EXPECT_EQ(device.hid, "DEMO00000003");
    EXPECT_EQ(device.name, "客厅");
    EXPECT_EQ(device.url, "ssp://127.0.0.1:40001");
    ASSERT_TRUE(CCommandLine::ParseDemoDevice("VMCAM0000001/前门=ssp://127.0.0.1:1;tutkid://X", 0, device));
    EXPECT_EQ(device.hid, "VMCAM0000001");
    EXPECT_EQ(device.name, "前门");
    EXPECT_EQ(device.url, "ssp://127.0.0.1:1;tutkid://X");
    // No =, or an empty name, URL or HID, is refused.
    for (const char* bad : {"", "name", "name=", "=ssp://x:1", "/name=ssp://x:1", "HID/=ssp://x:1"})
        EXPECT_FALSE(CCommandLine::ParseDemoDevice(bad, 0, device)) << bad;
}

TEST(KestrelServerParts, ControlWords) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(CServerControl::Words("alarm  DEMO1 \"移动 侦测\" \"a\\nb \\\"q\\\" \\\\\""),
              (Words{"alarm", "DEMO1", "移动 侦测", "a\nb \"q\" \\"}));
    EXPECT_EQ(CServerControl::Words("add-user bob \"\" \r"), (Words{"add-user", "bob", ""}));
    EXPECT_EQ(CServerControl::Words("unterminated \"quote here"), (Words{"unterminated", "quote here"}));
    EXPECT_TRUE(CServerControl::Words("   ").empty());
}

}  // namespace
}  // namespace vm::kserver
