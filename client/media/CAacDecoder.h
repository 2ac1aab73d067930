#pragma once
// Camera audio decoder over FAAD2: AAC payloads (one or more ADTS frames each) in, interleaved
// 16-bit PCM out. The first payload after construction only initialises the decoder from its
// header and yields nothing; every later payload is decoded frame by frame until it is used up.
//
// FAAD2 treats low-rate AAC LC as possibly carrying SBR: an 8 kHz mono stream comes out as 16 kHz
// with two channels (the output format the player opens: 2 channels, twice the frame's rate).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vm {

class CAacDecoder {
public:
    // Decoded output of one payload is bounded (about 8 s of 16 kHz stereo); frames beyond that
    // are skipped.
    static constexpr std::size_t kMaxPcmBytesPerPayload = 1u << 20;

    CAacDecoder();
    ~CAacDecoder();
    CAacDecoder(const CAacDecoder&) = delete;
    CAacDecoder& operator=(const CAacDecoder&) = delete;

    // Replaces `pcm` with the samples of `payload`. False, with `pcm` empty, when the decoder
    // could not be created, when this payload only initialised it, or on a decode error (the rest
    // of the payload is dropped and nothing of it is played).
    bool Decode(const std::uint8_t* payload, std::size_t size, std::vector<std::int16_t>& pcm);

    bool Initialised() const { return initialised_; }
    // As reported by the decoder for the last payload (0 before the first decoded frame).
    unsigned long SampleRate() const { return sampleRate_; }
    unsigned Channels() const { return channels_; }

private:
    bool Initialise(const std::uint8_t* payload, std::size_t size);

    void* handle_ = nullptr;  // NeAACDecHandle
    bool initialised_ = false;
    unsigned long sampleRate_ = 0;
    unsigned channels_ = 0;
};

}  // namespace vm
