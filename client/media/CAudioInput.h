#pragma once
// One running audio capture: a QAudioSource on the audio device thread delivering 16-bit mono PCM
// to a callback (called on the device thread). Starting fails cleanly when the machine has no
// input device or the source cannot start.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class QAudioSource;
class QIODevice;

namespace vm {

class CAudioInput {
public:
    using PcmSink = std::function<void(const std::uint8_t* pcm, std::size_t size)>;

    CAudioInput() = default;
    ~CAudioInput();
    CAudioInput(const CAudioInput&) = delete;
    CAudioInput& operator=(const CAudioInput&) = delete;

    // Starts capturing mono 16-bit PCM at `sampleRate` from the default input. False when there is
    // no device thread, no default device, or the source does not start.
    bool Start(int sampleRate, PcmSink sink);
    // Stops capturing; after it returns the sink is not called any more.
    void Stop();
    bool IsRunning() const { return running_.load(std::memory_order_acquire); }

private:
    void Drain();  // device thread: reads what the source captured and hands it on

    std::atomic<bool> running_{false};
    // Owned by the device thread.
    QAudioSource* source_ = nullptr;
    QIODevice* sourceOutput_ = nullptr;
    PcmSink sink_;
    std::vector<std::uint8_t> chunk_;
};

}  // namespace vm
