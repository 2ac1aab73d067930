#pragma once
// Talk-back encoder: 16-bit mono PCM in, AAC LC frames with ADTS headers out, through FFmpeg's
// native "aac" encoder. The encoder emits raw frames; each gets its 7-byte ADTS header here.
// PCM is buffered until a whole encoder frame (1,024 samples) is there, and the encoder delays
// its output, so one call may yield no frame, one, or several.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vm {

class CAacEncoder {
public:
    // Receives each finished frame: ADTS header followed by the raw AAC bytes.
    using FrameSink = std::function<void(const std::uint8_t* frame, std::size_t size)>;

    CAacEncoder() = default;
    ~CAacEncoder();
    CAacEncoder(const CAacEncoder&) = delete;
    CAacEncoder& operator=(const CAacEncoder&) = delete;

    // Opens the encoder for mono input at `sampleRate` Hz (an MPEG-4 sampling frequency); closes
    // a previous one first. False when the rate is not allowed or the encoder cannot be opened.
    bool Open(int sampleRate);
    void Close();
    bool IsOpen() const { return context_ != nullptr; }

    // Encodes native-endian 16-bit mono samples. Bytes short of a whole frame (and an odd trailing
    // byte) are kept for the next call. False when the encoder is not open or reports an error.
    bool Encode(const std::uint8_t* pcm, std::size_t bytes, const FrameSink& sink);

private:
    bool EncodeOneFrame(const FrameSink& sink);
    bool DrainPackets(const FrameSink& sink);

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int sampleRate_ = 0;
    std::vector<std::uint8_t> pending_;      // PCM bytes not yet handed to the encoder
    std::vector<std::uint8_t> adtsFrame_;    // header + raw frame, reused
};

}  // namespace vm
