/*
 * Plays camera audio: Play passes each payload through DecodeBlock, which decodes into the reused
 * pcm_ buffer and amplifies every sample, then queues the bytes to output_ only while closed_ is
 * false. SetRate has to come before OpenOutput because the device opens at sampleRate_, which is
 * why ConfigureFor calls them in that order.
 */
#include "client/media/CWaveOut.h"

#include "client/media/CAudioDeviceThread.h"

#include <QDebug>
#include <QAudioDevice>
#include <QMediaDevices>

#include <algorithm>

namespace vm {

CWaveOut::CWaveOut(DeviceCheck hasOutputDevice)
    : hasOutputDevice_(hasOutputDevice ? std::move(hasOutputDevice) : DeviceCheck(SystemHasOutputDevice)) {}

CWaveOut::~CWaveOut() {
    // Set before the device is closed so that Play, which checks this flag before queueing, stops
    // queueing.
    closed_.store(true, std::memory_order_release);
    output_.Close();
}

void CWaveOut::SetRate(int samplesPerSecond) {
    sampleRate_ = samplesPerSecond;
    blockAlign_ = kChannels * kBitsPerSample / 8;
    bytesPerSecond_ = sampleRate_ * blockAlign_;
}

bool CWaveOut::OpenOutput() {
    // A device that is already open is kept as it is, at the rate it was opened with.
    if (output_.IsOpen()) {
        closed_.store(false, std::memory_order_release);
        return true;
    }
    const bool opened = hasOutputDevice_() && output_.Open(sampleRate_, kChannels);
    if (!opened) qInfo("audio: no usable audio output device, camera audio stays silent");
    closed_.store(!opened, std::memory_order_release);
    return opened;
}

void CWaveOut::Play(const std::uint8_t* payload, std::size_t length) {
    const auto& pcm = DecodeBlock(payload, length);
    if (pcm.empty() || IsClosed()) return;
    // A block that finds no room within the short wait is dropped (never blocks the caller long).
    output_.Queue(reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size() * sizeof(std::int16_t));
}

void CWaveOut::ConfigureFor(std::uint32_t frameRate) {
    SetRate(OutputRateFor(frameRate));
    OpenOutput();
    needsConfiguration_ = false;
}

int CWaveOut::OutputRateFor(std::uint32_t frameRate) {
    // The rate comes from the camera; anything above the highest AAC rate is taken as that rate.
    constexpr std::uint32_t kHighestAacRate = 96000;
    // For example 8,000 gives 16,000, 22,050 gives 44,100, and 200,000 is capped to 96,000, giving
    // 192,000.
    return frameRate <= 8000 ? 16000 : static_cast<int>(std::min(frameRate, kHighestAacRate)) * 2;
}

const std::vector<std::int16_t>& CWaveOut::DecodeBlock(const std::uint8_t* payload, std::size_t length) {
    if (decoder_.Decode(payload, length, pcm_)) {
        std::transform(pcm_.begin(), pcm_.end(), pcm_.begin(), Amplify);
    }
    return pcm_;
}

std::int16_t CWaveOut::Amplify(std::int16_t sample) {
    // Computed in int so the product cannot wrap: 20,000 times 3 is 60,000, which clamps to
    // 32,767.
    const int amplified = std::clamp(int{sample} * kGain, -32768, 32767);
    return static_cast<std::int16_t>(amplified);
}

bool CWaveOut::SystemHasOutputDevice() {
    bool found = false;
    CAudioDeviceThread::Run([&found] { found = !QMediaDevices::audioOutputs().isEmpty(); });
    return found;
}

}  // namespace vm
