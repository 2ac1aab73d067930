#pragma once
// Camera audio playback: AAC payloads are decoded (CAacDecoder), amplified three times with
// saturation and queued to the audio output device (CAudioOutput).
//
// The output format is 16-bit PCM with 2 channels; its sample rate is set before the output is
// opened. The live player's audio thread configures the object with the first frame it plays:
// twice the frame's rate (16,000 Hz for 8,000 Hz and below), because the decoder doubles the rate
// of low-rate streams.
//
// Without an output device the output stays closed and Play decodes but plays nothing. A full
// device buffer makes Play wait at most 20 ms and then drop the block.
#include "client/media/CAacDecoder.h"
#include "client/media/CAudioOutput.h"
#include "client/media/CWaveBase.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vm {

class CWaveOut : public CWaveBase {
public:
    // Answers whether the system has an audio output device; injectable for tests.
    using DeviceCheck = std::function<bool()>;

    static constexpr int kGain = 3;
    static constexpr int kChannels = 2;
    static constexpr int kBitsPerSample = 16;
    static constexpr int kInitialRate = 16000;

    explicit CWaveOut(DeviceCheck hasOutputDevice = {});
    ~CWaveOut() override;

    // Sets the output sample rate (before OpenOutput) and recomputes block align and bytes/s.
    void SetRate(int samplesPerSecond);
    // Opens the output device; true when it is open. Fails, leaving the output closed, when the
    // system has no output device or the device does not start.
    bool OpenOutput();
    // Decodes one AAC payload and queues its PCM for playback.
    void Play(const std::uint8_t* payload, std::size_t length);

    // The audio thread's one-time configuration from the first frame to play.
    bool NeedsConfiguration() const { return needsConfiguration_; }
    void ConfigureFor(std::uint32_t frameRate);
    static int OutputRateFor(std::uint32_t frameRate);

    // The device-free part of Play: decoded, amplified samples of one payload (empty when the
    // payload only initialised the decoder or did not decode). Valid until the next call.
    const std::vector<std::int16_t>& DecodeBlock(const std::uint8_t* payload, std::size_t length);
    static std::int16_t Amplify(std::int16_t sample);

    bool IsClosed() const { return closed_.load(std::memory_order_acquire); }
    int SampleRate() const { return sampleRate_; }
    int BlockAlign() const { return blockAlign_; }
    int BytesPerSecond() const { return bytesPerSecond_; }
    const CAacDecoder& Decoder() const { return decoder_; }

    // The default device check: the system lists at least one audio output.
    static bool SystemHasOutputDevice();

private:
    DeviceCheck hasOutputDevice_;
    int sampleRate_ = kInitialRate;
    int blockAlign_ = kChannels * kBitsPerSample / 8;
    int bytesPerSecond_ = kInitialRate * kChannels * kBitsPerSample / 8;
    bool needsConfiguration_ = true;
    std::atomic<bool> closed_{true};
    CAacDecoder decoder_;
    std::vector<std::int16_t> pcm_;  // decode output, reused
    CAudioOutput output_;
};

}  // namespace vm
