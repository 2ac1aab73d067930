#pragma once
// H.264 encoder of the simulated camera: libx264 through libavcodec, tuned like a camera's
// hardware encoder (no B-frames, no lookahead, Annex-B with SPS/PPS in front of every key frame,
// one thread so that equal input gives equal bytes).
#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vm::camsim {

class CH264Encoder {
public:
    struct Settings {
        int width = 352;
        int height = 288;
        int fps = 15;
        int kbps = 120;
        int keyIntervalSeconds = 2;
    };

    CH264Encoder() = default;
    ~CH264Encoder();
    CH264Encoder(const CH264Encoder&) = delete;
    CH264Encoder& operator=(const CH264Encoder&) = delete;

    // Opens (or reopens with new settings). False with LastError() when the encoder is missing.
    bool Open(const Settings& settings);
    void Close();
    bool IsOpen() const { return ctx_ != nullptr; }
    const Settings& CurrentSettings() const { return settings_; }
    const std::string& LastError() const { return error_; }

    // The picture to fill before Encode: YUV 4:2:0 planes of the opened size.
    uint8_t* Plane(int index);
    int Stride(int index) const;

    // Encodes the filled picture. Returns the Annex-B access unit (empty when the encoder held
    // it back, which the zero-latency tuning never does) and whether it is a key frame.
    bool Encode(bool forceKey, std::vector<uint8_t>& out, bool& isKey);

private:
    Settings settings_;
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int64_t pts_ = 0;
    std::string error_;
};

}  // namespace vm::camsim
