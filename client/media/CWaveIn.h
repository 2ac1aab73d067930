#pragma once
// Talk-back capture: the microphone is recorded as mono 16-bit PCM (CAudioInput), cut into
// 2,048-byte capture blocks, each block encoded to AAC with ADTS headers (CAacEncoder), and the
// encoded bytes of one block queued as one audio MediaFrame (type 2, flags 0, rate 8,000,
// timestamp 0) for the live player's talk sender. A full queue drops the frame.
//
// The capture rate is 8,000 Hz unless StartTalk sets 16,000 Hz once (cameras whose id starts with
// "c"). The encoder always runs at the capture rate, so the ADTS headers state the true rate and
// the camera hears speech at the right speed; the frames stay labelled 8,000 as the cameras expect.
#include "client/media/CAacEncoder.h"
#include "client/media/CAudioInput.h"
#include "client/media/CQueueBuf.h"
#include "client/media/CWaveBase.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vm {

class CWaveIn : public CWaveBase {
public:
    // Answers whether the system has an audio input device; injectable for tests.
    using DeviceCheck = std::function<bool()>;

    static constexpr int kDefaultRate = 8000;
    static constexpr std::uint32_t kFrameRateLabel = 8000;
    static constexpr std::size_t kCaptureBlockBytes = 2048;  // 128 ms at 8 kHz
    static constexpr std::size_t kMaxEncodedBytes = 2048;    // per capture block

    explicit CWaveIn(DeviceCheck hasInputDevice = {});
    ~CWaveIn() override;

    // True until the capture format has been set (StartTalk sets it once).
    bool FormatPending() const { return formatPending_; }
    // Sets the capture rate (8,000 or 16,000) and marks the format set. Ignored while capturing.
    void SetCaptureRate(int samplesPerSecond);
    int CaptureRate() const { return captureRate_; }

    // Starts capturing from the default input; false when there is no input device or it does not
    // start (talk-back then sends nothing).
    bool StartCapture();
    // Stops capturing and empties the encoded-frame queue.
    void StopCapture();
    bool IsCapturing() const { return input_.IsRunning(); }

    // The encoded frames, drained by the talk sender thread with PopInto.
    CQueueBuf& Queue() { return queue_; }

    // The capture path (device thread while capturing): collects captured PCM into capture blocks
    // and encodes and queues each full block.
    void OnCaptured(const std::uint8_t* pcm, std::size_t size);

    // The default device check: the system lists at least one audio input.
    static bool SystemHasInputDevice();

private:
    void EncodeBlock(const std::uint8_t* block, std::size_t size);

    DeviceCheck hasInputDevice_;
    bool formatPending_ = true;
    int captureRate_ = kDefaultRate;
    CAacEncoder encoder_;
    std::vector<std::uint8_t> block_;    // captured PCM of the block being filled
    std::vector<std::uint8_t> encoded_;  // encoded bytes of one block
    CQueueBuf queue_;
    CAudioInput input_;
};

}  // namespace vm
