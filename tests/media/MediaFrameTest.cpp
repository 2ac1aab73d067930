/*
 * Checks the 28-byte media frame header in its big-endian wire form and little-endian file form,
 * using byte-exact round trips. It also checks that ParseWireFrames walks back-to-back frames
 * through a callback and stops at a frame that does not fit. Finally it checks that
 * MediaFrame::Copy keeps its own payload.
 */
#include "client/media/MediaFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vm {
namespace {

// One key video frame with the alarm mark, 3 payload bytes, 25 fps, timestamp 0x01020304 and
// reserved bytes 0xA0..0xA7, as the camera sends it (big-endian numbers).
const std::vector<std::uint8_t> kWireFrame = {
    0x00, 0x00, 0x01, 0x01,  // flags: key frame, alarm mark
    0x00, 0x00, 0x00, 0x01,  // video
    0x00, 0x00, 0x00, 0x03,  // payload size
    0x00, 0x00, 0x00, 0x19,  // 25 fps
    0x01, 0x02, 0x03, 0x04,  // timestamp
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
    0x11, 0x22, 0x33,  // payload
};

// The header is five 32-bit numbers followed by 8 reserved bytes, which is 28 bytes, the offset at
// which the payload starts.
TEST(MediaFrameHeader, ReadsAndWritesTheBigEndianWireLayout) {
    const MediaFrameHeader h = MediaFrameHeader::ReadBigEndian(kWireFrame.data());
    // Flags 0x0101 set both the key-frame byte and the alarm byte to 1.
    EXPECT_EQ(h.flags, 0x0101u);
    EXPECT_EQ(h.KeyFrameByte(), 1);
    EXPECT_EQ(h.AlarmByte(), 1);
    EXPECT_EQ(h.mediaType, MediaFrameHeader::kVideo);
    EXPECT_EQ(h.payloadSize, 3u);
    EXPECT_EQ(h.rate, 25u);
    EXPECT_EQ(h.timestamp, 0x01020304u);
    EXPECT_EQ(h.reserved[0], 0xA0);
    EXPECT_EQ(h.reserved[7], 0xA7);

    // Writing the parsed header back must give the original bytes, reserved bytes included.
    std::uint8_t written[MediaFrameHeader::kSize];
    h.WriteBigEndian(written);
    EXPECT_EQ(0, std::memcmp(written, kWireFrame.data(), sizeof written));
}

TEST(MediaFrameHeader, ReadsAndWritesTheLittleEndianFileLayout) {
    // The same fields stored least significant byte first: 0x80 0x3E is 0x3E80, which is 16000,
    // and type 2 is audio.
    const std::uint8_t file[MediaFrameHeader::kSize] = {
        0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00,
        0x78, 0x56, 0x34, 0x12, 1, 2, 3, 4, 5, 6, 7, 8};
    const MediaFrameHeader h = MediaFrameHeader::ReadLittleEndian(file);
    EXPECT_EQ(h.flags, 1u);
    EXPECT_EQ(h.mediaType, MediaFrameHeader::kAudio);
    EXPECT_EQ(h.payloadSize, 16u);
    EXPECT_EQ(h.rate, 16000u);
    EXPECT_EQ(h.timestamp, 0x12345678u);
    std::uint8_t written[MediaFrameHeader::kSize];
    h.WriteLittleEndian(written);
    EXPECT_EQ(0, std::memcmp(written, file, sizeof written));
}

struct Seen {
    MediaFrameHeader header;
    std::vector<std::uint8_t> payload;
};

// Records each callback's header with a copy of its payload, and requires the returned count to
// equal the number of callbacks.
std::vector<Seen> Parse(const std::vector<std::uint8_t>& bytes) {
    std::vector<Seen> seen;
    const std::size_t count = ParseWireFrames(bytes.data(), bytes.size(), [&](const MediaFrameHeader& h, const std::uint8_t* p) {
        seen.push_back({h, std::vector<std::uint8_t>(p, p + h.payloadSize)});
    });
    EXPECT_EQ(count, seen.size());
    return seen;
}

// The declared size may differ from the payload actually appended, which builds the malformed
// frames below.
std::vector<std::uint8_t> WireFrame(std::uint32_t type, std::uint32_t declaredSize, std::vector<std::uint8_t> payload) {
    MediaFrameHeader h;
    h.mediaType = type;
    h.payloadSize = declaredSize;
    std::vector<std::uint8_t> bytes(MediaFrameHeader::kSize);
    h.WriteBigEndian(bytes.data());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

TEST(ParseWireFrames, DeliversBackToBackFramesInHostOrder) {
    std::vector<std::uint8_t> bytes = kWireFrame;
    const auto audio = WireFrame(2, 2, {0xAA, 0xBB});
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    // A zero-length payload still counts as a complete frame.
    const auto empty = WireFrame(1, 0, {});
    bytes.insert(bytes.end(), empty.begin(), empty.end());

    const auto seen = Parse(bytes);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].header.timestamp, 0x01020304u);
    EXPECT_EQ(seen[0].payload, (std::vector<std::uint8_t>{0x11, 0x22, 0x33}));
    EXPECT_EQ(seen[1].header.mediaType, 2u);
    EXPECT_EQ(seen[1].payload, (std::vector<std::uint8_t>{0xAA, 0xBB}));
    EXPECT_EQ(seen[2].header.payloadSize, 0u);
}

TEST(ParseWireFrames, StopsAtATruncatedOrOversizedFrameWithoutReadingPastTheEnd) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> tail;
    };
    // Each tail follows one good frame: a payload one byte short, a declared size far beyond the
    // data, and a header of 27 bytes, one short of 28.
    const Case cases[] = {
        {"payload one byte short", WireFrame(1, 4, {1, 2, 3})},
        {"payload size near 4 GiB", WireFrame(1, 0xFFFFFFF0u, {1, 2, 3})},
        {"header cut short", std::vector<std::uint8_t>(kWireFrame.begin(), kWireFrame.begin() + 27)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = kWireFrame;
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        // An exact-size heap copy, so that AddressSanitizer catches any read past the end.
        const auto seen = Parse(std::vector<std::uint8_t>(bytes));
        // Only the complete leading frame may be delivered; parsing stops at the bad tail.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].payload.size(), 3u);
    }
    // Empty input, and input shorter than a header, yield no frames.
    EXPECT_TRUE(Parse({}).empty());
    EXPECT_TRUE(Parse(std::vector<std::uint8_t>(10, 0)).empty());
}

// The source is zeroed after the copy, so the expected bytes can only come from the frame's own
// payload.
TEST(MediaFrame, CopyOwnsAPayloadOfExactlyThePayloadSize) {
    const MediaFrameHeader h = MediaFrameHeader::ReadBigEndian(kWireFrame.data());
    // Offset 28 skips the header, leaving the 3 payload bytes.
    std::vector<std::uint8_t> source(kWireFrame.begin() + 28, kWireFrame.end());
    const auto frame = MediaFrame::Copy(h, source.data());
    source.assign(source.size(), 0);
    EXPECT_EQ(frame->header.timestamp, h.timestamp);
    EXPECT_EQ(frame->payload[0], 0x11);
    EXPECT_EQ(frame->payload[2], 0x33);
}

}  // namespace
}  // namespace vm
