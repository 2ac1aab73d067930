/*
 * Packs and unpacks the fixed 7-byte ADTS header. Both directions look rates up in one 13-entry
 * table, so Write rejects any rate not in it and Parse rejects indices 13 to 15.
 */
#include "client/media/CAdtsHeader.h"

#include <array>

namespace vm {

namespace {
constexpr std::array<int, 13> kSampleRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                              22050, 16000, 12000, 11025, 8000,  7350};
}  // namespace

int CAdtsHeader::SampleRateIndex(int sampleRate) {
    for (std::size_t i = 0; i < kSampleRates.size(); ++i) {
        if (kSampleRates[i] == sampleRate) return static_cast<int>(i);
    }
    return -1;
}

bool CAdtsHeader::Write(const Fields& fields, std::uint8_t* out) {
    const int rateIndex = SampleRateIndex(fields.sampleRate);
    if (rateIndex < 0 || fields.channels < 1 || fields.channels > 7) return false;
    if (fields.objectType < 1 || fields.objectType > 4) return false;
    if (fields.frameLength < kSize || fields.frameLength > kMaxFrameLength) return false;
    const auto profile = static_cast<unsigned>(fields.objectType - 1);
    const auto channels = static_cast<unsigned>(fields.channels);
    const auto length = static_cast<unsigned>(fields.frameLength);
    constexpr unsigned kBufferFullnessVbr = 0x7FF;
    out[0] = 0xFF;
    out[1] = 0xF1;  // syncword low bits, MPEG-4, layer 0, no CRC
    // For 8000 Hz (index 11), AAC LC (profile 1), one channel and a 207-byte frame, bytes 2 to 6
    // come out as 0x6C, 0x40, 0x19, 0xFF, 0xFC.
    out[2] = static_cast<std::uint8_t>((profile << 6) | (static_cast<unsigned>(rateIndex) << 2) |
                                       (channels >> 2));
    out[3] = static_cast<std::uint8_t>(((channels & 3) << 6) | (length >> 11));
    out[4] = static_cast<std::uint8_t>((length >> 3) & 0xFF);
    // The 13-bit length is split 2 + 8 + 3 bits across bytes 3, 4 and 5, and buffer fullness 0x7FF
    // is split 5 + 6 bits across bytes 5 and 6.
    out[5] = static_cast<std::uint8_t>(((length & 7) << 5) | (kBufferFullnessVbr >> 6));
    out[6] = static_cast<std::uint8_t>((kBufferFullnessVbr & 0x3F) << 2);  // one raw data block
    return true;
}

std::optional<CAdtsHeader::Fields> CAdtsHeader::Parse(const std::uint8_t* data, std::size_t size) {
    // The 12-bit syncword spans all of byte 0 and the high nibble of byte 1.
    if (size < kSize || data[0] != 0xFF || (data[1] & 0xF0) != 0xF0) return std::nullopt;
    const bool protectionAbsent = (data[1] & 1) != 0;
    if (!protectionAbsent) return std::nullopt;
    const unsigned rateIndex = (data[2] >> 2) & 0x0F;
    if (rateIndex >= kSampleRates.size()) return std::nullopt;
    Fields fields;
    fields.objectType = ((data[2] >> 6) & 3) + 1;
    fields.sampleRate = kSampleRates[rateIndex];
    // The channel value is not range-checked here, so 0 can come back.
    fields.channels = static_cast<int>(((data[2] & 1u) << 2) | (data[3] >> 6));
    fields.frameLength = (static_cast<std::size_t>(data[3] & 3) << 11) |
                         (static_cast<std::size_t>(data[4]) << 3) |
                         (static_cast<std::size_t>(data[5]) >> 5);
    if (fields.frameLength < kSize) return std::nullopt;
    return fields;
}

}  // namespace vm
