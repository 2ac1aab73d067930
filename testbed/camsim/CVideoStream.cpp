/*
 * Runs one stream's worker thread that, while any connection subscribes, paints the camera's
 * scene, converts it into the encoder's YUV 4:2:0 planes, encodes it and wraps each encoded unit
 * behind a 28-byte header in a stream data message that CSimCamera::FanOutVideo hands out. The
 * constructor starts the thread; the destructor sets stop_ under the mutex, notifies and joins.
 * Wake sets keyRequested_, which the next encode consumes, and the encoder is reopened with a
 * forced key frame whenever the camera's effective size, rate or bitrate changes. Configured
 * faults damage or cut every Nth sent frame, and the raw units can also be appended to a dump
 * file.
 */
#include "testbed/camsim/CVideoStream.h"

#include "client/device/COrvaneProtocolAX.h"
#include "testbed/camsim/CH264Encoder.h"
#include "testbed/camsim/CScenePainter.h"
#include "testbed/camsim/CSimCamera.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace vm::camsim {

namespace {
// A stream data message may carry at most 327,678 bytes of body; keep a frame well inside it.
constexpr std::size_t kMaxFramePayload = 320'000;
// Written into the header's type word of every video frame.
constexpr std::uint32_t kMediaVideo = 1;

// Most significant byte first: 0x01020304 becomes the bytes 01 02 03 04.
void PutBigEndian(std::uint8_t* at, std::uint32_t value) {
    at[0] = std::uint8_t(value >> 24);
    at[1] = std::uint8_t(value >> 16);
    at[2] = std::uint8_t(value >> 8);
    at[3] = std::uint8_t(value);
}
}  // namespace

// Five 4-byte words at offsets 0, 4, 8, 12 and 16, then eight zero bytes up to 28; the caller must
// provide at least 28 writable bytes.
void CVideoStream::WriteFrameHeader(std::uint8_t* h, std::uint32_t flags, std::uint32_t type, std::uint32_t size,
                                    std::uint32_t rate, std::uint32_t timestamp) {
    PutBigEndian(h, flags);
    PutBigEndian(h + 4, type);
    PutBigEndian(h + 8, size);
    PutBigEndian(h + 12, rate);
    PutBigEndian(h + 16, timestamp);
    for (int i = 20; i < 28; ++i) h[i] = 0;
}

CVideoStream::CVideoStream(CSimCamera& camera, int streamId) : camera_(camera), streamId_(streamId) {
    // thread_ is the last declared member, so every other member is initialised before Run starts
    // using them.
    thread_ = std::thread([this] { Run(); });
}

CVideoStream::~CVideoStream() {
    {
        // Setting stop_ under mutex_ keeps the notify from falling between Run's predicate check
        // and its sleep, which would leave it waiting out the full timeout.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    // Joined before dump_ is closed, because Run is the only writer of that file.
    thread_.join();
    if (dump_) std::fclose(dump_);
}

void CVideoStream::Wake() {
    // The flag is read and cleared by the next Encode call, so the next frame encoded becomes a
    // key frame.
    keyRequested_ = true;
    cv_.notify_all();
}

void CVideoStream::Run() {
    using Clock = std::chrono::steady_clock;
    CH264Encoder encoder;
    std::unique_ptr<CScenePainter> painter;
    // The encoder is not open yet, so the first pass always opens it and replaces these zeros.
    StreamConfig active{0, 0, 0, 0};
    // Frame number handed to SceneFor; it advances on every painted frame, even when that frame is
    // not sent.
    std::uint64_t counter = 0;
    // Counts only frames that were handed out, so the fault periods below count sent frames.
    std::uint64_t sentFrames = 0;
    std::vector<std::uint8_t> unit;
    Clock::time_point next = Clock::now();
    const FaultConfig& faults = camera_.Config().faults;

    while (!stop_) {
        // Idle: sleep in 200 ms steps and reset the schedule, so the first frames after a
        // subscriber arrives are not sent in a burst to catch up.
        if (!camera_.HasVideoSubscribers(streamId_)) {
            std::unique_lock lock(mutex_);
            cv_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_.load(); });
            next = Clock::now();
            continue;
        }
        const StreamConfig want = camera_.EffectiveStream(streamId_);
        if (!encoder.IsOpen() || want.width != active.width || want.height != active.height || want.fps != active.fps ||
            want.kbps != active.kbps) {
            // On failure the error is logged and the open is retried after a second, or sooner
            // when stopping.
            if (!encoder.Open({want.width, want.height, want.fps, want.kbps, 2})) {
                std::fprintf(stderr, "camsim: %s\n", encoder.LastError().c_str());
                std::unique_lock lock(mutex_);
                cv_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_.load(); });
                continue;
            }
            // Compared with the sizes rounded down to even, e.g. 1281 becomes 1280, so a change of
            // rate or bitrate alone keeps the painter.
            if (!painter || painter->Width() != (want.width & ~1) || painter->Height() != (want.height & ~1))
                painter = std::make_unique<CScenePainter>(want.width, want.height);
            active = want;
            // A freshly opened encoder starts with a key frame.
            keyRequested_ = true;
        }

        painter->Paint(camera_.SceneFor(streamId_, counter++));
        painter->ToYuv420(encoder.Plane(0), encoder.Stride(0), encoder.Plane(1), encoder.Stride(1), encoder.Plane(2),
                          encoder.Stride(2));
        bool key = false;
        // exchange(false) reads and clears the request in one step, so a Wake arriving after it
        // stays set for the next frame. Empty units and units over kMaxFramePayload are not sent.
        if (encoder.Encode(keyRequested_.exchange(false), unit, key) && !unit.empty() && unit.size() <= kMaxFramePayload) {
            // Bit 0 marks a key frame, bit 8 (0x100) an active alarm.
            const std::uint32_t flags = (key ? 1u : 0u) | (camera_.Alarm() ? 0x100u : 0u);
            std::string data(28 + unit.size(), '\0');
            WriteFrameHeader(reinterpret_cast<std::uint8_t*>(data.data()), flags, kMediaVideo, std::uint32_t(unit.size()),
                             std::uint32_t(active.fps), camera_.TimestampMs());
            std::copy(unit.begin(), unit.end(), data.begin() + 28);
            ++sentFrames;
            if (faults.corruptEvery > 0 && sentFrames % std::uint64_t(faults.corruptEvery) == 0) {
                // XORs up to 24 bytes with 0x5A, starting a third of the way into the unit: for a
                // 3000-byte unit, data bytes 1028 to 1051.
                for (std::size_t i = 28 + unit.size() / 3, end = std::min(data.size(), i + 24); i < end; ++i) data[i] ^= 0x5A;
            }
            if (faults.truncateEvery > 0 && sentFrames % std::uint64_t(faults.truncateEvery) == 0)
                data.resize(28 + unit.size() / 2);
            COrvaneProtocolAX message;
            message.SetType(MSG_STREAM_DATA);
            message.AddField("Ret", "1");
            message.AddField("Data", data);
            // One shared immutable message for every subscriber, so the bytes are built once per
            // frame.
            camera_.FanOutVideo(streamId_, std::make_shared<const std::string>(message.Build()), key);
            if (!camera_.Run().dumpH264Dir.empty()) {
                // The file is opened on the first sent frame and named after the serial and the
                // stream.
                if (!dump_) {
                    const std::string path = camera_.Run().dumpH264Dir + "/" + camera_.Serial() + (streamId_ == 0 ? "-main.h264" : "-sub.h264");
                    dump_ = std::fopen(path.c_str(), "wb");
                }
                if (dump_) {
                    // The dump gets the bare encoded unit: no header and none of the injected
                    // damage.
                    std::fwrite(unit.data(), 1, unit.size(), dump_);
                    std::fflush(dump_);
                }
            }
        } else if (unit.size() > kMaxFramePayload) {
            std::fprintf(stderr, "camsim: dropped a %zu-byte frame that does not fit a message\n", unit.size());
        }

        // Keep the rate; a camera that fell behind starts a fresh schedule instead of bursting.
        const auto period = std::chrono::microseconds(1'000'000 / std::max(1, active.fps));
        next += period;
        const auto now = Clock::now();
        // More than one period behind: the schedule restarts from now instead of sending the
        // missed frames back to back.
        if (now > next + period) next = now;
        std::unique_lock lock(mutex_);
        // Sleeps until the next frame is due, returning early only when stop_ is set.
        cv_.wait_until(lock, next, [this] { return stop_.load(); });
    }
}

}  // namespace vm::camsim
