#include "client/media/CWaveIn.h"

#include "client/media/CAudioDeviceThread.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <algorithm>

namespace vm {

CWaveIn::CWaveIn(DeviceCheck hasInputDevice)
    : hasInputDevice_(hasInputDevice ? std::move(hasInputDevice) : DeviceCheck(SystemHasInputDevice)) {
    block_.reserve(kCaptureBlockBytes);
    encoded_.reserve(kMaxEncodedBytes);
}

CWaveIn::~CWaveIn() { StopCapture(); }

void CWaveIn::SetCaptureRate(int samplesPerSecond) {
    if (IsCapturing()) return;
    captureRate_ = samplesPerSecond;
    formatPending_ = false;
    encoder_.Close();  // opened again at the new rate by the next capture
}

bool CWaveIn::StartCapture() {
    if (IsCapturing()) return true;
    // Each talk starts a fresh AAC stream: nothing of an earlier one is left in the encoder.
    block_.clear();
    if (!encoder_.Open(captureRate_)) return false;
    if (!hasInputDevice_()) return false;
    return input_.Start(captureRate_, [this](const std::uint8_t* pcm, std::size_t size) { OnCaptured(pcm, size); });
}

void CWaveIn::StopCapture() {
    input_.Stop();
    queue_.Clear();
}

void CWaveIn::OnCaptured(const std::uint8_t* pcm, std::size_t size) {
    while (size > 0) {
        const std::size_t take = std::min(size, kCaptureBlockBytes - block_.size());
        block_.insert(block_.end(), pcm, pcm + take);
        pcm += take;
        size -= take;
        if (block_.size() == kCaptureBlockBytes) {
            EncodeBlock(block_.data(), block_.size());
            block_.clear();
        }
    }
}

void CWaveIn::EncodeBlock(const std::uint8_t* block, std::size_t size) {
    encoded_.clear();
    if (!encoder_.IsOpen() && !encoder_.Open(captureRate_)) return;
    // Frames that would not fit into the block's output are dropped whole, never cut.
    encoder_.Encode(block, size, [this](const std::uint8_t* frame, std::size_t frameSize) {
        if (encoded_.size() + frameSize <= kMaxEncodedBytes) encoded_.insert(encoded_.end(), frame, frame + frameSize);
    });
    if (encoded_.empty()) return;  // the encoder delays its output
    MediaFrameHeader header;
    header.flags = 0;
    header.mediaType = MediaFrameHeader::kAudio;
    header.payloadSize = static_cast<std::uint32_t>(encoded_.size());
    header.rate = kFrameRateLabel;
    header.timestamp = 0;
    auto frame = MediaFrame::Copy(header, encoded_.data());
    queue_.Push(frame);  // a full queue leaves the frame here; it is dropped
}

bool CWaveIn::SystemHasInputDevice() {
    bool found = false;
    CAudioDeviceThread::Run([&found] { found = !QMediaDevices::audioInputs().isEmpty(); });
    return found;
}

}  // namespace vm
