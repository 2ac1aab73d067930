#pragma once
// One simulated camera: its TCP listener and connections, its settings (the 1088-byte main block
// and the 292-byte mobile block), its head, picture and alarm state, its memory card, and the
// encoders that feed every subscribed connection. Thread-safe: connections, encoders, discovery
// and the control commands call into it from their own threads.
#include "client/device/COrvaneProtocolAX.h"
#include "client/device/DeviceParamBlock.h"
#include "client/device/MobileNetBlock.h"
#include "testbed/camsim/CameraConfig.h"
#include "testbed/camsim/CScenePainter.h"
#include "testbed/camsim/CSimCard.h"
#include "testbed/camsim/RunSettings.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vm::camsim {

class CSimConnection;
class CVideoStream;
class CAudioStream;

class CSimCamera {
public:
    CSimCamera(const CameraConfig& config, const RunSettings& run);
    ~CSimCamera();
    CSimCamera(const CSimCamera&) = delete;
    CSimCamera& operator=(const CSimCamera&) = delete;

    // Opens the listener (on the configured port, or a free one the first time) and starts the
    // camera's threads. A camera with the "refuse" fault keeps its port but does not listen.
    bool Start(std::string& error);
    // Closes the listener and every connection; Start opens them again on the same port.
    void Stop();
    bool Running() const { return running_.load(); }
    // Reboot (settings kept) or factory reset (settings from the configuration): the camera
    // goes away and comes back after the restart delay.
    void ScheduleRestart(bool factoryReset);

    const CameraConfig& Config() const { return config_; }
    std::uint16_t Port() const { return port_; }
    std::string Serial() const { return config_.serial; }
    std::string Name() const;
    std::string User() const;
    std::string Password() const;

    void SetAlarm(bool on) { alarm_ = on; }
    bool Alarm() const { return alarm_.load(); }
    void SetTimestampsPaused(bool paused);
    bool DiscoveryEnabled() const { return config_.discovery; }

    // ---- used by connections ----
    bool CheckLogin(std::string_view user, std::string_view password) const;
    void HandleCommand(const COrvaneProtocolAX& message, CSimConnection& connection);
    void SubscriptionChanged();
    void AppendTalkAudio(std::string_view aac);

    // ---- used by the encoders ----
    bool HasVideoSubscribers(int streamId) const;
    bool HasAudioSubscribers() const;
    void FanOutVideo(int streamId, const std::shared_ptr<const std::string>& message, bool key);
    void FanOutAudio(const std::shared_ptr<const std::string>& message);
    CScenePainter::Scene SceneFor(int streamId, std::uint64_t frameCounter) const;
    // Frame rate and bit rate the stream runs at now: its settings, then its quality choice.
    StreamConfig EffectiveStream(int streamId) const;
    std::uint32_t TimestampMs() const;
    const RunSettings& Run() const { return run_; }

    // ---- used by discovery ----
    DeviceParamBlock MainReport() const;          // code 87
    DeviceParamBlock MobileReport() const;        // code 88, mobile fields at offset 352
    // A set block from the local network; ignored unless addressed to this camera's serial and
    // carrying its current password.
    void ApplyBroadcastBlock(const DeviceParamBlock& block);

private:
    void ResetSettings();
    void ApplyMainBlock(const DeviceParamBlock& block);
    DeviceParamBlock SessionBlock() const;
    void AcceptLoop();
    void TickLoop();
    void ReapConnections(bool all);
    bool OpenListener(std::string& error);

    void HandleHead(int code, const COrvaneProtocolAX& message, CSimConnection& connection);
    void HandleCard(const COrvaneProtocolAX& message, CSimConnection& connection);
    void SendFile(const std::string& name, long long start, long long length, CSimConnection& connection);

    const CameraConfig config_;
    const RunSettings& run_;
    std::uint16_t port_;
    CSimCard card_;

    mutable std::mutex stateMutex_;
    DeviceParamBlock block_{};
    MobileNetBlock mobile_{};
    int pan_ = 0, tilt_ = 0, zoom_ = 0;
    int scan_ = 0;  // bit 0 horizontal, bit 1 vertical
    int scanDirection_ = 1;
    std::string quality_[2];
    std::string rfidInfo_;
    long long clockOffsetSeconds_ = 0;

    std::atomic<bool> alarm_{false};
    std::atomic<bool> timestampsPaused_{false};
    std::atomic<std::uint32_t> frozenTimestamp_{0};
    const std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();

    std::atomic<bool> running_{false};
    std::atomic<bool> stopAccept_{false};
    int listener_ = -1;
    std::thread acceptThread_;
    mutable std::mutex connectionsMutex_;
    std::vector<std::shared_ptr<CSimConnection>> connections_;

    std::unique_ptr<CVideoStream> video_[2];
    std::unique_ptr<CAudioStream> audio_;

    int initialRateIndex_[2] = {0, 0};
    std::atomic<bool> shutdown_{false};
    std::atomic<bool> restarting_{false};
    std::mutex tickMutex_;
    std::condition_variable tickCv_;
    std::thread tickThread_;
    std::mutex restartMutex_;
    std::thread restartThread_;
    std::mutex talkMutex_;
    std::FILE* talkFile_ = nullptr;
    std::mutex lifecycleMutex_;
};

}  // namespace vm::camsim
