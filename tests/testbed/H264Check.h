#pragma once
// Test helper: decodes an H.264 elementary stream with libavcodec, treating every decoding error
// as fatal, and counts the pictures.
#include <string>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vm::test {

// Decodes an H.264 elementary stream unit by unit with libavcodec, errors being fatal.
class H264Check {
public:
    H264Check();
    ~H264Check();
    H264Check(const H264Check&) = delete;
    H264Check& operator=(const H264Check&) = delete;
    // False on the first decoding error.
    bool Decode(const std::string& unit);
    // Splits a whole elementary stream into access units and decodes them all, then flushes.
    bool DecodeStream(const std::string& stream);
    // Flushes the decoder; false on an error.
    bool Finish();
    int Pictures() const { return pictures_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    bool Drain();
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int pictures_ = 0, width_ = 0, height_ = 0;
};

}  // namespace vm::test
