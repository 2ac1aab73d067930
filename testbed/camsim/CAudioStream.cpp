/*
 * Generates the camera's audio on a thread that the constructor starts and the destructor stops.
 * Each pass synthesizes one encoder frame of samples, encodes it, and sends every encoded frame to
 * the camera's audio listeners. Each encoded frame is placed after a 28-byte frame header inside a
 * stream data message. Passes follow a steady-clock schedule so that output keeps real time. The
 * thread idles while the camera reports no audio subscribers.
 */
#include "testbed/camsim/CAudioStream.h"

#include "client/device/COrvaneProtocolAX.h"
#include "testbed/camsim/CAacEncoder.h"
#include "testbed/camsim/CSimCamera.h"
#include "testbed/camsim/CVideoStream.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vm::camsim {

namespace {
constexpr std::uint32_t kMediaAudio = 2;
}

CAudioStream::CAudioStream(CSimCamera& camera) : camera_(camera) {
    thread_ = std::thread([this] { Run(); });
}

CAudioStream::~CAudioStream() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void CAudioStream::Wake() { cv_.notify_all(); }

void CAudioStream::Run() {
    using Clock = std::chrono::steady_clock;
    CAacEncoder encoder;
    const int rate = camera_.Config().audioRate;
    std::vector<float> samples;
    std::vector<std::vector<std::uint8_t>> encoded;
    double phase = 0;
    std::uint64_t sampleIndex = 0;
    Clock::time_point next = Clock::now();

    while (!stop_) {
        if (!camera_.HasAudioSubscribers()) {
            std::unique_lock lock(mutex_);
            cv_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_.load(); });
            // Restarting the schedule from now stops the periods missed while idle from being sent
            // as a burst when a listener arrives.
            next = Clock::now();
            continue;
        }
        // The encoder is reopened whenever its rate differs from the configured one. A failed open
        // is logged and retried after a second.
        if (encoder.SampleRate() != rate && !encoder.Open(rate)) {
            std::fprintf(stderr, "camsim: %s\n", encoder.LastError().c_str());
            std::unique_lock lock(mutex_);
            cv_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_.load(); });
            continue;
        }
        const int count = encoder.FrameSamples();
        samples.resize(std::size_t(count));
        const bool alarm = camera_.Alarm();
        for (int i = 0; i < count; ++i, ++sampleIndex) {
            // For example, at 8000 Hz the first 1600 samples of each second are under 0.2 s, which
            // gives a 200 ms beep.
            const double t = double(sampleIndex % std::uint64_t(rate)) / rate;  // position within the second
            double frequency = 440, amplitude = t < 0.2 ? 0.25 : 0.0;          // a beep each second
            if (alarm) {
                // At 8000 Hz, rate / 4 is 2000 samples, so the siren switches between 700 and 1000
                // Hz every quarter second.
                frequency = (sampleIndex / std::uint64_t(rate / 4)) % 2 ? 1000 : 700;  // a siren
                amplitude = 0.4;
            }
            // The phase carries over between frames, so the tone has no jump at frame edges.
            // Wrapping keeps the phase small.
            phase += 2 * M_PI * frequency / rate;
            if (phase > 2 * M_PI) phase -= 2 * M_PI;
            samples[std::size_t(i)] = float(amplitude * std::sin(phase));
        }
        encoded.clear();
        encoder.Encode(samples.data(), encoded);
        for (const auto& frame : encoded) {
            std::string data(28 + frame.size(), '\0');
            CVideoStream::WriteFrameHeader(reinterpret_cast<std::uint8_t*>(data.data()), 0, kMediaAudio,
                                           std::uint32_t(frame.size()), std::uint32_t(rate), camera_.TimestampMs());
            std::copy(frame.begin(), frame.end(), data.begin() + 28);
            COrvaneProtocolAX message;
            message.SetType(MSG_STREAM_DATA);
            message.AddField("Ret", "1");
            message.AddField("Data", data);
            camera_.FanOutAudio(std::make_shared<const std::string>(message.Build()));
        }
        // This is one frame's playing time. For example, 1024 samples at 8000 Hz give 128,000 µs.
        const auto period = std::chrono::microseconds(1'000'000LL * count / rate);
        next += period;
        const auto now = Clock::now();
        // When the loop falls more than one period behind, it drops the backlog instead of
        // catching up in a rush.
        if (now > next + period) next = now;
        std::unique_lock lock(mutex_);
        cv_.wait_until(lock, next, [this] { return stop_.load(); });
    }
}

}  // namespace vm::camsim
