#pragma once
// The 7-byte ADTS header (no CRC) in front of every AAC frame the talk-back path sends and the
// cameras send: syncword 0xFFF, AAC LC, sampling-frequency index, channel configuration and the
// frame length including the header. Written and read bit by bit, big-endian as on the wire.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vm {

class CAdtsHeader {
public:
    static constexpr std::size_t kSize = 7;
    static constexpr std::size_t kMaxFrameLength = 0x1FFF;  // 13-bit frame-length field

    struct Fields {
        int objectType = 2;        // 2 = AAC LC (written as profile = objectType - 1)
        int sampleRate = 8000;     // Hz, one of the MPEG-4 sampling frequencies
        int channels = 1;          // channel configuration 1..7
        std::size_t frameLength = kSize;  // header + raw frame, bytes
    };

    // The index of `sampleRate` in the MPEG-4 sampling-frequency table, or -1.
    static int SampleRateIndex(int sampleRate);
    // Writes the header into out[0..6]. False (nothing written) for a rate outside the table, a
    // channel count outside 1..7, or a frame length outside 7..8191.
    static bool Write(const Fields& fields, std::uint8_t* out);
    // Reads a header at `data`; nothing when fewer than 7 bytes, no syncword, a CRC-protected
    // frame, a reserved rate index or a frame length below 7.
    static std::optional<Fields> Parse(const std::uint8_t* data, std::size_t size);
};

}  // namespace vm
