#pragma once
// One open audio output: a QAudioSink in push mode on the audio device thread, fed every 20 ms
// from a bounded PCM buffer that the player fills. Opening fails cleanly when the machine has no
// output device or the sink cannot start.
#include "client/media/CPcmBuffer.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

class QAudioSink;
class QIODevice;
class QTimer;

namespace vm {

class CAudioOutput {
public:
    // About 2.5 s of 16 kHz stereo, as much as the sixteen 10,240-byte wave buffers held.
    static constexpr std::size_t kBufferBytes = 16 * 10240;
    // How long Queue waits for room before it drops a block.
    static constexpr std::chrono::milliseconds kFullWait{20};

    CAudioOutput() = default;
    ~CAudioOutput();
    CAudioOutput(const CAudioOutput&) = delete;
    CAudioOutput& operator=(const CAudioOutput&) = delete;

    // Opens the default output for interleaved 16-bit PCM. False when there is no device thread,
    // no default device, or the sink does not start.
    bool Open(int sampleRate, int channels);
    void Close();
    bool IsOpen() const { return open_.load(std::memory_order_acquire); }

    // Queues one block of PCM; false when the output is closed or the block was dropped.
    bool Queue(const std::uint8_t* pcm, std::size_t size);

private:
    void Feed();  // device thread: moves buffered PCM into the sink as far as it has room

    CPcmBuffer buffer_{kBufferBytes};
    std::atomic<bool> open_{false};
    // Owned by the device thread: created, used and deleted there only.
    QAudioSink* sink_ = nullptr;
    QIODevice* sinkInput_ = nullptr;
    QTimer* feedTimer_ = nullptr;
    std::size_t frameBytes_ = 4;           // bytes of one sample for all channels
    std::vector<std::uint8_t> feedChunk_;  // reused by Feed
};

}  // namespace vm
