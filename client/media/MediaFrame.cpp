/*
 * Converts the 28-byte frame header between host order and the big-endian wire or little-endian
 * file encoding, copies frames onto the heap, and walks a received buffer of back-to-back frames.
 * The Read and Write templates fix the field offsets once and take a 4-byte loader or storer, so
 * the four public codecs differ only in byte order. ParseWireFrames reads each big-endian header,
 * checks that its payload fits, and hands the header and a payload pointer to the visitor.
 */
#include "client/media/MediaFrame.h"

#include <cstring>

namespace vm {
namespace {

// Most significant byte first: the bytes 00 00 01 2C load as 300.
std::uint32_t LoadBig(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Least significant byte first: the bytes 2C 01 00 00 load as 300.
std::uint32_t LoadLittle(const std::uint8_t* p) {
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

void StoreBig(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

void StoreLittle(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

template <typename Load>
MediaFrameHeader Read(const std::uint8_t* bytes, Load load) {
    MediaFrameHeader h;
    h.flags = load(bytes + 0);
    h.mediaType = load(bytes + 4);
    h.payloadSize = load(bytes + 8);
    h.rate = load(bytes + 12);
    h.timestamp = load(bytes + 16);
    // The reserved bytes are copied as they are, never reordered.
    std::memcpy(h.reserved, bytes + 20, sizeof h.reserved);
    return h;
}

template <typename Store>
void Write(const MediaFrameHeader& h, std::uint8_t* bytes, Store store) {
    store(bytes + 0, h.flags);
    store(bytes + 4, h.mediaType);
    store(bytes + 8, h.payloadSize);
    store(bytes + 12, h.rate);
    store(bytes + 16, h.timestamp);
    std::memcpy(bytes + 20, h.reserved, sizeof h.reserved);
}

}  // namespace

MediaFrameHeader MediaFrameHeader::ReadBigEndian(const std::uint8_t* bytes) { return Read(bytes, LoadBig); }
MediaFrameHeader MediaFrameHeader::ReadLittleEndian(const std::uint8_t* bytes) { return Read(bytes, LoadLittle); }
void MediaFrameHeader::WriteBigEndian(std::uint8_t* bytes) const { Write(*this, bytes, StoreBig); }
void MediaFrameHeader::WriteLittleEndian(std::uint8_t* bytes) const { Write(*this, bytes, StoreLittle); }

std::unique_ptr<MediaFrame> MediaFrame::Copy(const MediaFrameHeader& header, const std::uint8_t* payload) {
    auto frame = std::make_unique<MediaFrame>();
    frame->header = header;
    // The block is allocated even for a zero payload size, but the copy is then skipped, so an
    // empty frame may pass a null payload pointer.
    frame->payload = std::make_unique<std::uint8_t[]>(header.payloadSize);
    if (header.payloadSize > 0) std::memcpy(frame->payload.get(), payload, header.payloadSize);
    return frame;
}

std::size_t ParseWireFrames(const std::uint8_t* data, std::size_t size, const MediaFrameVisitor& onFrame) {
    std::size_t position = 0;
    std::size_t delivered = 0;
    // The loop goes on only while a whole header remains, and a null data pointer delivers
    // nothing. size - position cannot underflow, because position only moves to the end of a
    // payload already checked to lie within size.
    while (data && size - position >= MediaFrameHeader::kSize) {
        const MediaFrameHeader header = MediaFrameHeader::ReadBigEndian(data + position);
        const std::size_t payloadStart = position + MediaFrameHeader::kSize;
        // Comparing against the remaining room, instead of adding payloadSize to payloadStart,
        // cannot overflow. For example, with size 40 and a header at 0, payloadStart is 28; a
        // payloadSize of 20 is more than the 12 bytes left, so the walk stops and the partial
        // frame is not delivered.
        if (header.payloadSize > size - payloadStart) break;
        onFrame(header, data + payloadStart);
        ++delivered;
        // The next header starts right after this payload.
        position = payloadStart + header.payloadSize;
    }
    return delivered;
}

}  // namespace vm
