// camsim's local-network discovery on the fixed UDP ports 8628/8629 (runs under a resource lock).
#include "client/device/DeviceParamBlock.h"
#include "client/device/SocketHelpers.h"
#include "tests/support/CamsimProcess.h"
#include "tests/testbed/CamsimClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <thread>

namespace vm::test {
namespace {

// Listens for UDP datagrams on port 8629 on all local addresses; `bound` tells whether bind
// succeeded, which the test asserts before starting camsim.
class ReportListener {
public:
    ReportListener() {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int one = 1;
        // SO_REUSEADDR lets the bind succeed while another socket already uses the port.
        setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(8629);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        bound = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~ReportListener() { ::close(socket_); }
    // Reports received within `ms`, by serial.
    std::map<std::string, DeviceParamBlock> Collect(int ms, std::int32_t code) {
        std::map<std::string, DeviceParamBlock> reports;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd entry{socket_, POLLIN, 0};
            // Polls in 100 ms steps so the deadline is checked often; a poll with nothing is just
            // another round.
            if (::poll(&entry, 1, 100) <= 0) continue;
            DeviceParamBlock block{};
            // Only full-size datagrams carrying the asked-for command count; a later report from
            // the same serial replaces an earlier one.
            if (::recv(socket_, &block, sizeof block, 0) == ssize_t(sizeof block) && block.command == code)
                reports[block.serial] = block;
        }
        return reports;
    }
    bool bound = false;

private:
    int socket_ = -1;
};

// Builds a get request for `code`; the mobile request also carries "3G" at byte 52 of the block.
DeviceParamBlock Request(std::int32_t code) {
    DeviceParamBlock block{};
    block.command = code;
    std::strcpy(block.commandName, kParamNameGet);
    if (code == kParamRequestMobile) std::strcpy(reinterpret_cast<char*>(&block) + 52, "3G");
    return block;
}

TEST(CamsimDiscovery, AnswersReportRequestsAndTakesSetBlocks) {
    ReportListener listener;
    ASSERT_TRUE(listener.bound);
    CamsimProcess camsim;
    ASSERT_TRUE(camsim.Start({"--count", "2", "--port", "0", "--name", "客厅", "--name", "车库", "--mobile-camera", "1",
                              "--restart-delay-ms", "300"}))
        << camsim.Error();

    // Both cameras answer one broadcast report request, and their names follow the order of the
    // --name arguments.
    ASSERT_GT(BroadcastParamBlock(kDeviceSetPort, Request(kParamRequestReports)), 0);
    auto reports = listener.Collect(1500, kParamReport);
    ASSERT_EQ(reports.size(), 2u);
    const DeviceParamBlock& living = reports.at(camsim.At(0).serial);
    EXPECT_STREQ(living.deviceName, "客厅");
    EXPECT_STREQ(living.wiredIp, "127.0.0.1");
    EXPECT_STREQ(reports.at(camsim.At(1).serial).deviceName, "车库");

    ASSERT_GT(BroadcastParamBlock(kDeviceSetPort, Request(kParamRequestMobile)), 0);
    auto mobile = listener.Collect(1500, kParamMobileCamera);
    ASSERT_EQ(mobile.size(), 1u) << "only the mobile-network model answers";
    EXPECT_STREQ(reinterpret_cast<const char*>(&mobile.begin()->second) + 352 + 80, "3gnet");

    // A set block renames the camera it is addressed to; one with a wrong password is ignored.
    DeviceParamBlock change = living;
    // A copy of camera 0's own report keeps its identity fields, so only the command, the name
    // and, for `wrong`, the password differ.
    change.command = kParamSetMain;
    std::strcpy(change.commandName, kParamNameSet);
    std::strcpy(change.deviceName, "书房");
    DeviceParamBlock wrong = change;
    std::strcpy(wrong.password, "nope");
    std::strcpy(wrong.deviceName, "错误");
    // The wrong block goes first, so a later report naming the camera 错误 would show it was taken.
    ASSERT_GT(BroadcastParamBlock(kDeviceSetPort, wrong), 0);
    ASSERT_GT(BroadcastParamBlock(kDeviceSetPort, change), 0);
    // Gives the camera time to apply the set block before asking for reports again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_GT(BroadcastParamBlock(kDeviceSetPort, Request(kParamRequestReports)), 0);
    reports = listener.Collect(1500, kParamReport);
    EXPECT_STREQ(reports.at(camsim.At(0).serial).deviceName, "书房");
    EXPECT_STREQ(reports.at(camsim.At(1).serial).deviceName, "车库");

    // Reboot: the camera goes away and comes back on its port.
    change.systemCommand = kSystemCommandReboot;
    // The same set block, now with the reboot command, goes to camera 0.
    ASSERT_GT(BroadcastParamBlock(kDeviceSetPort, change), 0);
    CamsimClient client;
    bool wentAway = false, cameBack = false;
    // Up to 60 rounds of a 200 ms connect and a 50 ms sleep; the port must first refuse at least
    // once and then accept again, with the restart delay set to 300 ms.
    for (int i = 0; i < 60 && !cameBack; ++i) {
        const bool up = client.Connect(camsim.At(0).port, 200);
        wentAway = wentAway || !up;
        cameBack = wentAway && up;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(wentAway);
    EXPECT_TRUE(cameBack);
}

}  // namespace
}  // namespace vm::test
