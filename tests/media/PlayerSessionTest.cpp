// The live session against a loopback camera whose every received byte the test sees.
#include "client/media/CKestrelPlayer.h"
#include "client/media/COrvaneDecoder.h"
#include "client/media/CPlayerMessages.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/media/PlayerFakeCamera.h"
#include "tests/media/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>

namespace vm {
namespace {

using test::DeviceSpec;
using test::MakeDevice;
using test::PlayerFakeCamera;
using test::WaitUntil;
using namespace std::chrono_literals;

// Both audio probes report false, so the player is told there is no sound device in either
// direction.
CKestrelPlayer::Environment QuietEnvironment() {
    CKestrelPlayer::Environment env;
    env.hasAudioOutput = [] { return false; };
    env.hasAudioInput = [] { return false; };
    return env;
}

std::string Query100() { return CPlayerMessages::Command(100, {}); }
// The tests expect this as the first message whenever the device comes from MakeDevice without a
// user, password or serial of its own.
std::string Login() { return CPlayerMessages::Login("admin", "123456", "VMCAM0000001"); }

// A port on 127.0.0.1 where nothing listens.
std::uint16_t ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 gets a port the kernel considers free; the socket is closed without
    // listening, so a connect there is refused.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

TEST(PlayerSession, LoginThenStreamStartCarriesTheStreamIdOfTheConnection) {
    struct Case {
        const char* what;
        bool isLocal;
        bool localMainStream;
        bool viaDdns;
        std::optional<int> streamId;
        int streamIdInUse;
    };
    // streamId is what the start and stop messages carry (std::nullopt: no StreamID field);
    // streamIdInUse is what the player reports. A remote direct connection sends no StreamID yet
    // reports 1.
    const Case cases[] = {
        {"local, main stream on", true, true, false, 0, 0},
        {"local, main stream off", true, false, false, 1, 1},
        {"remote over dynamic DNS", false, false, true, 1, 1},
        {"remote, direct", false, true, false, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerFakeCamera camera;
        auto env = QuietEnvironment();
        env.settings.localMainStream = c.localMainStream;
        CKestrelPlayer player(env);
        const std::string port = std::to_string(camera.Port());
        // A dynamic-DNS element is tried first unless the device is local; the direct element
        // names a dead port so only a dynamic-DNS connection can succeed in that case.
        DeviceSpec spec;
        spec.isLocal = c.isLocal;
        spec.address = c.viaDdns ? "ssp://127.0.0.1:" + std::to_string(ClosedPort()) + ";ddns://127.0.0.1:" + port
                                 : camera.Address() + ";ddns://192.168.0.7:" + port;
        const DeviceInfo device = MakeDevice(spec);
        ASSERT_EQ(player.Open(&device, 0), 1);
        // These three, in this order: login, stream start, and the command 100 query.
        ASSERT_TRUE(camera.WaitForMessages(3));
        const auto raw = camera.Raw();
        EXPECT_EQ(raw[0], Login());
        EXPECT_EQ(raw[1], CPlayerMessages::StreamControl("Start", "Video", c.streamId));
        EXPECT_EQ(raw[2], Query100());
        EXPECT_EQ(player.IsViaDdns(), c.viaDdns);
        EXPECT_EQ(player.StreamIdInUse(), c.streamIdInUse);
        player.Stop();
        // Stop tells the camera to stop everything.
        EXPECT_TRUE(camera.WaitForMessage(CPlayerMessages::StreamControl("Stop", "All", c.streamId)));
    }
}

TEST(PlayerSession, RepliesWithoutRetOneAreDroppedOnlyOnDirectConnections) {
    // Two kinds of bad reply, no "Ret" field at all and "Ret" "0", each tried over a direct and a
    // dynamic-DNS connection.
    for (const char* ret : {static_cast<const char*>(nullptr), "0"}) {
        for (bool viaDdns : {false, true}) {
            SCOPED_TRACE(std::string(ret ? ret : "no Ret") + (viaDdns ? " via ddns" : " direct"));
            PlayerFakeCamera camera([ret](const COrvaneProtocolAX& request) {
                return request.Type() == MSG_LOGIN ? PlayerFakeCamera::LoginReply(ret) : std::string();
            });
            CKestrelPlayer player(QuietEnvironment());
            const std::string port = std::to_string(camera.Port());
            DeviceSpec spec;
            spec.isLocal = false;
            spec.address = viaDdns ? "ddns://127.0.0.1:" + port : camera.Address();
            const DeviceInfo device = MakeDevice(spec);
            ASSERT_EQ(player.Open(&device, 0), 1);  // a reply came: logged in either way
            player.SendCommand(10);                  // a marker behind whatever the reply caused
            ASSERT_TRUE(camera.WaitForMessage(CPlayerMessages::Command(10, {})));
            const auto raw = camera.Raw();
            const bool handled = viaDdns;
            // Direct: the bad reply is ignored, so only the login and the marker arrive. Dynamic
            // DNS: the reply is handled as a success, so the stream start and query come before
            // the marker.
            ASSERT_EQ(raw.size(), handled ? 4u : 2u);
            if (handled) {
                EXPECT_EQ(raw[1], CPlayerMessages::StreamControl("Start", "Video", 1));
            }
        }
    }
}

TEST(PlayerSession, CommandsArmingPointAndQualityReachTheWire) {
    PlayerFakeCamera camera([](const COrvaneProtocolAX& request) {
        if (request.Type() == MSG_LOGIN) return PlayerFakeCamera::LoginReply();
        const Field* code = request.Find("Command_Param");
        // Answers the arming command with RetAlert "Fail", which the player must take as not
        // armed.
        if (code && code->IntValue() == 101)
            return PlayerFakeCamera::Message(MSG_COMMAND_REPLY, {{"Ret", "1"}, {"RetAlert", "Fail"}});
        return std::string();
    });
    CKestrelPlayer player(QuietEnvironment());
    const DeviceInfo device = MakeDevice({camera.Address()});
    ASSERT_EQ(player.Open(&device, 0), 1);
    ASSERT_TRUE(camera.WaitForMessages(3));

    // The arming button inverts the flag, then sends it; the camera's "Fail" clears it again.
    player.SetArmed(!player.IsArmed());
    // Command 101 carries the current armed flag as AlertVal "On" or "Off".
    player.SendCommand(101);
    CPlayerMessages::CommandArgs on;
    on.armed = true;
    EXPECT_TRUE(camera.WaitForMessage(CPlayerMessages::Command(101, on)));
    EXPECT_TRUE(WaitUntil([&] { return !player.IsArmed(); }));

    player.PtzToPoint(120, 95);
    CPlayerMessages::CommandArgs point;
    point.x = 120;
    point.y = 95;
    EXPECT_TRUE(camera.WaitForMessage(CPlayerMessages::Command(14, point)));

    // The last quality follows every stream start: a second login reply restarts the stream.
    player.SendCommand(CPlayerMessages::kQualityMiddle);
    ASSERT_TRUE(camera.WaitForMessages(6));
    camera.Send(PlayerFakeCamera::LoginReply());
    ASSERT_TRUE(camera.WaitForMessages(9));
    const auto raw = camera.Raw();
    // Indexes 6 to 8: the restart sends the start, then the last quality, then the query.
    EXPECT_EQ(raw[6], CPlayerMessages::StreamControl("Start", "Video", 1));
    EXPECT_EQ(raw[7], CPlayerMessages::Command(CPlayerMessages::kQualityMiddle, {}));
    EXPECT_EQ(raw[8], Query100());
}

TEST(PlayerSession, HighQualityFallsBackToLowAfterTheLiteLimit) {
    PlayerFakeCamera camera;
    // An injected clock lets the test set the player's time; it reads 5000 while the stream starts
    // and high quality is chosen.
    std::atomic<std::uint64_t> now{5000};
    auto env = QuietEnvironment();
    env.settings.useLiteVersion = 1;
    env.settings.largeVideoSecond = 120;
    env.clockMs = [&now] { return now.load(); };
    CKestrelPlayer player(env);
    const DeviceInfo device = MakeDevice({camera.Address()});
    ASSERT_EQ(player.Open(&device, 0), 1);
    ASSERT_TRUE(camera.WaitForMessages(3));
    // kQualityHigh goes out as message index 3.
    player.SendCommand(CPlayerMessages::kQualityHigh);
    ASSERT_TRUE(camera.WaitForMessages(4));

    // Waiting for videoReceived to rise makes sure the player handled the frame at the current
    // clock before the wire is checked.
    const auto sendFrame = [&](std::uint32_t timestamp) {
        const auto before = player.GetCounters().videoReceived;
        camera.Send(PlayerFakeCamera::StreamData(PlayerFakeCamera::WireFrame(1, 1, 15, timestamp, "frame")));
        return WaitUntil([&] { return player.GetCounters().videoReceived > before; });
    };
    // 120,000 ms after 5000 equals the 120 s limit and does not exceed it, so the marker command
    // 10 is the next message, at index 4.
    now = 5000 + 120000;  // exactly the limit: not yet
    ASSERT_TRUE(sendFrame(1));
    player.SendCommand(10);
    ASSERT_TRUE(camera.WaitForMessages(5));
    EXPECT_EQ(camera.Raw()[4], CPlayerMessages::Command(10, {}));

    // One millisecond past the limit, the frame makes the player send kQualityLow, at index 5.
    now = 5000 + 120001;
    ASSERT_TRUE(sendFrame(2));
    ASSERT_TRUE(camera.WaitForMessages(6));
    EXPECT_EQ(camera.Raw()[5], CPlayerMessages::Command(CPlayerMessages::kQualityLow, {}));
    // A later frame does not send it again, so the marker is at index 6.
    now = 5000 + 500000;  // fired once only
    ASSERT_TRUE(sendFrame(3));
    player.SendCommand(10);
    ASSERT_TRUE(camera.WaitForMessages(7));
    EXPECT_EQ(camera.Raw()[6], CPlayerMessages::Command(10, {}));
}

TEST(PlayerSession, FramesRunningPastTheReceivedDataAreDropped) {
    PlayerFakeCamera camera;
    CKestrelPlayer player(QuietEnvironment());
    const DeviceInfo device = MakeDevice({camera.Address()});
    ASSERT_EQ(player.Open(&device, 0), 1);
    ASSERT_TRUE(camera.WaitForMessages(3));
    // As the payload names and counters show, media type 1 is counted as video and type 2 as
    // audio.
    std::string frames = PlayerFakeCamera::WireFrame(1, 1, 15, 0, "video") +
                         PlayerFakeCamera::WireFrame(0, 2, 0, 0, "audio") +
                         PlayerFakeCamera::WireFrame(0, 1, 15, 10, "");  // empty: ignored
    // A header that claims 1,000 payload bytes of which 4 arrived.
    std::string cut = PlayerFakeCamera::WireFrame(0, 1, 15, 20, std::string(1000, 'x'));
    // The header still claims 1,000 payload bytes, but only 4 follow it.
    cut.resize(MediaFrameHeader::kSize + 4);
    camera.Send(PlayerFakeCamera::StreamData(frames + cut));
    // The wait is on the audio count; the video count then shows that the empty frame and the cut
    // frame were not counted.
    ASSERT_TRUE(WaitUntil([&] { return player.GetCounters().audioReceived == 1; }));
    const auto counters = player.GetCounters();
    EXPECT_EQ(counters.videoReceived, 1u);
    EXPECT_EQ(counters.audioReceived, 1u);
}

// Real H.264: a key frame and P-frames of the quadrant picture.
class PlayerVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Eight access units of 176 x 144; index 0 is the key frame, and Frame flags it with 1.
        stream_ = test::EncodeQuadrantStream(176, 144, 8);
        if (stream_.empty()) GTEST_SKIP() << "no H.264 encoder";
    }
    std::string Frame(std::size_t index, std::uint32_t timestamp, bool asKey = false) {
        const auto& au = stream_.at(index);
        return PlayerFakeCamera::WireFrame(index == 0 || asKey ? 1 : 0, 1, 15, timestamp,
                                           std::string(au.begin(), au.end()));
    }
    std::vector<std::vector<std::uint8_t>> stream_;
};

TEST_F(PlayerVideoTest, IFrameOnlyDecodesKeyFramesAlone) {
    for (bool iFrameOnly : {false, true}) {
        SCOPED_TRACE(iFrameOnly);
        PlayerFakeCamera camera;
        CKestrelPlayer player(QuietEnvironment());
        std::atomic<int> shown{0};
        player.SetOffscreenPane([&](const QImage&, bool) { ++shown; }, QSize(200, 160));
        player.SetIFrameOnly(iFrameOnly);
        const DeviceInfo device = MakeDevice({camera.Address()});
        ASSERT_EQ(player.Open(&device, 0), 1);
        ASSERT_TRUE(camera.WaitForMessages(3));
        // Timestamps 1 s apart: beyond three frame periods, so nothing is paced.
        camera.Send(PlayerFakeCamera::StreamData(Frame(0, 0) + Frame(1, 1000) + Frame(2, 2000) + Frame(0, 3000) +
                                                 Frame(3, 4000)));
        ASSERT_TRUE(WaitUntil([&] { return player.GetCounters().videoQueued == 5; }));
        // With iFrameOnly, only the two copies of frame 0 are decoded; without it, all five are.
        const std::uint64_t expected = iFrameOnly ? 2 : 5;
        EXPECT_TRUE(WaitUntil([&] { return player.GetCounters().videoDecoded == expected; }));
        // The P-frame after the repeated key frame may not give a picture of its own.
        EXPECT_TRUE(WaitUntil([&] { return shown.load() >= int(iFrameOnly ? 2 : 4); }));
        EXPECT_EQ(player.Decoder().PictureWidth(), 176);
    }
}

TEST_F(PlayerVideoTest, QueueOverflowWaitsForTheNextKeyFrame) {
    PlayerFakeCamera camera;
    CKestrelPlayer player(QuietEnvironment());
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> shown{0};
    // The first picture holds the video thread until the test lets it go.
    player.SetOffscreenPane(
        [&](const QImage&, bool) {
            ++shown;
            std::unique_lock lock(mutex);
            // Holds the video thread inside the pane callback for up to 10 s, so later frames pile
            // up in the queue.
            released.wait_for(lock, 10s, [&] { return release; });
        },
        QSize(200, 160));
    const DeviceInfo device = MakeDevice({camera.Address()});
    ASSERT_EQ(player.Open(&device, 0), 1);
    ASSERT_TRUE(camera.WaitForMessages(3));
    // A P-frame before any key frame is not queued at all.
    camera.Send(PlayerFakeCamera::StreamData(Frame(1, 0) + Frame(0, 1000)));
    ASSERT_TRUE(WaitUntil([&] { return shown.load() == 1; }));
    // The leading P-frame was dropped and the key frame was taken off the queue for decoding, so
    // one frame was queued.
    EXPECT_EQ(player.GetCounters().videoQueued, 1u);

    std::string burst;
    // 35 P-frames (indexes 1 to 7, cycling) bring the total received to 2 + 35 = 37. The queue
    // takes 30; from the 31st on, the rest are dropped.
    for (int i = 0; i < 35; ++i) burst += Frame(1 + i % 7, 2000 + i * 1000);
    camera.Send(PlayerFakeCamera::StreamData(burst));
    ASSERT_TRUE(WaitUntil([&] { return player.GetCounters().videoReceived == 37; }));
    EXPECT_EQ(player.GetCounters().videoQueued, 1u + 30u);  // the 31st overflowed
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    // 31 decoded: the first key frame plus the 30 queued P-frames.
    ASSERT_TRUE(WaitUntil([&] { return player.GetCounters().videoDecoded == 31; }));
    // After the overflow, P-frames 2 and 3 are still dropped; the key frame at 52000 is queued and
    // so is frame 4 after it, giving 31 + 2 = 33 of 41 received.
    camera.Send(PlayerFakeCamera::StreamData(Frame(2, 50000) + Frame(3, 51000) + Frame(0, 52000) + Frame(4, 53000)));
    ASSERT_TRUE(WaitUntil([&] { return player.GetCounters().videoReceived == 41; }));
    EXPECT_EQ(player.GetCounters().videoQueued, 33u);  // the key frame and the frame after it
}

TEST(PlayerSession, StopAfterAFailedOpenEndsEverythingAndThePaneHearsNotConnected) {
    test::PaneProbe pane;
    CKestrelPlayer player(QuietEnvironment());
    DeviceSpec spec;
    spec.address = "ssp://127.0.0.1:" + std::to_string(ClosedPort());
    const DeviceInfo device = MakeDevice(spec);
    // Open returns 0 when the connect fails, and the pane's first notice is 0.
    EXPECT_EQ(player.Open(&device, pane.Handle()), 0);
    EXPECT_TRUE(WaitUntil([&] { return !pane.Notices().empty(); }));
    EXPECT_EQ(pane.Notices().front(), 0);
    const auto begin = std::chrono::steady_clock::now();
    player.Stop();
    // Every thread was woken: nothing waited out its 1,400 ms bound.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1400ms);
    EXPECT_FALSE(player.IsConnected());
}

TEST(PlayerSession, StopWakesAnOpenWaitingForItsLoginReply) {
    // The camera never answers, so Open blocks waiting for a login reply; it runs on another
    // thread so the test can call Stop.
    PlayerFakeCamera camera([](const COrvaneProtocolAX&) { return std::string(); });  // never answers
    CKestrelPlayer player(QuietEnvironment());
    const DeviceInfo device = MakeDevice({camera.Address()});
    auto open = std::async(std::launch::async, [&] { return player.Open(&device, 0); });
    // The login has arrived, so Open is now waiting for its reply.
    ASSERT_TRUE(camera.WaitForMessages(1));
    player.Stop();
    ASSERT_EQ(open.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(open.get(), 0);
}

TEST(PlayerSession, ReconnectsAfterTheCameraDropsTheConnection) {
    test::PaneProbe pane;
    PlayerFakeCamera camera;
    CKestrelPlayer player(QuietEnvironment());
    const DeviceInfo device = MakeDevice({camera.Address()});
    ASSERT_EQ(player.Open(&device, pane.Handle()), 1);
    ASSERT_TRUE(camera.WaitForMessages(3));
    // After the camera drops the connection, the player logs in again: messages 3 to 5 are a new
    // login, start and query.
    camera.Drop();
    ASSERT_TRUE(camera.WaitForMessages(6));
    const auto raw = camera.Raw();
    EXPECT_EQ(raw[3], Login());
    // The pane hears 1 on the first connect and 1 again after the reconnect, with no notice of its
    // own for the drop.
    EXPECT_TRUE(WaitUntil([&] { return pane.Notices() == std::vector<long>{1, 1}; }));
    EXPECT_TRUE(player.IsConnected());
}

TEST(PlayerSession, UpdateLayoutAndQualityLevel) {
    CKestrelPlayer player(QuietEnvironment());
    player.UpdateLayout({0, 0, 400, 300});
    // The video rect is the 400 x 300 pane inset by 6 on each side. The close icon (18 x 16) and
    // the control rect (33 x 25) both end at its right edge, 394.
    EXPECT_EQ(player.VideoRect(), (CKestrelPlayer::Rect{6, 6, 394, 294}));
    EXPECT_EQ(player.CloseIconRect(), (CKestrelPlayer::Rect{376, 7, 394, 23}));
    EXPECT_EQ(player.ControlRect(), (CKestrelPlayer::Rect{361, 269, 394, 294}));
    EXPECT_EQ(player.QualityLevel(), 0);  // no frame yet, sub-stream
}

}  // namespace
}  // namespace vm
