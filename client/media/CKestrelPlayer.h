#pragma once
// The live stream session of one video pane. Given a device record and the pane's window it
// connects to the camera over TCP (a direct "ssp://" or a dynamic-DNS "ddns://" address), logs in,
// asks for the stream, feeds the received frames to its decoder and renderer, audio player and
// recorder, sends the operator's commands and talk-back audio, keeps the connection alive with a
// heartbeat and reconnects after failures until Stop.
//
// Threads: Open starts the video, audio playback and talk sender threads, then (after the first
// connect and login) the receive/reconnect and heartbeat threads. Everything they touch lives in a
// shared session that each thread keeps alive while it runs, so a thread that overruns Stop's
// bound is left to finish on its own and never reaches freed memory. No thread is ever killed.
//
// The pane is told its connection state by WM_COMMAND, wParam 0x4000, lParam 1 (connected) or 0.
#include "client/account/DeviceInfo.h"
#include "client/media/CRenderTarget.h"
#include "client/media/CWaveIn.h"
#include "client/media/CWaveOut.h"
#include "client/media/PlayerSettings.h"
#include "client/platform/WindowTypes.h"

#include <QSize>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vm {

class COrvaneDecoder;
class COrvaneRecorder;

class CKestrelPlayer {
public:
    // The pane's notification: WM_COMMAND with this wParam, lParam = connected flag.
    static constexpr WPARAM kConnectionNotice = 0x4000;
    static constexpr int kThreadStopBoundMs = 1400;

    // The address list of the device `deviceId` as the worker's lists hold it now (the local list
    // when `local`, else the account list); nothing when the device is not listed.
    using DeviceLookup = std::function<std::optional<std::string>(bool local, const std::string& deviceId)>;
    // Milliseconds of a steady clock; only differences count.
    using Clock = std::function<std::uint64_t()>;
    // Called on the video thread for every picture handed to the pane: the frame's timestamp and
    // the time from the arrival of its stream data message to the hand-over.
    using PictureObserver = std::function<void(std::uint32_t timestamp, std::chrono::nanoseconds latency)>;

    // What the session depends on outside the camera; tests and tools give their own.
    struct Environment {
        PlayerSettings settings;
        Clock clockMs;                      // empty: CTickCount
        DeviceLookup lookup;                // empty: addresses are never looked up again
        CWaveOut::DeviceCheck hasAudioOutput;  // empty: ask the system
        CWaveIn::DeviceCheck hasAudioInput;    // empty: ask the system
    };
    // PlayerSettings::Load() and the system's clock and audio devices; no lookup.
    static Environment DefaultEnvironment();

    // Pane client coordinates, right and bottom exclusive.
    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const Rect&) const = default;
    };

    struct Counters {
        std::uint64_t videoReceived = 0;   // video frames taken from stream data
        std::uint64_t videoQueued = 0;     // ... that entered the video queue
        std::uint64_t videoDecoded = 0;    // frames the video thread decoded
        std::uint64_t pictures = 0;        // pictures decoded and handed to the pane
        std::uint64_t audioReceived = 0;   // audio frames taken from stream data
        std::uint64_t audioPlayed = 0;     // audio frames handed to the audio player
        std::uint64_t talkFramesSent = 0;  // talk-back frames sent to the camera
        std::uint64_t messagesRead = 0;    // messages read from the camera
        std::uint64_t failures = 0;        // the receive loop's failure count
    };

    CKestrelPlayer();
    explicit CKestrelPlayer(Environment environment);
    virtual ~CKestrelPlayer();
    CKestrelPlayer(const CKestrelPlayer&) = delete;
    CKestrelPlayer& operator=(const CKestrelPlayer&) = delete;

    // Starts the live stream; blocks for the connect and reply time-outs. 1 when the TCP login
    // succeeded (or a peer-to-peer link was set up), else 0 - the player then keeps reconnecting
    // until Stop. 0 without a decoder or a device record, and for a second Open.
    int Open(const DeviceInfo* device, WindowHandle pane);
    // Ends the live stream: every thread is woken and waited for at most 1,400 ms.
    void Stop();

    // Sends a numbered command (pan/tilt/zoom 1-16, 100 arming query, 101 arming, 103 + level * 256
    // quality, 3000/3001 talk-back). Nothing happens without a connection.
    void SendCommand(std::int32_t code);
    // Asks the camera to start or stop its audio ("Audio") or all of its stream ("All").
    void SetListening(bool start, bool audioOnly);
    void StartTalk();
    void StopTalk();
    // Centres the head on a picture point (command 14).
    void PtzToPoint(std::int32_t x, std::int32_t y);
    void ToggleRecording();
    // Asks the renderer to save the next picture; returns the ".jpg" path (empty: not possible).
    std::string TakeSnapshot();
    // Recomputes the video, close-icon and control rectangles from the pane's client rectangle.
    void UpdateLayout(const Rect& client);
    // 0 low, 1 middle, 2 high: which quality menu item to check.
    int QualityLevel() const;

    // Flags the pane and the control panels set.
    void SetListeningFlag(bool on);
    void SetPointerInPane(bool on);
    void SetIFrameOnly(bool on);
    void SetP2PAllowed(bool on);
    // The arming button inverts the armed flag and then sends command 101.
    void SetArmed(bool on);

    bool IsConnected() const;
    bool IsLoggedIn() const;
    bool IsListening() const;
    bool IsTalking() const;
    bool IsRecording() const;
    bool IsArmed() const;
    bool IsViaDdns() const;
    int StreamIdInUse() const;  // 1 sub-stream, 0 main stream
    Rect VideoRect() const;
    Rect CloseIconRect() const;
    Rect ControlRect() const;
    Counters GetCounters() const;

    // An off-screen pane for tools and tests: pictures of `paneSize` go to `sink` on the video
    // thread instead of to the pane window (which still gets the notifications). Set before Open.
    void SetOffscreenPane(CRenderTarget::PictureSink sink, QSize paneSize);
    void SetPictureObserver(PictureObserver observer);

    COrvaneDecoder& Decoder();
    COrvaneRecorder& Recorder();
    CWaveIn& WaveIn();
    CWaveOut& WaveOut();

    struct Session;  // the state the threads share; defined with the operations

private:
    std::shared_ptr<Session> session_;
};

}  // namespace vm
