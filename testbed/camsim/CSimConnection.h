#pragma once
// One client connection to a simulated camera: reads device messages, answers login and
// heartbeats, keeps the client's stream subscription, and writes replies and stream data through
// its own send queue so that a slow client never holds up the camera's encoders.
#include "client/device/COrvaneProtocolAX.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vm::camsim {

class CSimCamera;

class CSimConnection {
public:
    CSimConnection(CSimCamera& camera, int socket);
    ~CSimConnection();
    CSimConnection(const CSimConnection&) = delete;
    CSimConnection& operator=(const CSimConnection&) = delete;

    void Start();
    // Shuts the socket down so both threads end; Join waits for them.
    void Close();
    void Join();
    bool Finished() const { return finished_.load(); }

    bool LoggedIn() const { return loggedIn_.load(); }
    bool WantsVideo(int streamId) const { return loggedIn_ && videoOn_ && streamId_ == streamId; }
    bool WantsAudio() const { return loggedIn_ && audioOn_; }
    int StreamId() const { return streamId_.load(); }

    // Queues a stream data message of video stream `streamId` (-1: audio) unless the client no
    // longer wants it; video beyond the queue bound is dropped until a key frame.
    void PushStream(std::shared_ptr<const std::string> message, int streamId, bool key);

    // Sends a reply of `type`: "Ret" (the camera's reply value), "Command_Param" when `code` is
    // not 0, then `fields`. Honours the delay, oversize and mute faults.
    using Fields = std::vector<std::pair<std::string, std::string>>;
    void Reply(std::uint16_t type, int code, const Fields& fields, bool success = true);

private:
    void ReadLoop();
    void WriteLoop();
    bool ReadMessage(COrvaneProtocolAX& message);
    void Handle(const COrvaneProtocolAX& message);
    void HandleLogin(const COrvaneProtocolAX& message);
    void HandleStreamControl(const COrvaneProtocolAX& message);
    void Enqueue(std::shared_ptr<const std::string> bytes);

    CSimCamera& camera_;
    int socket_;
    std::thread reader_;
    std::thread writer_;
    std::atomic<bool> closing_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> loggedIn_{false};
    std::atomic<bool> videoOn_{false};
    std::atomic<bool> audioOn_{false};
    std::atomic<int> streamId_{1};
    int received_ = 0;

    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    std::size_t queuedBytes_ = 0;
    bool waitForKey_ = false;
};

}  // namespace vm::camsim
