// camsim's live stream: frame headers, H.264 that decodes cleanly, AAC with ADTS headers, alarm
// flag, quality and stop.
#include "tests/support/CamsimProcess.h"
#include "tests/testbed/CamsimClient.h"
#include "tests/testbed/H264Check.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace vm::test {
namespace {

// Every test in this suite shares one camsim with two cameras, a 640x360 main stream at 10
// frames/s and 8000 Hz audio. Settings one test changes on a camera, such as alarm or quality,
// remain for the tests after it.
class CamsimStream : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // gtest's suite-level setup is static, so the process lives behind a static pointer and is
        // deleted in TearDownTestSuite.
        camsim_ = new CamsimProcess;
        ASSERT_TRUE(camsim_->Start({"--count", "2", "--port", "0", "--no-discovery", "--main", "640x360", "--main-fps",
                                    "10", "--audio-rate", "8000"}))
            << camsim_->Error();
    }
    static void TearDownTestSuite() {
        delete camsim_;
        camsim_ = nullptr;
    }
    // Logs in as admin/123456 to the chosen camera, which is camera 0 unless given.
    void LogIn(CamsimClient& client, int camera = 0) {
        ASSERT_TRUE(client.Connect(camsim_->At(std::size_t(camera)).port));
        auto reply = client.Login("admin", "123456", camsim_->At(std::size_t(camera)).serial);
        ASSERT_TRUE(reply);
        ASSERT_STREQ(reply->Find("Ret")->Text(), "1");
    }
    // Looks for a 00 00 01 start code followed by a NAL header whose low five bits equal type. A
    // four-byte start code also matches, since its last three bytes are 00 00 01. The bound i + 4
    // < size also requires one byte after the header.
    static bool HasNal(const std::string& unit, int type) {
        for (std::size_t i = 0; i + 4 < unit.size(); ++i)
            if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == type) return true;
        return false;
    }
    static CamsimProcess* camsim_;
};
CamsimProcess* CamsimStream::camsim_ = nullptr;

TEST_F(CamsimStream, SubStreamIsCleanH264WithKeyFramesEveryTwoSeconds) {
    CamsimClient client;
    LogIn(client);
    // Start Video without a StreamID yields the sub-stream. It decodes at 352x288 and runs at 15
    // frames/s, unlike the 640x360 main stream.
    ASSERT_TRUE(client.Send(MSG_STREAM_CONTROL, {{"Command", "Start"}, {"Type", "Video"}}));
    // Type 1 is video, the same split MainStreamAndAudioTogether makes. 34 frames at 15 frames/s
    // span about 2.3 seconds. With a two-second interval that means key frames at frame 0 and
    // frame 30, hence between 2 and 3 key frames below.
    const auto frames = client.CollectFrames(1, 34, 10000);
    ASSERT_GE(frames.size(), 34u);

    H264Check decoder;
    int keys = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const CamsimFrame& f = frames[i];
        ASSERT_EQ(f.payload.size(), f.size);
        EXPECT_EQ(f.rate, 15u);
        // The high byte of flags carries the alarm mark (0x100 in AlarmQualityAndStop), and it
        // must be clear while no alarm is set.
        EXPECT_EQ(f.flags & 0xFF00u, 0u);
        ASSERT_EQ(f.payload.compare(0, 4, std::string("\0\0\0\1", 4)), 0) << "Annex-B start code";
        if (i > 0) {
            EXPECT_GE(f.timestamp, frames[i - 1].timestamp);
        }
        // Bit 0 of flags marks a key frame. NAL types 7, 8 and 5 are SPS, PPS and an IDR slice,
        // and a non-key frame must contain no IDR slice.
        if (f.flags & 1) {
            ++keys;
            EXPECT_TRUE(HasNal(f.payload, 7) && HasNal(f.payload, 8)) << "SPS and PPS precede every key frame";
            EXPECT_TRUE(HasNal(f.payload, 5));
        } else {
            EXPECT_FALSE(HasNal(f.payload, 5));
        }
        // Each frame goes in as one decoder unit, in order, so a decoding error is caught at the
        // frame that caused it.
        ASSERT_TRUE(decoder.Decode(f.payload));
    }
    EXPECT_EQ(frames[0].flags & 1, 1u) << "a new viewer starts with a key frame";
    EXPECT_GE(keys, 2);
    EXPECT_LE(keys, 3);
    ASSERT_TRUE(decoder.Finish());
    // After Finish, each frame must have yielded exactly one picture.
    EXPECT_EQ(decoder.Pictures(), int(frames.size()));
    EXPECT_EQ(decoder.Width(), 352);
    EXPECT_EQ(decoder.Height(), 288);
}

TEST_F(CamsimStream, MainStreamAndAudioTogether) {
    CamsimClient client;
    LogIn(client, 1);
    // Type All with StreamID 0 asks camera 1 for its main stream plus audio.
    ASSERT_TRUE(client.Send(MSG_STREAM_CONTROL, {{"Command", "Start"}, {"Type", "All"}, {"StreamID", "0"}}));
    std::vector<CamsimFrame> video, audio;
    // Messages are read until at least 12 video and 10 audio frames are in hand, for at most 200
    // messages. One stream-data message may carry several frames; Frames splits them apart, and
    // type 1 goes to video.
    for (int i = 0; i < 200 && (video.size() < 12 || audio.size() < 10); ++i) {
        auto message = client.ReadUntil([](const COrvaneProtocolAX& m) { return m.Type() == MSG_STREAM_DATA; }, 3000);
        ASSERT_TRUE(message);
        EXPECT_STREQ(message->Find("Ret")->Text(), "1") << "clients drop stream data without Ret 1";
        for (auto& f : CamsimClient::Frames(*message)) (f.type == 1 ? video : audio).push_back(f);
    }
    H264Check decoder;
    for (const auto& f : video) ASSERT_TRUE(decoder.Decode(f.payload));
    ASSERT_TRUE(decoder.Finish());
    EXPECT_EQ(decoder.Width(), 640);
    EXPECT_EQ(decoder.Height(), 360);
    // The main stream's rate matches --main-fps 10.
    EXPECT_EQ(video.front().rate, 10u);

    for (const auto& f : audio) {
        ASSERT_EQ(f.payload.size(), f.size);
        ASSERT_GE(f.size, 7u);
        const auto* b = reinterpret_cast<const unsigned char*>(f.payload.data());
        EXPECT_EQ(b[0], 0xFF);
        EXPECT_EQ(b[1] & 0xF6, 0xF0);                    // sync word, layer 0
        EXPECT_EQ((b[2] >> 2) & 0x0F, 11);               // 8 kHz
        // The 13-bit ADTS frame length spans the low two bits of b[3], all of b[4] and the top
        // three bits of b[5]. For example, a 200-byte frame has b[4] = 25 and zeros in the other
        // bits, since 25 << 3 = 200.
        const unsigned length = ((b[3] & 3u) << 11) | (unsigned(b[4]) << 3) | (b[5] >> 5);
        EXPECT_EQ(length, f.size) << "the ADTS frame length covers the whole payload";
        // For audio, rate carries the sample rate set by --audio-rate.
        EXPECT_EQ(f.rate, 8000u);
    }
}

TEST_F(CamsimStream, AlarmQualityAndStop) {
    CamsimClient client;
    LogIn(client);
    // StreamID 1 selects the sub-stream explicitly. Two frames confirm the stream is running
    // before the alarm is touched.
    ASSERT_TRUE(client.Send(MSG_STREAM_CONTROL, {{"Command", "Start"}, {"Type", "Video"}, {"StreamID", "1"}}));
    ASSERT_FALSE(client.CollectFrames(1, 2, 5000).empty());

    // Reads video frames until one satisfies `match`; that frame, or none within the bound.
    auto firstFrame = [&client](const std::function<bool(const CamsimFrame&)>& match) -> std::optional<CamsimFrame> {
        // Makes up to 60 reads of one frame each, with a bound of 3000 per read.
        for (int i = 0; i < 60; ++i)
            for (auto& f : client.CollectFrames(1, 1, 3000))
                if (match(f)) return f;
        return std::nullopt;
    };
    // Frames made before the change may still be queued, which is why firstFrame waits for a
    // matching frame rather than checking the next one.
    ASSERT_TRUE(camsim_->SetAlarm(0, true));
    EXPECT_TRUE(firstFrame([](const CamsimFrame& f) { return (f.flags & 0xFF00u) == 0x100u; }))
        << "frames carry the alarm mark while the alarm is on";
    ASSERT_TRUE(camsim_->SetAlarm(0, false));
    EXPECT_TRUE(firstFrame([](const CamsimFrame& f) { return (f.flags & 0xFF00u) == 0; }));

    // Low quality drops the sub-stream to 3 frames/s, starting with a key frame.
    ASSERT_TRUE(client.Command({{"AVQVal", "Min"}, {"Command_Param", "103"}}));
    auto slow = firstFrame([](const CamsimFrame& f) { return f.rate == 3; });
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->flags & 1, 1u);
    // Quality goes back to Max because the camsim process, with camera 0's settings, is shared by
    // the rest of the suite.
    ASSERT_TRUE(client.Command({{"AVQVal", "Max"}, {"Command_Param", "103"}}));

    ASSERT_TRUE(client.Send(MSG_STREAM_CONTROL, {{"Command", "Stop"}, {"Type", "All"}}));
    ASSERT_TRUE(client.Send(MSG_HEARTBEAT, {}));
    // Everything queued before the stop arrives before the heartbeat's answer; nothing after it.
    ASSERT_TRUE(client.ReadUntil([](const COrvaneProtocolAX& m) { return m.Type() == MSG_HEARTBEAT; }, 5000));
    EXPECT_FALSE(client.ReadUntil([](const COrvaneProtocolAX& m) { return m.Type() == MSG_STREAM_DATA; }, 1500));
}

// Both clients watch camera 0's sub-stream. The second may join at a different point, so only
// frames with equal timestamps are compared.
TEST_F(CamsimStream, TwoViewersShareTheEncodedStream) {
    CamsimClient a, b;
    LogIn(a);
    LogIn(b);
    ASSERT_TRUE(a.Send(MSG_STREAM_CONTROL, {{"Command", "Start"}, {"Type", "Video"}}));
    ASSERT_TRUE(b.Send(MSG_STREAM_CONTROL, {{"Command", "Start"}, {"Type", "Video"}}));
    auto fa = a.CollectFrames(1, 20, 8000);
    auto fb = b.CollectFrames(1, 20, 8000);
    ASSERT_GE(fa.size(), 20u);
    ASSERT_GE(fb.size(), 20u);
    // Both see the same encoded frames (same timestamps and bytes) once they overlap.
    bool common = false;
    for (const auto& x : fa)
        for (const auto& y : fb)
            if (x.timestamp == y.timestamp) {
                EXPECT_EQ(x.payload, y.payload);
                common = true;
            }
    EXPECT_TRUE(common);
}

}  // namespace
}  // namespace vm::test
