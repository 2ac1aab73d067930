/*
 * Captures from the default input as a QAudioSource on the device thread. Start builds the source
 * there and connects its readyRead signal to Drain, which empties the source's buffer into the
 * caller's sink. Start and Stop reach the device thread only through CAudioDeviceThread::Run, and
 * running_ is the one member the calling threads read directly.
 */
#include "client/media/CAudioInput.h"

#include "client/media/CAudioDeviceThread.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

namespace vm {

namespace {
// Upper bound of one read in Drain; a larger backlog is read in several passes.
constexpr std::size_t kReadChunkBytes = 4096;
}  // namespace

CAudioInput::~CAudioInput() { Stop(); }

bool CAudioInput::Start(int sampleRate, PcmSink sink) {
    // A second Start while running keeps the first sink and rate and reports success.
    if (IsRunning()) return true;
    bool started = false;
    // If Run does not run the work, started stays false, so running_ is cleared below and Start
    // fails.
    CAudioDeviceThread::Run([&] {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) return;
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        source_ = new QAudioSource(device, format);
        sourceOutput_ = source_->start();
        // A failed start deletes the source, so a failed Start leaves no Qt object behind on the
        // device thread.
        if (sourceOutput_ == nullptr || source_->error() != QAudio::NoError) {
            delete source_;
            source_ = nullptr;
            sourceOutput_ = nullptr;
            return;
        }
        sink_ = std::move(sink);
        // The source is the context object, so Drain runs on the device thread and the connection
        // goes away when Stop deletes the source.
        QObject::connect(sourceOutput_, &QIODevice::readyRead, source_, [this] { Drain(); });
        started = true;
    });
    running_.store(started, std::memory_order_release);
    return started;
}

void CAudioInput::Stop() {
    // The exchange lets only the first Stop, or the destructor, tear down; an input that never
    // started returns at once.
    if (!running_.exchange(false, std::memory_order_acq_rel)) return;
    CAudioDeviceThread::Run([this] {
        if (source_ != nullptr) source_->stop();
        delete source_;
        source_ = nullptr;
        sourceOutput_ = nullptr;
        sink_ = nullptr;
    });
}

void CAudioInput::Drain() {
    if (sourceOutput_ == nullptr || !sink_) return;
    chunk_.resize(kReadChunkBytes);
    // Reads until nothing is left: 10,000 buffered bytes come as 4096, 4096 and 1808, then a read
    // of zero ends the loop.
    for (;;) {
        const qint64 count = sourceOutput_->read(reinterpret_cast<char*>(chunk_.data()),
                                                 static_cast<qint64>(chunk_.size()));
        if (count <= 0) return;
        sink_(chunk_.data(), static_cast<std::size_t>(count));
    }
}

}  // namespace vm
