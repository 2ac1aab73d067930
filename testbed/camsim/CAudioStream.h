#pragma once
// The camera's audio: a synthetic tone (a short beep each second, a siren while the alarm is on)
// encoded to AAC with ADTS headers in real time while any connection listens.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vm::camsim {

class CSimCamera;

class CAudioStream {
public:
    explicit CAudioStream(CSimCamera& camera);
    ~CAudioStream();
    CAudioStream(const CAudioStream&) = delete;
    CAudioStream& operator=(const CAudioStream&) = delete;

    void Wake();

private:
    void Run();

    CSimCamera& camera_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::thread thread_;
};

}  // namespace vm::camsim
