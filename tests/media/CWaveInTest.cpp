#include "AudioTestSupport.h"

#include "client/media/CAacDecoder.h"
#include "client/media/CAdtsHeader.h"
#include "client/media/CWaveIn.h"

#include <gtest/gtest.h>

namespace vm {
namespace {

constexpr double kToneHz = 440;

CWaveIn::DeviceCheck NoDevice() {
    return [] { return false; };
}

// Drains the capture queue; every frame must be a talk-back frame of chained ADTS frames.
std::vector<std::vector<std::uint8_t>> DrainTalkFrames(CWaveIn& in, int adtsRate) {
    std::vector<std::vector<std::uint8_t>> payloads;
    MediaWorkFrame work(65536);
    while (in.Queue().PopInto(work)) {
        EXPECT_EQ(work.header.mediaType, MediaFrameHeader::kAudio);
        EXPECT_EQ(work.header.flags, 0u);
        EXPECT_EQ(work.header.rate, 8000u);
        EXPECT_EQ(work.header.timestamp, 0u);
        EXPECT_LE(work.header.payloadSize, CWaveIn::kMaxEncodedBytes);
        payloads.emplace_back(work.Payload(), work.Payload() + work.header.payloadSize);
        EXPECT_GE(test::CountChainedAdtsFrames(payloads.back(), adtsRate), 1);
    }
    return payloads;
}

// Decodes talk-back payloads as a camera would (first payload initialises); returns the PCM.
std::vector<std::int16_t> DecodeAsCamera(const std::vector<std::vector<std::uint8_t>>& payloads,
                                         CAacDecoder& decoder) {
    std::vector<std::int16_t> all, pcm;
    for (const auto& payload : payloads) {
        decoder.Decode(payload.data(), payload.size(), pcm);
        all.insert(all.end(), pcm.begin(), pcm.end());
    }
    return all;
}

TEST(CWaveIn, CapturedToneBecomesQueuedAudioFramesOfTheTone) {
    CWaveIn in(NoDevice());
    EXPECT_TRUE(in.FormatPending());
    const auto pcm = test::AsBytes(test::MakeTone(8000, kToneHz, 2.0, 6000));
    // Delivered in uneven pieces, as a capture device does.
    for (std::size_t at = 0; at < pcm.size(); at += 1500) {
        in.OnCaptured(pcm.data() + at, std::min<std::size_t>(1500, pcm.size() - at));
    }
    // 32,000 bytes make 15 full 2,048-byte blocks; the encoder's delay costs the first block or two.
    const auto payloads = DrainTalkFrames(in, 8000);
    EXPECT_GE(payloads.size(), 12u);
    EXPECT_LE(payloads.size(), 15u);

    CAacDecoder decoder;
    const auto decoded = DecodeAsCamera(payloads, decoder);
    ASSERT_FALSE(decoded.empty());
    const int rate = static_cast<int>(decoder.SampleRate());
    const int channels = static_cast<int>(decoder.Channels());
    EXPECT_GT(test::TonePower(decoded, channels, 0, rate, kToneHz),
              100 * test::TonePower(decoded, channels, 0, rate, kToneHz * 2));
}

TEST(CWaveIn, FullQueueDropsFurtherFrames) {
    CWaveIn in(NoDevice());
    const auto pcm = test::AsBytes(test::MakeTone(8000, kToneHz, 10.0, 6000));  // about 39 blocks
    in.OnCaptured(pcm.data(), pcm.size());
    EXPECT_EQ(in.Queue().Size(), CQueueBuf::kCapacity);
    MediaWorkFrame work(65536);
    ASSERT_TRUE(in.Queue().PopInto(work));
    const auto more = test::AsBytes(test::MakeTone(8000, kToneHz, 1.0, 6000));
    in.OnCaptured(more.data(), more.size());
    EXPECT_EQ(in.Queue().Size(), CQueueBuf::kCapacity);
}

// A camera asking for 16 kHz talk-back: the capture runs at 16 kHz and the frames keep their
// 8,000 label, but the AAC is encoded at 16 kHz and says so, so the speech keeps its pitch.
TEST(CWaveIn, SixteenKilohertzCaptureIsEncodedAtItsOwnRate) {
    CWaveIn in(NoDevice());
    in.SetCaptureRate(16000);
    EXPECT_FALSE(in.FormatPending());
    EXPECT_EQ(in.CaptureRate(), 16000);
    const auto pcm = test::AsBytes(test::MakeTone(16000, kToneHz, 1.5, 6000));
    in.OnCaptured(pcm.data(), pcm.size());
    const auto payloads = DrainTalkFrames(in, 16000);
    ASSERT_FALSE(payloads.empty());

    CAacDecoder decoder;
    const auto decoded = DecodeAsCamera(payloads, decoder);
    ASSERT_FALSE(decoded.empty());
    const int rate = static_cast<int>(decoder.SampleRate());
    const int channels = static_cast<int>(decoder.Channels());
    const double atTone = test::TonePower(decoded, channels, 0, rate, kToneHz);
    EXPECT_GT(atTone, 100 * test::TonePower(decoded, channels, 0, rate, kToneHz / 2));
}

TEST(CWaveIn, WithoutAnInputDeviceCaptureDoesNotStart) {
    int checks = 0;
    CWaveIn in([&checks] {
        ++checks;
        return false;
    });
    EXPECT_FALSE(in.StartCapture());
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(in.IsCapturing());
    in.StopCapture();  // harmless when idle
    EXPECT_FALSE(in.IsCapturing());
}

TEST(CWaveIn, SourceThatCannotStartIsTheNoDevicePath) {
    if (CWaveIn::SystemHasInputDevice()) GTEST_SKIP() << "this machine has an audio input";
    CWaveIn in([] { return true; });  // claim a device so the audio source itself is tried
    EXPECT_FALSE(in.StartCapture());
    EXPECT_FALSE(in.IsCapturing());
}

TEST(CWaveIn, StopCaptureEmptiesTheQueue) {
    CWaveIn in(NoDevice());
    const auto pcm = test::AsBytes(test::MakeTone(8000, kToneHz, 1.0, 6000));
    in.OnCaptured(pcm.data(), pcm.size());
    ASSERT_GT(in.Queue().Size(), 0u);
    in.StopCapture();
    EXPECT_EQ(in.Queue().Size(), 0u);
}

}  // namespace
}  // namespace vm
