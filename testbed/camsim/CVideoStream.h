#pragma once
// One video stream of a camera (0 main, 1 sub): while any connection subscribes it paints the
// picture, encodes it once and hands the stream data message to every subscriber. Without
// subscribers it sleeps, so idle cameras cost nothing.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace vm::camsim {

class CSimCamera;

class CVideoStream {
public:
    CVideoStream(CSimCamera& camera, int streamId);
    ~CVideoStream();
    CVideoStream(const CVideoStream&) = delete;
    CVideoStream& operator=(const CVideoStream&) = delete;

    // A subscriber arrived or the settings changed: wake up and start with a key frame.
    void Wake();

    // The 28-byte big-endian frame header of the stream data messages.
    static void WriteFrameHeader(std::uint8_t* header, std::uint32_t flags, std::uint32_t type, std::uint32_t size,
                                 std::uint32_t rate, std::uint32_t timestamp);

private:
    void Run();

    CSimCamera& camera_;
    const int streamId_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> keyRequested_{true};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::FILE* dump_ = nullptr;
    std::thread thread_;
};

}  // namespace vm::camsim
