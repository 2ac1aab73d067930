// The live session end to end against the camera simulator: live H.264 decoded and shown in an
// off-screen pane, commands answered, audio on and off, talk-back audio at the camera, and a
// reconnect after the camera restarted.
#include "client/media/CAdtsHeader.h"
#include "client/media/CKestrelPlayer.h"
#include "client/media/COrvaneDecoder.h"
#include "tests/media/PlayerTestSupport.h"
#include "tests/support/CamsimProcess.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>

namespace vm {
namespace {

using test::WaitUntil;
using namespace std::chrono_literals;

class PlayerCamsimTest : public ::testing::Test {
protected:
    void SetUp() override {
        talkDir_ = test::FreshDir("talk");
        ASSERT_TRUE(camsim_.Start({"--port", "0", "--no-discovery", "--restart-delay-ms", "500", "--talk-dump",
                                   talkDir_.string()}))
            << camsim_.Error();
    }

    // Opens `player` on camera 0 as a local device on its sub-stream, into a 320 x 240 pane.
    int OpenPlayer(CKestrelPlayer& player, WindowHandle pane = 0) {
        player.SetOffscreenPane(
            [this](const QImage& picture, bool) {
                std::lock_guard lock(mutex_);
                lastPaneSize_ = picture.size();
                ++shown_;
            },
            QSize(320, 240));
        const auto& cam = camsim_.At(0);
        test::DeviceSpec spec;
        spec.address = cam.Address();
        spec.deviceId = cam.serial;
        spec.user = cam.user;
        spec.password = cam.password;
        device_ = test::MakeDevice(spec);
        return player.Open(&device_, pane);
    }

    static CKestrelPlayer::Environment Env() {
        CKestrelPlayer::Environment env;
        env.hasAudioOutput = [] { return false; };
        env.hasAudioInput = [] { return false; };
        return env;
    }

    int Shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

    test::CamsimProcess camsim_;
    std::filesystem::path talkDir_;
    DeviceInfo device_{};
    std::mutex mutex_;
    int shown_ = 0;
    QSize lastPaneSize_;
};

TEST_F(PlayerCamsimTest, PicturesArriveAndCommandsReachTheCamera) {
    CKestrelPlayer player(Env());
    ASSERT_EQ(OpenPlayer(player), 1);
    ASSERT_TRUE(WaitUntil([&] { return Shown() >= 10; }));
    EXPECT_EQ(player.Decoder().PictureWidth(), 352);
    EXPECT_EQ(player.Decoder().PictureHeight(), 288);
    {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(lastPaneSize_, QSize(320, 240));
    }
    const auto counters = player.GetCounters();
    EXPECT_GE(counters.videoReceived, counters.pictures);
    EXPECT_EQ(player.QualityLevel(), 2);  // sub-stream at 15 frames per second

    // The camera keeps the arming state it was sent: a query brings it back after a local change.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        player.SetArmed(on);
        player.SendCommand(101);
        std::this_thread::sleep_for(300ms);
        player.SetArmed(!on);
        player.SendCommand(100);
        EXPECT_TRUE(WaitUntil([&] { return player.IsArmed() == on; }));
    }
}

TEST_F(PlayerCamsimTest, ListeningTurnsCameraAudioOnAndOff) {
    CKestrelPlayer player(Env());
    ASSERT_EQ(OpenPlayer(player), 1);
    ASSERT_TRUE(WaitUntil([&] { return Shown() >= 5; }));
    EXPECT_EQ(player.GetCounters().audioReceived, 0u);  // the stream was started video only

    player.SetListeningFlag(true);
    player.SetListening(true, true);
    ASSERT_TRUE(WaitUntil([&] { return player.GetCounters().audioPlayed >= 5; }));

    player.SetListeningFlag(false);
    player.SetListening(false, true);
    std::this_thread::sleep_for(700ms);  // what was under way arrives
    const auto after = player.GetCounters().audioReceived;
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(player.GetCounters().audioReceived, after);
    EXPECT_GT(player.GetCounters().pictures, 5u);  // video goes on
}

TEST_F(PlayerCamsimTest, TalkBackAudioArrivesAtTheCameraAsAdts) {
    CKestrelPlayer player(Env());
    ASSERT_EQ(OpenPlayer(player), 1);
    player.StartTalk();
    EXPECT_TRUE(player.IsTalking());
    EXPECT_EQ(player.WaveIn().CaptureRate(), 8000);  // the serial does not start with "c"

    // Three seconds of a 440 Hz tone, as the microphone would deliver it.
    std::vector<std::int16_t> pcm(3 * 8000);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * double(i) / 8000));
    player.WaveIn().OnCaptured(reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size() * 2);
    ASSERT_TRUE(WaitUntil([&] { return player.GetCounters().talkFramesSent >= 8; }));
    player.StopTalk();
    EXPECT_FALSE(player.IsTalking());

    const auto dump = talkDir_ / (camsim_.At(0).serial + "-talk.aac");
    std::string bytes;
    ASSERT_TRUE(WaitUntil([&] {
        std::ifstream in(dump, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        return bytes.size() > 500;
    }));
    std::this_thread::sleep_for(300ms);
    std::ifstream in(dump, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    // The dump is whole ADTS frames back to back, mono at 8,000 Hz.
    std::size_t at = 0, frames = 0;
    while (at < bytes.size()) {
        const auto header = CAdtsHeader::Parse(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, bytes.size() - at);
        ASSERT_TRUE(header) << "no ADTS header at " << at;
        EXPECT_EQ(header->sampleRate, 8000);
        EXPECT_EQ(header->channels, 1);
        at += header->frameLength;
        ++frames;
    }
    EXPECT_EQ(at, bytes.size());
    EXPECT_GE(frames, 15u);  // 23 frames of 1,024 samples, less the encoder's delay
}

TEST_F(PlayerCamsimTest, ReconnectsAfterTheCameraRestarts) {
    test::PaneProbe pane;
    CKestrelPlayer player(Env());
    ASSERT_EQ(OpenPlayer(player, pane.Handle()), 1);
    ASSERT_TRUE(WaitUntil([&] { return Shown() >= 5; }));
    ASSERT_TRUE(camsim_.RestartCamera(0));
    ASSERT_TRUE(WaitUntil([&] { return player.GetCounters().failures > 0; }));
    const int before = Shown();
    ASSERT_TRUE(WaitUntil([&] { return Shown() >= before + 10; }, 20s));
    EXPECT_TRUE(player.IsConnected());
    const auto notices = pane.Notices();
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices.front(), 1);
    EXPECT_EQ(notices.back(), 1);
}

}  // namespace
}  // namespace vm
