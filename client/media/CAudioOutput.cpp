/*
 * Plays interleaved 16-bit PCM from the default output. Queue, called from the player's threads,
 * pushes blocks into a bounded CPcmBuffer. A 20 ms QTimer on the device thread runs Feed, which
 * moves as many whole frames as the sink has room for. Open and Close build and delete the sink
 * and timer through CAudioDeviceThread::Run, and open_ is the flag the other threads read.
 */
#include "client/media/CAudioOutput.h"

#include "client/media/CAudioDeviceThread.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>

namespace vm {

namespace {
constexpr int kFeedPeriodMs = 20;
}  // namespace

CAudioOutput::~CAudioOutput() { Close(); }

bool CAudioOutput::Open(int sampleRate, int channels) {
    if (IsOpen()) return true;
    bool started = false;
    CAudioDeviceThread::Run([&] {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) return;
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::Int16);
        // Bytes per frame for all channels, e.g. 2 channels of 2 bytes give 4; Feed rounds the
        // sink's free space down to a multiple of it.
        frameBytes_ = static_cast<std::size_t>(format.bytesPerFrame());
        sink_ = new QAudioSink(device, format);
        sinkInput_ = sink_->start();
        if (sinkInput_ == nullptr || sink_->error() != QAudio::NoError) {
            delete sink_;
            sink_ = nullptr;
            sinkInput_ = nullptr;
            return;
        }
        feedTimer_ = new QTimer;
        // The timer is its own context object, so Feed runs on the device thread and stops once
        // Close deletes the timer.
        QObject::connect(feedTimer_, &QTimer::timeout, feedTimer_, [this] { Feed(); });
        feedTimer_->start(kFeedPeriodMs);
        started = true;
    });
    open_.store(started, std::memory_order_release);
    return started;
}

void CAudioOutput::Close() {
    if (!open_.exchange(false, std::memory_order_acq_rel)) return;
    CAudioDeviceThread::Run([this] {
        // The timer goes first so no Feed runs against a sink that is being stopped.
        delete feedTimer_;
        feedTimer_ = nullptr;
        if (sink_ != nullptr) sink_->stop();
        delete sink_;
        sink_ = nullptr;
        sinkInput_ = nullptr;
    });
    // Cleared after the device-thread work, so a later Open does not start with blocks queued
    // before Close.
    buffer_.Clear();
}

bool CAudioOutput::Queue(const std::uint8_t* pcm, std::size_t size) {
    if (!IsOpen()) return false;
    return buffer_.Push(pcm, size, kFullWait);
}

void CAudioOutput::Feed() {
    if (sink_ == nullptr || sinkInput_ == nullptr) return;
    // The sink takes whole sample frames only.
    auto room = static_cast<std::size_t>(std::max<qsizetype>(sink_->bytesFree(), 0));
    // With 4-byte frames, 1023 free bytes become 1020; less than one frame of room gives 0, and
    // nothing is written on this tick.
    room -= room % frameBytes_;
    if (room == 0) return;
    feedChunk_.resize(room);
    const std::size_t count = buffer_.Pop(feedChunk_.data(), room);
    if (count > 0) sinkInput_->write(reinterpret_cast<const char*>(feedChunk_.data()), static_cast<qint64>(count));
}

}  // namespace vm
