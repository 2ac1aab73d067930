#pragma once
// The unit handed between receivers, queues, decoder, audio player, recorder and file player: a
// 28-byte header and a separately allocated payload of exactly the payload size.
//
// Header layout (offsets in bytes): 0 flags, 4 media type, 8 payload size, 12 rate, 16 timestamp,
// 20 eight reserved bytes. On the camera's TCP wire (and as the P2P threads hand frames over) the
// five numbers are big-endian; in recording files they are little-endian; in memory they are in
// host order. The reserved bytes travel unchanged.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vm {

struct MediaFrameHeader {
    std::uint32_t flags = 0;        // bits 0-7 key frame (1 = key), bits 8-15 alarm mark
    std::uint32_t mediaType = 0;    // MediaType
    std::uint32_t payloadSize = 0;  // bytes
    std::uint32_t rate = 0;         // frames per second (video) or sample rate in Hz (audio)
    std::uint32_t timestamp = 0;    // milliseconds
    std::uint8_t reserved[8] = {};

    static constexpr std::size_t kSize = 28;

    enum MediaType : std::uint32_t { kVideo = 1, kAudio = 2 };

    std::uint8_t KeyFrameByte() const { return static_cast<std::uint8_t>(flags & 0xFF); }
    std::uint8_t AlarmByte() const { return static_cast<std::uint8_t>((flags >> 8) & 0xFF); }

    // The wire and file encodings of the 28 header bytes.
    static MediaFrameHeader ReadBigEndian(const std::uint8_t* bytes);
    static MediaFrameHeader ReadLittleEndian(const std::uint8_t* bytes);
    void WriteBigEndian(std::uint8_t* bytes) const;
    void WriteLittleEndian(std::uint8_t* bytes) const;
};

static_assert(sizeof(MediaFrameHeader) == MediaFrameHeader::kSize);
static_assert(offsetof(MediaFrameHeader, flags) == 0);
static_assert(offsetof(MediaFrameHeader, mediaType) == 4);
static_assert(offsetof(MediaFrameHeader, payloadSize) == 8);
static_assert(offsetof(MediaFrameHeader, rate) == 12);
static_assert(offsetof(MediaFrameHeader, timestamp) == 16);
static_assert(offsetof(MediaFrameHeader, reserved) == 20);

// A queued frame: the header and its own payload block of header.payloadSize bytes.
struct MediaFrame {
    MediaFrameHeader header;
    std::unique_ptr<std::uint8_t[]> payload;

    // A heap frame holding a copy of `header` and of its payload bytes.
    static std::unique_ptr<MediaFrame> Copy(const MediaFrameHeader& header, const std::uint8_t* payload);
};

// A consumer's work frame: a header and a payload buffer of fixed capacity that PopInto fills.
struct MediaWorkFrame {
    MediaFrameHeader header;
    std::vector<std::uint8_t> buffer;

    explicit MediaWorkFrame(std::size_t capacity) : buffer(capacity) {}
    const std::uint8_t* Payload() const { return buffer.data(); }
};

// Walks a received byte range of back-to-back frames with big-endian headers and calls `onFrame`
// with each header (in host order) and its payload. A header that does not fit whole, or whose
// payload would run past the end of the range, ends the walk; nothing beyond `size` is read.
// Returns the number of frames delivered.
using MediaFrameVisitor = std::function<void(const MediaFrameHeader&, const std::uint8_t* payload)>;
std::size_t ParseWireFrames(const std::uint8_t* data, std::size_t size, const MediaFrameVisitor& onFrame);

}  // namespace vm
