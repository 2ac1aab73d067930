// camsim's fault injection and its stop/start control, as the client's reconnect and error
// paths will meet them.
#include "tests/support/CamsimProcess.h"
#include "tests/testbed/CamsimClient.h"

#include <gtest/gtest.h>

#include <set>

namespace vm::test {
namespace {

// Gives the field's text, or "<missing>" when the field is absent.
std::string Value(const COrvaneProtocolAX& m, const char* name) {
    const Field* f = m.Find(name);
    return f ? std::string(f->Value()) : std::string("<missing>");
}

TEST(CamsimFaults, ConnectionFaults) {
    // One camera per fault, all in one process: camera I gets the fault tagged @I.
    CamsimProcess camsim;
    // Six cameras in one process; the @N suffix gives each fault to camera N, so each port below
    // shows one fault.
    ASSERT_TRUE(camsim.Start({"--count", "6", "--port", "0", "--no-discovery", "--fault", "refuse@0", "--fault", "mute@1",
                              "--fault", "ret=01@2", "--fault", "close-after=2@3", "--fault", "oversize@4",
                              "--fault", "delay=600@5"}))
        << camsim.Error();
    const auto& cams = camsim.Cameras();
    CamsimClient client;

    EXPECT_FALSE(client.Connect(cams[0].port)) << "refuse: nothing listens";

    ASSERT_TRUE(client.Connect(cams[1].port));
    ASSERT_TRUE(client.Send(MSG_LOGIN, {{"UserName", "admin"}, {"Password", "123456"}, {"DeviceSerial", cams[1].serial}}));
    // A login is sent, but no message of any kind arrives within 1.5 s.
    EXPECT_FALSE(client.Read(1500)) << "mute: accepted, never answered";

    ASSERT_TRUE(client.Connect(cams[2].port));
    auto login = client.Login("admin", "123456", cams[2].serial);
    ASSERT_TRUE(login);
    // With ret=01 the login reply carries Ret "01", compared as text.
    EXPECT_EQ(Value(*login, "Ret"), "01");

    ASSERT_TRUE(client.Connect(cams[3].port));
    // With close-after=2 the login is the first message and the heartbeat the second; the camera
    // answers the heartbeat and then closes.
    ASSERT_TRUE(client.Login("admin", "123456", cams[3].serial));
    ASSERT_TRUE(client.Send(MSG_HEARTBEAT, {}));
    EXPECT_TRUE(client.Read(5000)) << "the reply to the second message still comes";
    EXPECT_FALSE(client.Read(5000)) << "then the camera closes";

    ASSERT_TRUE(client.Connect(cams[4].port));
    ASSERT_TRUE(client.Send(MSG_LOGIN, {{"UserName", "admin"}, {"Password", "123456"}, {"DeviceSerial", cams[4].serial}}));
    std::uint32_t declared = 0;
    // Read refuses bodies above 0x4FFFE but still reports the declared length through `declared`.
    EXPECT_FALSE(client.Read(5000, 0x4FFFE, &declared));
    EXPECT_GT(declared, 0x4FFFEu) << "oversize: the body is longer than clients accept";

    ASSERT_TRUE(client.Connect(cams[5].port));
    // Timed from before the login is sent, and checked against 550 ms rather than the 600 ms
    // delay, which leaves some room for timer differences.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.Login("admin", "123456", cams[5].serial));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(550)) << "delay: the reply waits";
}

TEST(CamsimFaults, DamagedAndFrozenFrames) {
    CamsimProcess camsim;
    // truncate=3 applies to camera 0 and pause-timestamps to camera 1, one fault per camera.
    ASSERT_TRUE(camsim.Start({"--count", "2", "--port", "0", "--no-discovery", "--fault", "truncate=3@0", "--fault",
                              "pause-timestamps@1"}))
        << camsim.Error();
    CamsimClient cut, frozen;
    ASSERT_TRUE(cut.Connect(camsim.At(0).port) && cut.Login("admin", "123456", camsim.At(0).serial));
    ASSERT_TRUE(frozen.Connect(camsim.At(1).port) && frozen.Login("admin", "123456", camsim.At(1).serial));
    ASSERT_TRUE(cut.Send(MSG_STREAM_CONTROL, {{"Command", "Start"}, {"Type", "Video"}}));
    ASSERT_TRUE(frozen.Send(MSG_STREAM_CONTROL, {{"Command", "Start"}, {"Type", "Video"}}));

    // CollectFrames keeps only frames whose type header is 1, up to 9 of them within 8 s.
    const auto cutFrames = cut.CollectFrames(1, 9, 8000);
    ASSERT_GE(cutFrames.size(), 6u);
    int shortFrames = 0;
    // A frame is short when its payload is smaller than the size its header declares; some frames
    // must be short, but not all.
    for (const auto& f : cutFrames) shortFrames += f.payload.size() < f.size ? 1 : 0;
    EXPECT_GE(shortFrames, 1);
    EXPECT_LT(shortFrames, int(cutFrames.size()));

    const auto frozenFrames = frozen.CollectFrames(1, 8, 8000);
    ASSERT_GE(frozenFrames.size(), 8u);
    std::set<std::uint32_t> stamps;
    for (const auto& f : frozenFrames) stamps.insert(f.timestamp);
    EXPECT_EQ(stamps.size(), 1u) << "paused timestamps do not advance";

    // The control command releases them.
    ASSERT_TRUE(camsim.PauseTimestamps(1, false));
    stamps.clear();
    for (const auto& f : frozen.CollectFrames(1, 30, 8000)) stamps.insert(f.timestamp);
    EXPECT_GT(stamps.size(), 1u);
}

TEST(CamsimControl, StoppedCameraRefusesUntilStartedAgain) {
    CamsimProcess camsim;
    ASSERT_TRUE(camsim.Start({"--count", "2", "--port", "0", "--no-discovery"})) << camsim.Error();
    CamsimClient watching;
    // A logged-in connection to camera 1, kept open to see StopCamera close it.
    ASSERT_TRUE(watching.Connect(camsim.At(1).port) && watching.Login("admin", "123456", camsim.At(1).serial));

    ASSERT_TRUE(camsim.StopCamera(1));
    EXPECT_FALSE(watching.Read(3000)) << "its connections are closed";
    CamsimClient client;
    EXPECT_FALSE(client.Connect(camsim.At(1).port));
    EXPECT_TRUE(client.Connect(camsim.At(0).port)) << "the other camera is untouched";

    ASSERT_TRUE(camsim.StartCamera(1));
    // StartCamera reopens the camera on its earlier port, so At(1).port still holds.
    ASSERT_TRUE(client.Connect(camsim.At(1).port)) << "same port as before";
    auto login = client.Login("admin", "123456", camsim.At(1).serial);
    ASSERT_TRUE(login);
    EXPECT_EQ(Value(*login, "Ret"), "1");
    EXPECT_FALSE(camsim.StopCamera(7)) << "no such camera";
}

}  // namespace
}  // namespace vm::test
