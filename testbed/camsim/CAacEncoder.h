#pragma once
// AAC-LC encoder of the simulated camera (FFmpeg's native "aac" encoder, mono). Each encoded
// frame comes out with its own 7-byte ADTS header, as cameras send it.
#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vm::camsim {

class CAacEncoder {
public:
    CAacEncoder() = default;
    ~CAacEncoder();
    CAacEncoder(const CAacEncoder&) = delete;
    CAacEncoder& operator=(const CAacEncoder&) = delete;

    bool Open(int sampleRate);
    void Close();
    const std::string& LastError() const { return error_; }
    int SampleRate() const { return sampleRate_; }
    // Samples per input frame (1024 for AAC-LC).
    int FrameSamples() const;

    // Encodes one frame of FrameSamples() mono samples in [-1, 1]; appends every finished
    // ADTS frame to `out` (the encoder starts with a delay of one frame).
    bool Encode(const float* samples, std::vector<std::vector<uint8_t>>& out);

    // The 7-byte ADTS header of an AAC-LC mono frame of `rawSize` bytes.
    static void WriteAdtsHeader(uint8_t* header, int sampleRate, int rawSize);

private:
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int sampleRate_ = 0;
    int64_t pts_ = 0;
    std::string error_;
};

}  // namespace vm::camsim
