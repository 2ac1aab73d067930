#include "AudioTestSupport.h"

#include "client/media/CWaveOut.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vm {
namespace {

constexpr int kCameraRate = 8000;
constexpr double kToneHz = 440;
constexpr double kToneAmplitude = 3000;

CWaveOut::DeviceCheck NoDevice() {
    return [] { return false; };
}

// Six seconds of an 8 kHz tone, as the camera sends it: ADTS frames.
const std::vector<std::vector<std::uint8_t>>& CameraFrames() {
    static const auto frames =
        test::EncodeFrames(test::MakeTone(kCameraRate, kToneHz, 6.0, kToneAmplitude), kCameraRate);
    return frames;
}

TEST(CWaveOut, AmplifiesThreeTimesAndSaturates) {
    const std::pair<std::int16_t, std::int16_t> cases[] = {
        {0, 0},           {1, 3},          {-1, -3},         {1000, 3000},     {-1000, -3000},
        {10922, 32766},   {10923, 32767},  {-10922, -32766}, {-10923, -32768}, {20000, 32767},
        {-20000, -32768}, {32767, 32767},  {-32768, -32768},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CWaveOut::Amplify(in), out) << in;
}

TEST(CWaveOut, FirstPayloadOnlyInitialisesTheDecoder) {
    const auto& frames = CameraFrames();
    ASSERT_GE(frames.size(), 10u);
    CWaveOut out(NoDevice());
    EXPECT_TRUE(out.DecodeBlock(frames[0].data(), frames[0].size()).empty());
    EXPECT_TRUE(out.Decoder().Initialised());
    // The next payload is decoded (the decoder's start-up delay swallows its samples), and from
    // then on every payload plays.
    out.DecodeBlock(frames[1].data(), frames[1].size());
    EXPECT_EQ(out.Decoder().SampleRate(), 16000u);
    for (std::size_t i = 2; i < 10; ++i) EXPECT_FALSE(out.DecodeBlock(frames[i].data(), frames[i].size()).empty()) << i;
}

TEST(CWaveOut, PayloadOfSeveralAdtsFramesIsDecodedCompletely) {
    const auto& frames = CameraFrames();
    constexpr std::size_t kFramesPerPayload = 12;  // far more PCM than one 10,240-byte block
    ASSERT_GT(frames.size(), 2 + kFramesPerPayload);

    // Reference: the same frames, one payload each.
    CWaveOut single(NoDevice());
    single.DecodeBlock(frames[0].data(), frames[0].size());
    std::vector<std::int16_t> expected;
    for (std::size_t i = 1; i <= kFramesPerPayload; ++i) {
        const auto& pcm = single.DecodeBlock(frames[i].data(), frames[i].size());
        expected.insert(expected.end(), pcm.begin(), pcm.end());
    }

    CWaveOut joined(NoDevice());
    joined.DecodeBlock(frames[0].data(), frames[0].size());
    const auto payload = test::Concatenate(frames, 1, kFramesPerPayload);
    const std::vector<std::int16_t> pcm = joined.DecodeBlock(payload.data(), payload.size());
    ASSERT_FALSE(pcm.empty());
    EXPECT_EQ(pcm, expected);

    // The decoder doubles the rate of the 8 kHz mono stream and gives two channels.
    const auto& decoder = joined.Decoder();
    ASSERT_EQ(decoder.Channels(), 2u);
    ASSERT_EQ(decoder.SampleRate(), 16000u);
    // A frame is 1,024 samples at 8 kHz, 2,048 per channel after doubling; the first frame after
    // initialisation may still be the decoder's start-up delay.
    EXPECT_GE(pcm.size(), (kFramesPerPayload - 1) * 2048 * 2);
    EXPECT_EQ(CWaveOut::OutputRateFor(kCameraRate), static_cast<int>(decoder.SampleRate()));

    // It is the tone, at its pitch, three times as loud.
    const int rate = static_cast<int>(decoder.SampleRate());
    for (int channel = 0; channel < 2; ++channel) {
        const double atTone = test::TonePower(pcm, 2, channel, rate, kToneHz);
        EXPECT_GT(atTone, 100 * test::TonePower(pcm, 2, channel, rate, kToneHz / 2));
        EXPECT_GT(atTone, 100 * test::TonePower(pcm, 2, channel, rate, kToneHz * 2));
        const double rms = test::Rms(pcm, 2, channel);
        const double expectedRms = kToneAmplitude * CWaveOut::kGain / std::sqrt(2.0);
        EXPECT_NEAR(rms, expectedRms, expectedRms * 0.25) << channel;
    }
}

TEST(CWaveOut, DecodeErrorDropsThePayloadAndLaterPayloadsStillPlay) {
    const auto& frames = CameraFrames();
    CWaveOut out(NoDevice());
    out.DecodeBlock(frames[0].data(), frames[0].size());
    out.DecodeBlock(frames[1].data(), frames[1].size());
    std::vector<std::uint8_t> garbage = frames[2];
    std::fill(garbage.begin() + 7, garbage.end(), 0xA5);  // keep the header, spoil the frame
    EXPECT_TRUE(out.DecodeBlock(garbage.data(), garbage.size()).empty());
    bool recovered = false;
    for (std::size_t i = 3; i < 8 && !recovered; ++i) {
        recovered = !out.DecodeBlock(frames[i].data(), frames[i].size()).empty();
    }
    EXPECT_TRUE(recovered);
}

TEST(CWaveOut, RateSettingsFollowTheFramesRate) {
    const std::pair<std::uint32_t, int> cases[] = {
        {8000, 16000}, {5000, 16000}, {11025, 22050}, {16000, 32000}, {44100, 88200}, {0xFFFFFFFFu, 192000},
    };
    for (const auto& [frameRate, outputRate] : cases) EXPECT_EQ(CWaveOut::OutputRateFor(frameRate), outputRate);

    CWaveOut out(NoDevice());
    EXPECT_EQ(out.SampleRate(), 16000);
    EXPECT_EQ(out.BytesPerSecond(), 64000);
    out.SetRate(22050);
    EXPECT_EQ(out.BlockAlign(), 4);
    EXPECT_EQ(out.BytesPerSecond(), 88200);
}

TEST(CWaveOut, WithoutAnOutputDeviceStaysClosedAndPlaysNothing) {
    const auto& frames = CameraFrames();
    int checks = 0;
    CWaveOut out([&checks] {
        ++checks;
        return false;
    });
    ASSERT_TRUE(out.NeedsConfiguration());
    out.ConfigureFor(kCameraRate);
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(out.NeedsConfiguration());
    EXPECT_TRUE(out.IsClosed());
    EXPECT_FALSE(out.OpenOutput());
    // Playing a whole stream into the closed output neither blocks nor fails.
    for (const auto& frame : frames) out.Play(frame.data(), frame.size());
    EXPECT_TRUE(out.IsClosed());
    EXPECT_TRUE(out.Decoder().Initialised());
}

TEST(CWaveOut, SinkThatCannotStartIsTheNoDevicePath) {
    if (CWaveOut::SystemHasOutputDevice()) GTEST_SKIP() << "this machine has an audio output";
    // Claim a device exists so the audio sink itself is tried and fails.
    CWaveOut out([] { return true; });
    out.ConfigureFor(kCameraRate);
    EXPECT_TRUE(out.IsClosed());
    const auto& frames = CameraFrames();
    for (std::size_t i = 0; i < 20; ++i) out.Play(frames[i].data(), frames[i].size());
    EXPECT_TRUE(out.IsClosed());
}

}  // namespace
}  // namespace vm
