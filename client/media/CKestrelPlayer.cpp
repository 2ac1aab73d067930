/*
 * Runs one live camera connection for a pane. CKestrelPlayer is a thin handle that forwards to a
 * shared Session, which owns the socket, decoder, recorder, audio in and out, and five worker
 * threads. Open copies the device record, attaches the render target, starts the video, audio and
 * talk threads, logs in over TCP, and only then starts the receive and heartbeat threads. Stop
 * sets the stop flag under lifecycleMutex, wakes every wait, shuts the socket down and waits a
 * bounded time for the threads. Received stream messages are split into frames that go to the
 * recorder and to the video and audio queues; their own threads drain these into the decoder and
 * audio output, while the talk thread sends captured audio back. The threads share state through
 * atomics and small mutexes, each keeps the session alive while it runs, and the peer-to-peer
 * hooks report no link, so every path falls back to TCP.
 */
#include "client/media/CKestrelPlayer.h"

#include "client/device/COrvaneProtocolAX.h"
#include "client/device/CSocketSender.h"
#include "client/device/SocketHelpers.h"
#include "client/media/COrvaneDecoder.h"
#include "client/media/COrvaneRecorder.h"
#include "client/media/CPlayerAddress.h"
#include "client/media/CPlayerMessages.h"
#include "client/media/CQueueBuf.h"
#include "client/platform/CAutoEvent.h"
#include "client/platform/CCodePage.h"
#include "client/platform/CTickCount.h"
#include "client/platform/CWindowRegistry.h"
#include "client/platform/CWorkerThread.h"

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

namespace vm {
namespace {

using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

// Bound on one socket send; Send counts only a positive result as success.
constexpr int kSendTimeoutMs = 1000;
constexpr int kConnectTimeoutMs = 2000;
// This header wait is also how long ConnectAndLogin waits for the login reply.
constexpr int kHeaderTimeoutMs = 6000;
constexpr int kBodyTimeoutMs = 10000;
// Also sizes receiveBuffer, together with the header and one terminating byte; a longer body is
// read past by SkipBody in pieces of this size.
constexpr std::uint32_t kMaxBody = 327678;  // 0x4FFFE: longer bodies are not taken
constexpr int kReconnectPauseMs = 1000;
constexpr int kHeartbeatPeriodMs = 10000;
constexpr int kStopSettleMs = 300;
constexpr int kTalkRestartPauseMs = 1000;
// 3,110,400 bytes, the size given to the reused video work frame.
constexpr std::size_t kVideoWorkBytes = 1920 * 1080 * 3 / 2;
constexpr std::size_t kAudioWorkBytes = 65536;
// Used when a frame header carries rate 0, both during dispatch and when pacing video.
constexpr std::uint32_t kDefaultVideoRate = 5;
// Audio rates below this are raised before queueing: an audio header with rate 0 first gets 5,
// then 8000.
constexpr std::uint32_t kLowestAudioRate = 8000;
// At most this many latency marks are kept; the oldest is dropped first.
constexpr std::size_t kLatencyMarks = 64;
// An idle video or audio thread sleeps until a frame is appended (or Stop); this bound only
// guards against a missed signal. The talk sender polls its capture queue.
constexpr int kIdleWaitMs = 50;
constexpr int kTalkPollMs = 20;

// Results of ConnectAndLogin; Open reports success only for kLoggedIn or a started link.
enum ConnectResult { kLoggedIn = 1, kCannotConnect = 0, kNoReply = 2, kNoDevice = 4 };
// Indexes into threads; kThreadCount sizes the array.
enum ThreadIndex { kReceive, kHeartbeat, kVideo, kAudio, kTalk, kThreadCount };

}  // namespace

// The player and every running worker thread share ownership, so a thread that overruns Stop still
// works on live members.
struct CKestrelPlayer::Session : std::enable_shared_from_this<Session> {
    explicit Session(Environment env);

    // ---- operations (the player forwards to these) ----
    int Open(const DeviceInfo* device, WindowHandle pane);
    void Stop();
    void SendCommand(std::int32_t code);
    void SetListening(bool start, bool audioOnly);
    void StartTalk();
    void StopTalk();
    void ToggleRecording();
    std::string TakeSnapshot();
    int QualityLevel() const;

    // ---- connection ----
    int ConnectAndLogin();
    bool ConnectTo(const std::string& host, std::uint16_t port);
    bool ReadOneMessage();
    bool SkipBody(std::uint32_t length);
    void HandleMessage(const COrvaneProtocolAX& message);
    bool Send(const std::string& message) { return socket.Send(message, kSendTimeoutMs) > 0; }
    void SendStreamControl(const char* command, const char* type);
    void StartStream();
    void StopStream();
    void ResendQuality();
    void NotifyPane();

    // ---- frames ----
    void DispatchFrames(const std::uint8_t* data, std::size_t size);
    void EnqueueVideo(const MediaFrameHeader& header, const std::uint8_t* payload);
    void EnqueueAudio(const MediaFrameHeader& header, const std::uint8_t* payload);
    void TestQualityTimer();
    void ReportLatency(std::uint32_t timestamp);

    // ---- threads ----
    bool StartThread(ThreadIndex index, void (Session::*body)());
    void ReceiveLoop();
    void HeartbeatLoop();
    void VideoLoop();
    bool VideoStep();
    void AudioLoop();
    void TalkLoop();
    void SendTalkFrame();
    // Waits on `event` up to `ms`; true when the session is stopping.
    bool Pause(CAutoEvent& event, int ms);
    bool Stopping() const { return stop.load(); }

    // ---- peer-to-peer link: the link library plugs in here ----
    bool StartLink(const std::string& uid);
    void StopLink();
    bool SendIoctl(std::int32_t code);
    void SendAudioIoctl(bool start);

    std::shared_ptr<const DeviceInfo> Device() const;
    // The device's name (UTF-8) and id, for captions and file names.
    std::pair<std::string, std::string> Names() const;
    std::uint64_t NowMs() const { return env.clockMs(); }

    Environment env;

    // Peer-to-peer link and its flags.
    struct P2PLink {
        std::int32_t iotcSession = -1;
        std::int32_t avChannel = -1;
        std::string uid;
    } link;
    // Uid of the link in use; Stop clears it only once every thread has ended.
    std::string linkUid;
    std::atomic<std::int32_t> streamingAvChannel{-1};
    std::atomic<bool> p2pAllowed{true};
    std::atomic<int> p2pState{0};
    // True while no link runs; Stop calls StopLink only when it is false.
    std::atomic<bool> p2pStop{true};
    std::atomic<bool> p2pStreaming{false};
    std::atomic<int> p2pQuality{0};

    std::array<CWorkerThread, kThreadCount> threads;
    // Orders thread starts against Stop's setting of the stop flag, so no thread starts after
    // Stop.
    std::mutex lifecycleMutex;  // thread starts against Stop
    // Set by the first Open that finds a device; later Opens return 0.
    bool opened = false;

    COrvaneRecorder recorder;
    COrvaneDecoder decoder;
    CWaveOut waveOut;
    CWaveIn waveIn;

    mutable std::mutex deviceMutex;
    std::shared_ptr<const DeviceInfo> device;
    std::string nameUtf8;      // guarded by deviceMutex
    std::string deviceIdText;  // guarded by deviceMutex

    CQueueBuf videoQueue;
    CQueueBuf audioQueue;

    std::atomic<bool> loggedIn{false};
    std::atomic<bool> listening{false};
    std::atomic<bool> talking{false};
    std::atomic<bool> recording{false};
    std::atomic<bool> pointerInPane{false};
    mutable std::mutex layoutMutex;
    // Written by UpdateLayout; the overlay status callback reads closeIconRect under layoutMutex.
    Rect videoRect, closeIconRect, controlRect;

    std::atomic<int> streamSelection{0};  // 2: a local device
    // Whether the current connection went through the dynamic-DNS host; it decides which replies
    // HandleMessage accepts and which stream id SendStreamControl asks for.
    std::atomic<bool> viaDdns{true};

    MediaWorkFrame videoFrame{kVideoWorkBytes};
    MediaWorkFrame audioFrame{kAudioWorkBytes};
    MediaWorkFrame talkFrame{kAudioWorkBytes};

    // Set when a receive thread starts and when the video queue overflows; cleared by the first
    // key frame that gets queued.
    std::atomic<bool> waitForKeyFrame{true};
    // firstTimestamp and previousTimestamp are read and written by the video thread only.
    bool firstTimestamp = true;
    std::atomic<bool> iFrameOnly{false};
    std::uint32_t previousTimestamp = 0;
    // Until a key frame has been decoded, VideoStep drops delta frames; Stop clears it.
    std::atomic<bool> decodingStarted{false};

    // Failed reads and closed-socket passes. The receive loop resets it only when it starts, so
    // after the first failure every missed read pauses and reconnects; GetCounters reports it.
    std::atomic<std::uint64_t> failures{0};
    // Last quality command sent, where 0 means none; it is resent after every stream start or
    // stop.
    std::atomic<std::int32_t> lastQuality{0};

    CAutoEvent heartbeatStop, receiveStop, videoStop, talkStop;
    // Set for every frame appended to the video or audio queue, and by Stop.
    CAutoEvent videoWake, audioWake;
    // Serializes DispatchFrames, keeping frame order in the queues and whole writes in the
    // recorder.
    std::mutex dispatchMutex;

    std::atomic<bool> stop{false};
    WindowHandle pane = 0;
    CSocketSender socket;
    CPlayerAddress address;
    std::unique_ptr<std::uint8_t[]> receiveBuffer;  // one message: header, body, terminator
    std::atomic<bool> connected{false};
    // Starts at 1; QualityLevel maps frame rates differently when stream 1 is in use.
    std::atomic<int> streamIdInUse{1};
    std::atomic<std::uint32_t> lastVideoRate{0};
    std::atomic<bool> armed{false};
    // Clock reading in ms when a level-1 quality was requested in the lite version; 0 means no
    // timer is running.
    std::atomic<std::uint64_t> qualityTimerStart{0};
    std::atomic<std::int32_t> pointX{0}, pointY{0};

    CRenderTarget::PictureSink offscreenSink;
    QSize offscreenSize;
    PictureObserver pictureObserver;
    std::mutex latencyMutex;
    // Pairs of timestamp and queue time for queued video frames, oldest first, matched by
    // ReportLatency.
    std::deque<std::pair<std::uint32_t, Steady::time_point>> latencyMarks;

    struct AtomicCounters {
        std::atomic<std::uint64_t> videoReceived{0}, videoQueued{0}, videoDecoded{0}, pictures{0},
            audioReceived{0}, audioPlayed{0}, talkFramesSent{0}, messagesRead{0};
    } counters;
};

// The audio objects get the environment's device flags; the receive buffer holds the largest
// accepted message plus one terminating zero.
CKestrelPlayer::Session::Session(Environment environment)
    : env(std::move(environment)),
      waveOut(env.hasAudioOutput),
      waveIn(env.hasAudioInput),
      receiveBuffer(new std::uint8_t[COrvaneProtocolAX::kHeaderSize + kMaxBody + 1]) {
    // An empty clock falls back to the process tick count, so NowMs never calls an empty function.
    if (!env.clockMs) env.clockMs = [] { return CTickCount::Now64(); };
}

std::shared_ptr<const DeviceInfo> CKestrelPlayer::Session::Device() const {
    std::lock_guard lock(deviceMutex);
    return device;
}

std::pair<std::string, std::string> CKestrelPlayer::Session::Names() const {
    std::lock_guard lock(deviceMutex);
    return {nameUtf8, deviceIdText};
}

// ================================================================================ Open and Stop

int CKestrelPlayer::Session::Open(const DeviceInfo* record, WindowHandle paneWindow) {
    // Without a render target nothing can be shown, so Open fails before changing any state.
    CRenderTarget* target = decoder.RenderTarget();
    if (!target) return 0;
    {
        std::lock_guard lock(lifecycleMutex);
        // A stopped session is never reopened; opened is set only once a device is known, so an
        // Open without a record fails and leaves the session unopened.
        if (opened || Stopping()) return 0;  // a player is opened once
        if (record) {
            // The caller's record is copied. A UTF-8 name is converted to ANSI in the stored field
            // while nameUtf8 keeps the UTF-8 text; an ANSI name stays in the field and is
            // converted for nameUtf8 only.
            auto copy = std::make_shared<DeviceInfo>(*record);
            const std::string name = CCodePage::FromField(copy->name, sizeof copy->name);
            std::string utf8 = name;
            if (copy->nameCoding == kNameCodingUtf8)
                CCodePage::CopyToField(copy->name, sizeof copy->name, CCodePage::Utf8ToAnsi(name), false);
            else
                utf8 = CCodePage::AnsiToUtf8(name);
            std::lock_guard deviceLock(deviceMutex);
            nameUtf8 = std::move(utf8);
            deviceIdText = CCodePage::FromField(copy->deviceId, sizeof copy->deviceId);
            device = std::move(copy);
        }
        if (!Device()) return 0;
        opened = true;
    }
    const auto dev = Device();
    const auto [caption, deviceId] = Names();
    // Selection 2 lets the settings choose the main or sub stream in SendStreamControl.
    if (dev->isLocal) streamSelection = 2;

    // Handed to the renderer as the overlay source. Each call reads the live flags and the close
    // icon, turning its exclusive right and bottom edges into QRect's inclusive corner, e.g. right
    // 100 becomes 99.
    auto status = [this] {
        PaneOverlayState state;
        state.listening = listening.load();
        state.talking = talking.load();
        state.pointerInPane = pointerInPane.load();
        std::lock_guard lock(layoutMutex);
        // A close icon that was never laid out, or is empty (right not past left), leaves
        // closeIcon at its default.
        if (closeIconRect.right > closeIconRect.left)
            state.closeIcon = QRect(QPoint(closeIconRect.left, closeIconRect.top),
                                    QPoint(closeIconRect.right - 1, closeIconRect.bottom - 1));
        return state;
    };
    // An offscreen sink from SetOffscreenPane takes precedence over a window pane.
    if (offscreenSink) {
        target->AttachSink(offscreenSink, caption, status);
        target->SetPaneSize(offscreenSize);
    } else if (paneWindow) {
        decoder.AttachWindow(caption, paneWindow, status);
    }
    pane = paneWindow;

    bool linkStarted = false;
    // A parsed address whose link starts marks the session connected before any TCP attempt, and
    // p2pAllowed is cleared so later parses of an address do not ask for a link again.
    if (address.Parse(CCodePage::FromField(dev->address, sizeof dev->address), p2pAllowed.load()) &&
        StartLink(address.uid)) {
        linkUid = address.uid;
        p2pAllowed = false;
        connected = true;
        linkStarted = true;
    }

    {
        // Stop may have run during the link attempt; checking again under the lock keeps threads
        // from starting after it.
        std::lock_guard lock(lifecycleMutex);
        if (Stopping()) return 0;
        StartThread(kVideo, &Session::VideoLoop);
        StartThread(kAudio, &Session::AudioLoop);
        StartThread(kTalk, &Session::TalkLoop);
    }

    // Blocks the calling thread for up to the connect and header timeouts; Stop's socket shutdown
    // wakes a read that is still waiting.
    const int result = ConnectAndLogin();
    connected = result == kLoggedIn || linkStarted;
    NotifyPane();

    // Receive and heartbeat start only after the first login attempt, so neither races it for the
    // socket; after a failed login the receive thread does the reconnecting.
    std::lock_guard lock(lifecycleMutex);
    if (!Stopping()) {
        StartThread(kReceive, &Session::ReceiveLoop);
        StartThread(kHeartbeat, &Session::HeartbeatLoop);
    }
    return result == kLoggedIn || linkStarted ? 1 : 0;
}

// Runs body as a member function on a worker thread; the result tells whether the thread started.
bool CKestrelPlayer::Session::StartThread(ThreadIndex index, void (Session::*body)()) {
    // The thread keeps the session alive while it runs.
    return threads[index].Start([self = shared_from_this(), body](CWorkerThread&) { ((*self).*body)(); });
}

void CKestrelPlayer::Session::Stop() {
    {
        std::lock_guard lock(lifecycleMutex);
        stop = true;  // no thread starts after this
    }
    connected = false;
    // Every wait any loop sleeps in is signalled, so each thread sees the stop flag within one
    // pass.
    for (CAutoEvent* event : {&receiveStop, &heartbeatStop, &videoStop, &audioWake, &talkStop, &videoWake})
        event->Set();
    if (waveIn.IsCapturing()) waveIn.StopCapture();
    if (!p2pStop.load()) StopLink();

    // The camera is told to stop while the socket can still send; shutting it down then wakes
    // every blocked read, including an Open still waiting for its login reply.
    if (socket.IsOpen()) SetListening(false, false);
    socket.ShutdownForGood();

    bool allEnded = true;
    for (int index : {kReceive, kHeartbeat, kVideo, kAudio, kTalk})
        allEnded = threads[index].Stop(milliseconds(kThreadStopBoundMs)) && allEnded;
    // A thread that overran keeps the session (and its socket) alive until it ends by itself.
    if (allEnded) socket.CloseSocket();

    std::this_thread::sleep_for(milliseconds(kStopSettleMs));
    // The uid stays while a thread may still read it.
    if (allEnded) linkUid.clear();
    videoQueue.Clear();
    audioQueue.Clear();
    decodingStarted = false;
    std::lock_guard lock(deviceMutex);
    device.reset();  // a thread still running holds its own reference
}

void CKestrelPlayer::Session::NotifyPane() {
    CWindowRegistry::PostMessage(pane, WM_COMMAND, kConnectionNotice, connected.load() ? 1 : 0);
}

// ================================================================================ connection

bool CKestrelPlayer::Session::ConnectTo(const std::string& host, std::uint16_t port) {
    if (host.empty() || port == 0) return false;  // no usable address of this kind
    const int fd = TcpConnect(host.c_str(), port, kConnectTimeoutMs, &stop);
    return fd >= 0 && socket.Install(fd);
}

int CKestrelPlayer::Session::ConnectAndLogin() {
    // The stop flag is left alone: a reconnect running while Stop ends the session must not undo
    // the stop.
    const auto dev = Device();
    if (!dev) return kNoDevice;
    // Any earlier socket is closed first, so every attempt starts on a fresh connection.
    socket.CloseSocket();
    bool connectedNow = false;
    // Remote devices try the dynamic-DNS host first and fall back to the direct address; local
    // devices connect directly only.
    if (!address.ddnsHost.empty() && !dev->isLocal) {
        connectedNow = ConnectTo(address.ddnsHost, address.ddnsPort);
        viaDdns = true;
    }
    if (!connectedNow) {
        viaDdns = false;
        if (!ConnectTo(address.directHost, address.directPort)) return kCannotConnect;
    }
    // The send result is not checked; a lost login shows up as no reply below.
    Send(CPlayerMessages::Login(CCodePage::FromField(dev->userName, sizeof dev->userName),
                                CCodePage::FromField(dev->password, sizeof dev->password),
                                CCodePage::FromField(dev->deviceId, sizeof dev->deviceId)));
    // Any whole message read within the timeouts counts as the reply, and it goes through
    // HandleMessage like every other message.
    if (ReadOneMessage()) {
        loggedIn = true;
        return kLoggedIn;
    }
    // Closing on no reply lets the receive loop find the socket closed and count a failure.
    socket.CloseSocket();
    return kNoReply;
}

bool CKestrelPlayer::Session::ReadOneMessage() {
    const int fd = socket.Socket();
    std::uint8_t* const buffer = receiveBuffer.get();
    const std::size_t headerSize = COrvaneProtocolAX::kHeaderSize;
    // RecvExact must return exactly the requested count; a short read or a timeout counts as a
    // failure.
    if (RecvExact(fd, buffer, headerSize, kHeaderTimeoutMs) != static_cast<int>(headerSize)) {
        ++failures;
        return false;
    }
    const auto length = COrvaneProtocolAX::BodyLengthOf(
        std::string_view(reinterpret_cast<const char*>(buffer), headerSize));
    if (!length) {  // not a header: the stream is out of step, start over
        ++failures;
        return false;
    }
    if (*length > kMaxBody) {
        // Not taken, and not a failure. Its body is read past so the next header is found.
        if (!SkipBody(*length)) ++failures;
        return false;
    }
    // A zero-length body needs no read; the terminator still goes right after the header.
    if (*length > 0 && RecvExact(fd, buffer + headerSize, *length, kBodyTimeoutMs) != static_cast<int>(*length)) {
        ++failures;
        return false;
    }
    // The byte reserved in receiveBuffer takes the terminating zero; for a body of kMaxBody bytes
    // it is the buffer's last byte.
    buffer[headerSize + *length] = 0;
    COrvaneProtocolAX message;
    message.Parse(std::string_view(reinterpret_cast<const char*>(buffer), headerSize + *length));
    ++counters.messagesRead;
    // Messages read while stopping are counted but not acted on.
    if (!Stopping()) HandleMessage(message);
    return true;
}

bool CKestrelPlayer::Session::SkipBody(std::uint32_t length) {
    const int fd = socket.Socket();
    std::uint8_t* const scratch = receiveBuffer.get();
    while (length > 0) {
        // Each piece fits the receive buffer: a 700,000-byte body is read as 327,678, 327,678 and
        // 44,644 bytes.
        const std::uint32_t chunk = std::min(length, kMaxBody);
        if (RecvExact(fd, scratch, chunk, kBodyTimeoutMs) != static_cast<int>(chunk)) return false;
        length -= chunk;
    }
    return true;
}

void CKestrelPlayer::Session::HandleMessage(const COrvaneProtocolAX& message) {
    // Over a direct connection only replies that succeeded count; the dynamic-DNS path skips it.
    if (!viaDdns.load()) {
        const Field* ret = message.Find("Ret");
        if (!ret || !Field::EqualsIgnoreCase(ret->Value(), "1")) return;
    }
    switch (message.Type()) {
    case MSG_STREAM_DATA:
        // Stream data arriving while the link streams makes the camera stop the TCP stream, and
        // that data is dropped.
        if (p2pStreaming.load()) {
            StopStream();  // the peer-to-peer link carries the stream now
        } else if (const Field* data = message.Find("Data")) {
            std::lock_guard lock(dispatchMutex);
            DispatchFrames(reinterpret_cast<const std::uint8_t*>(data->Value().data()), data->ValueLength());
        }
        break;
    case MSG_COMMAND_REPLY:
        if (const Field* alert = message.Find("RetAlert")) {
            // Values are matched without case; any other value leaves armed as it was.
            if (Field::EqualsIgnoreCase(alert->Value(), "On")) armed = true;
            else if (Field::EqualsIgnoreCase(alert->Value(), "Off") || Field::EqualsIgnoreCase(alert->Value(), "Fail"))
                armed = false;
        }
        break;
    case MSG_LOGIN_REPLY:
        // A login reply starts the TCP stream unless the link already carries it, then asks for
        // the arming state.
        if (!p2pStreaming.load()) StartStream();
        SendCommand(CPlayerMessages::kQueryArming);
        break;
    default:
        break;
    }
}

void CKestrelPlayer::Session::SendStreamControl(const char* command, const char* type) {
    // A direct connection to a non-local device sends no stream id, and streamIdInUse keeps its
    // last value.
    std::optional<int> streamId;
    if (viaDdns.load()) {
        streamId = 1;
    } else if (streamSelection == 2) {
        streamId = env.settings.localMainStream ? 0 : 1;
    }
    if (streamId) streamIdInUse = *streamId;
    Send(CPlayerMessages::StreamControl(command, type, streamId));
}

void CKestrelPlayer::Session::StartStream() {
    // Audio is included only when listening was already on.
    SendStreamControl("Start", listening.load() ? "All" : "Video");
    ResendQuality();
}

void CKestrelPlayer::Session::StopStream() {
    SendStreamControl("Stop", "All");
    ResendQuality();
}

void CKestrelPlayer::Session::ResendQuality() {
    // A value of 0 means no quality was chosen, so nothing is resent.
    if (const std::int32_t quality = lastQuality.load()) SendCommand(quality);
}

void CKestrelPlayer::Session::SendCommand(std::int32_t code) {
    if (p2pStreaming.load()) {
        if (!SendIoctl(code) && code == CPlayerMessages::kSetArming) armed = !armed.load();
        return;
    }
    // Without an open socket the command is dropped, and neither lastQuality nor the quality timer
    // changes.
    if (!socket.IsOpen()) return;
    CPlayerMessages::CommandArgs args;
    args.armed = armed.load();
    args.x = pointX.load();
    args.y = pointY.load();
    Send(CPlayerMessages::Command(code, args));
    if (CPlayerMessages::IsQuality(code)) {
        lastQuality = code;
        // The timer runs only in the lite version and only for level-1 quality; TestQualityTimer
        // later lowers the quality.
        const bool startTimer = env.settings.useLiteVersion > 0 && CPlayerMessages::QualityLevel(code) == 1;
        // 0 means "no timer", so a clock reading of 0 is taken as 1.
        qualityTimerStart = startTimer ? std::max<std::uint64_t>(NowMs(), 1) : 0;
    }
}

void CKestrelPlayer::Session::SetListening(bool start, bool audioOnly) {
    if (p2pStreaming.load()) {
        // Over the link only an audio-only start turns audio on; a stop or a full start turns it
        // off.
        SendAudioIoctl(start && audioOnly);
        return;
    }
    SendStreamControl(start ? "Start" : "Stop", audioOnly ? "Audio" : "All");
}

// ================================================================================ frames

void CKestrelPlayer::Session::DispatchFrames(const std::uint8_t* data, std::size_t size) {
    // Headers arrive big-endian and are read into host order; a frame whose payload would run past
    // the received bytes ends the walk without being read.
    ParseWireFrames(data, size, [this](const MediaFrameHeader& wire, const std::uint8_t* payload) {
        MediaFrameHeader header = wire;
        // A zero rate becomes 5 for every frame type, the recorded copy included.
        if (header.rate == 0) header.rate = kDefaultVideoRate;
        // Written before the audio floor is applied, so a recorded audio frame keeps rate 5 where
        // the queue gets 8000; frames of other types are recorded but not queued.
        if (recording.load()) recorder.WriteFrame(payload, header);
        if (header.mediaType == MediaFrameHeader::kVideo) {
            EnqueueVideo(header, payload);
        } else if (header.mediaType == MediaFrameHeader::kAudio) {
            if (header.rate < kLowestAudioRate) header.rate = kLowestAudioRate;
            EnqueueAudio(header, payload);
        }
    });
}

void CKestrelPlayer::Session::EnqueueVideo(const MediaFrameHeader& header, const std::uint8_t* payload) {
    // Empty frames are neither counted nor queued.
    if (header.payloadSize == 0) return;
    ++counters.videoReceived;
    // The payload is copied because the next read reuses the receive buffer.
    auto frame = MediaFrame::Copy(header, payload);
    lastVideoRate = header.rate;
    bool queued = false;
    if (waitForKeyFrame.load()) {
        // Only a key frame ends the wait: a frame without one cannot be decoded cleanly.
        if (header.KeyFrameByte() != 0 && videoQueue.Push(frame)) {
            waitForKeyFrame = false;
            queued = true;
        }
    } else if (videoQueue.Push(frame)) {
        queued = true;
    } else {
        waitForKeyFrame = true;  // overflow: show nothing until the next key frame
    }
    if (queued) {
        videoWake.Set();
        ++counters.videoQueued;
        std::lock_guard lock(latencyMutex);
        // A frame that is never decoded leaves its mark until ReportLatency passes over it or the
        // 64-entry limit pushes it out.
        if (latencyMarks.size() >= kLatencyMarks) latencyMarks.pop_front();
        latencyMarks.emplace_back(header.timestamp, Steady::now());
    }
    // Checked for every video frame, queued or not, so the quality timer only fires while video
    // arrives.
    TestQualityTimer();
}

void CKestrelPlayer::Session::TestQualityTimer() {
    const std::uint64_t start = qualityTimerStart.load();
    if (start == 0) return;
    // A negative setting counts as 0, so any elapsed time fires; a setting of 30 gives a 30,000 ms
    // limit.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::max(env.settings.largeVideoSecond, 0)) * 1000;
    if (NowMs() - start <= limit) return;
    // Set before the send, so a closed socket still leaves the low level for the next
    // ResendQuality.
    lastQuality = CPlayerMessages::kQualityLow;
    SendCommand(CPlayerMessages::kQualityLow);
    // Cleared after SendCommand, so the timer fires once even when the send was skipped.
    qualityTimerStart = 0;
}

void CKestrelPlayer::Session::EnqueueAudio(const MediaFrameHeader& header, const std::uint8_t* payload) {
    if (header.payloadSize == 0) return;
    ++counters.audioReceived;
    auto frame = MediaFrame::Copy(header, payload);
    if (audioQueue.Push(frame)) audioWake.Set();  // a full queue leaves the frame here: it is dropped
}

// ================================================================================ threads

bool CKestrelPlayer::Session::Pause(CAutoEvent& event, int ms) {
    // The result of the wait is ignored; a timeout and a signal both return the stop flag.
    event.Wait(milliseconds(ms));
    return Stopping();
}

void CKestrelPlayer::Session::ReceiveLoop() {
    waitForKeyFrame = true;
    failures = 0;
    // A zero wait only polls receiveStop; the read itself blocks up to the header timeout.
    while (!receiveStop.Wait(milliseconds(0)) && !Stopping()) {
        if (socket.IsOpen()) {
            if (ReadOneMessage()) continue;
        } else {
            ++failures;
        }
        if (Stopping()) return;
        // Only before the first counted failure does a miss that was not a failure (an oversize
        // body read past in full) read on at once.
        if (failures.load() == 0) continue;
        if (Pause(receiveStop, kReconnectPauseMs)) return;

        const auto dev = Device();
        if (!dev) return;
        if (dev->deviceType == 0 && dev->isGroup == 0 && dev->isLocal == 0 && dev->status != kStatusOnline) {
            if (Pause(receiveStop, kReconnectPauseMs)) return;
            continue;  // a hand-entered remote device that is not online: not worth a connect
        }
        // An injected lookup may report a newer address. A different one is parsed, and the link
        // uid follows it when parsing succeeds.
        if (env.lookup) {
            const auto found = env.lookup(dev->isLocal != 0, CCodePage::FromField(dev->deviceId, sizeof dev->deviceId));
            if (found && *found != CCodePage::FromField(dev->address, sizeof dev->address))
                if (address.Parse(*found, p2pAllowed.load())) linkUid = address.uid;
        }
        // Only a TCP login counts here, unlike in Open, which also counts a started link.
        connected = ConnectAndLogin() == kLoggedIn;
        if (Stopping()) return;
        // The pane hears the new state unless the link carries the stream.
        if (!p2pStreaming.load()) NotifyPane();
    }
}

void CKestrelPlayer::Session::HeartbeatLoop() {
    // The first heartbeat goes out one period after start; setting heartbeatStop ends the loop at
    // once.
    while (!heartbeatStop.Wait(milliseconds(kHeartbeatPeriodMs)) && !Stopping())
        if (socket.IsOpen()) Send(CPlayerMessages::Heartbeat());
}

void CKestrelPlayer::Session::VideoLoop() {
    // Woken by each appended frame rather than polling: a wall of many panes cannot pay for
    // thousands of idle wake-ups a second.
    while (!Stopping())
        if (!VideoStep()) videoWake.Wait(milliseconds(kIdleWaitMs));
}

// One frame from the queue: gated, decoded, shown and paced. False when the queue was empty.
bool CKestrelPlayer::Session::VideoStep() {
    if (Stopping() || !videoQueue.PopInto(videoFrame)) return false;
    const MediaFrameHeader& header = videoFrame.header;
    const bool key = header.KeyFrameByte() != 0;
    // Delta frames are dropped until a key frame has been decoded, and always in key-frame-only
    // mode. The function still returns true, so the loop takes the next frame without waiting.
    if (!key && (!decodingStarted.load() || iFrameOnly.load())) return true;
    decodingStarted = true;
    decoder.SetAlarmMark(header.AlarmByte() == 1);
    // The first frame sets the previous timestamp, so its gap is 0 and it is not slept.
    if (firstTimestamp) {
        previousTimestamp = header.timestamp;
        firstTimestamp = false;
    }
    const std::uint64_t t0 = CTickCount::Now64();
    const int pictures = decoder.Decode(videoFrame.Payload(), static_cast<int>(header.payloadSize));
    const std::uint64_t t1 = CTickCount::Now64();
    ++counters.videoDecoded;
    if (pictures > 0) {
        counters.pictures += static_cast<std::uint64_t>(pictures);
        ReportLatency(header.timestamp);
    }
    if (Stopping()) return true;

    // Pace by the camera's timestamps; a gap of three frame periods or more is not slept, so a
    // late stream catches up.
    const std::uint32_t gap = header.timestamp - previousTimestamp;
    const std::uint64_t spent = t1 - t0;
    // Dispatch has already replaced rate 0, but the fallback keeps 1000 / rate from dividing by
    // zero.
    const std::uint32_t rate = header.rate == 0 ? kDefaultVideoRate : header.rate;
    // At 10 fps the limit is 300 ms: a gap of 100 with 20 ms spent decoding sleeps 50 ms, and a
    // gap of 40 does not sleep. A timestamp that goes backwards wraps into a huge gap, and nothing
    // is slept.
    if (gap < 3 * (1000 / rate) && gap > spent + 30)
        Pause(videoStop, static_cast<int>(gap - spent - 30));
    previousTimestamp = header.timestamp;
    return true;
}

void CKestrelPlayer::Session::ReportLatency(std::uint32_t timestamp) {
    std::optional<Steady::time_point> arrived;
    {
        std::lock_guard lock(latencyMutex);
        // Marks are popped up to and including the match; when none matches, the deque empties and
        // no latency is reported.
        while (!latencyMarks.empty() && !arrived) {
            if (latencyMarks.front().first == timestamp) arrived = latencyMarks.front().second;
            latencyMarks.pop_front();
        }
    }
    if (arrived && pictureObserver) pictureObserver(timestamp, Steady::now() - *arrived);
}

void CKestrelPlayer::Session::AudioLoop() {
    while (!Stopping()) {
        if (!audioQueue.PopInto(audioFrame)) {
            audioWake.Wait(milliseconds(kIdleWaitMs));
            continue;
        }
        // While talking, received audio is still taken off the queue but discarded, so the queue
        // keeps draining.
        if (talking.load()) continue;
        // The output takes its rate from the frame being played while it still needs configuring;
        // after dispatch that rate is at least 8000.
        if (waveOut.NeedsConfiguration()) waveOut.ConfigureFor(audioFrame.header.rate);
        waveOut.Play(audioFrame.Payload(), audioFrame.header.payloadSize);
        ++counters.audioPlayed;
    }
}

void CKestrelPlayer::Session::TalkLoop() {
    // Every 20 ms, every captured frame waiting in the queue is sent to the camera.
    while (!talkStop.Wait(milliseconds(kTalkPollMs)) && !Stopping())
        while (!Stopping() && waveIn.Queue().PopInto(talkFrame)) SendTalkFrame();
}

// Command 3000 with the encoded frame; nothing without a connection.
void CKestrelPlayer::Session::SendTalkFrame() {
    if (!socket.IsOpen()) return;
    CPlayerMessages::CommandArgs args;
    args.audio = std::string_view(reinterpret_cast<const char*>(talkFrame.Payload()), talkFrame.header.payloadSize);
    if (Send(CPlayerMessages::Command(CPlayerMessages::kTalkAudio, args))) ++counters.talkFramesSent;
}

// ================================================================================ talk, recording

void CKestrelPlayer::Session::StartTalk() {
    // A start while capturing does nothing, and no second talk command is sent.
    if (waveIn.IsCapturing()) return;
    if (waveIn.FormatPending()) {
        const auto dev = Device();
        // Device ids starting with 'c' capture at 16000 Hz and others at 8000; the rate is set
        // only while the format is still pending.
        const bool wideBand = dev && dev->deviceId[0] == 'c';
        waveIn.SetCaptureRate(wideBand ? 16000 : 8000);
    }
    SendCommand(CPlayerMessages::kTalkStart);
    waveIn.StartCapture();
    talking = true;
}

void CKestrelPlayer::Session::StopTalk() {
    // Cleared first so the audio thread plays received audio again.
    talking = false;
    if (waveIn.IsCapturing() && !waveIn.FormatPending()) waveIn.StopCapture();
    if (listening.load()) {
        // When listening, waits 1 s on the caller's thread before asking for audio only again.
        std::this_thread::sleep_for(milliseconds(kTalkRestartPauseMs));
        SetListening(true, true);
    }
}

void CKestrelPlayer::Session::ToggleRecording() {
    if (recording.load()) {
        recording = false;
        recorder.CloseFile();
    } else if (Device()) {
        const auto [name, deviceId] = Names();
        // The file is opened before recording is set, so DispatchFrames only writes to an open
        // file.
        recorder.OpenFile(recorder.MakePath(deviceId, name, false), deviceId, name);
        recording = true;
    }
    decoder.SetRecordingMark(recording.load());
}

std::string CKestrelPlayer::Session::TakeSnapshot() {
    if (!decoder.RenderTarget() || !Device()) return {};
    const auto [name, deviceId] = Names();
    const std::string path = COrvaneRecorder::MakeSnapshotPath(deviceId, name).string();
    decoder.RequestSnapshot(path);
    return path;
}

int CKestrelPlayer::Session::QualityLevel() const {
    const std::uint32_t rate = lastVideoRate.load();
    if (p2pStreaming.load()) {
        if (p2pQuality.load() == 0) return 2;
        return rate > 5 ? 1 : 0;
    }
    // Over TCP on stream 1, rates 3, 8 and 10 give levels 0, 1 and 2; on another stream, 8, 15 and
    // 16 give 0, 1 and 2. Over the link, a p2pQuality of 0 gives 2 whatever the rate.
    if (streamIdInUse.load() == 1) return rate <= 3 ? 0 : rate <= 8 ? 1 : 2;
    return rate <= 8 ? 0 : rate <= 15 ? 1 : 2;
}

// ================================================================================ peer-to-peer

// This build carries no peer-to-peer library: a "tutkid://" device is reached over TCP only, and
// the calls below report "no link" so every caller takes its TCP path.
bool CKestrelPlayer::Session::StartLink(const std::string&) { return false; }

void CKestrelPlayer::Session::StopLink() {
    // Only resets the link flags and marks that no link is running.
    p2pState = 0;
    streamingAvChannel = -1;
    p2pStop = true;
}

bool CKestrelPlayer::Session::SendIoctl(std::int32_t) { return false; }

void CKestrelPlayer::Session::SendAudioIoctl(bool) {}

// ================================================================================ the player

CKestrelPlayer::Environment CKestrelPlayer::DefaultEnvironment() {
    Environment env;
    env.settings = PlayerSettings::Load();
    return env;
}

CKestrelPlayer::CKestrelPlayer() : CKestrelPlayer(DefaultEnvironment()) {}

CKestrelPlayer::CKestrelPlayer(Environment environment)
    : session_(std::make_shared<Session>(std::move(environment))) {}

CKestrelPlayer::~CKestrelPlayer() {
    // Threads may still hold the session after this, so its members outlive the player.
    if (!session_->stop.load()) Stop();
}

int CKestrelPlayer::Open(const DeviceInfo* device, WindowHandle pane) {
    const auto session = session_;  // Open runs on the pane's thread; the session outlives it
    return session->Open(device, pane);
}

void CKestrelPlayer::Stop() { session_->Stop(); }
void CKestrelPlayer::SendCommand(std::int32_t code) { session_->SendCommand(code); }
void CKestrelPlayer::SetListening(bool start, bool audioOnly) { session_->SetListening(start, audioOnly); }
void CKestrelPlayer::StartTalk() { session_->StartTalk(); }
void CKestrelPlayer::StopTalk() { session_->StopTalk(); }
void CKestrelPlayer::ToggleRecording() { session_->ToggleRecording(); }
std::string CKestrelPlayer::TakeSnapshot() { return session_->TakeSnapshot(); }
int CKestrelPlayer::QualityLevel() const { return session_->QualityLevel(); }

void CKestrelPlayer::PtzToPoint(std::int32_t x, std::int32_t y) {
    // The point is stored first because SendCommand copies pointX and pointY into the command
    // arguments.
    session_->pointX = x;
    session_->pointY = y;
    session_->SendCommand(CPlayerMessages::kPtzToPoint);
}

void CKestrelPlayer::UpdateLayout(const Rect& c) {
    std::lock_guard lock(session_->layoutMutex);
    // Insets from c: the video area is 6 px in on every side, the close icon an 18 by 16 box at
    // the top right, the control area 33 by 25 at the bottom right.
    session_->videoRect = {c.left + 6, c.top + 6, c.right - 6, c.bottom - 6};
    session_->closeIconRect = {c.right - 24, c.top + 7, c.right - 6, c.top + 23};
    session_->controlRect = {c.right - 39, c.bottom - 31, c.right - 6, c.bottom - 6};
}

// Only sets the flag; nothing is sent, and StartStream reads it at the next login reply.
void CKestrelPlayer::SetListeningFlag(bool on) { session_->listening = on; }
void CKestrelPlayer::SetPointerInPane(bool on) { session_->pointerInPane = on; }
void CKestrelPlayer::SetIFrameOnly(bool on) { session_->iFrameOnly = on; }
void CKestrelPlayer::SetP2PAllowed(bool on) { session_->p2pAllowed = on; }
void CKestrelPlayer::SetArmed(bool on) { session_->armed = on; }

bool CKestrelPlayer::IsConnected() const { return session_->connected.load(); }
bool CKestrelPlayer::IsLoggedIn() const { return session_->loggedIn.load(); }
bool CKestrelPlayer::IsListening() const { return session_->listening.load(); }
bool CKestrelPlayer::IsTalking() const { return session_->talking.load(); }
bool CKestrelPlayer::IsRecording() const { return session_->recording.load(); }
bool CKestrelPlayer::IsArmed() const { return session_->armed.load(); }
bool CKestrelPlayer::IsViaDdns() const { return session_->viaDdns.load(); }
int CKestrelPlayer::StreamIdInUse() const { return session_->streamIdInUse.load(); }

CKestrelPlayer::Rect CKestrelPlayer::VideoRect() const {
    std::lock_guard lock(session_->layoutMutex);
    return session_->videoRect;
}

CKestrelPlayer::Rect CKestrelPlayer::CloseIconRect() const {
    std::lock_guard lock(session_->layoutMutex);
    return session_->closeIconRect;
}

CKestrelPlayer::Rect CKestrelPlayer::ControlRect() const {
    std::lock_guard lock(session_->layoutMutex);
    return session_->controlRect;
}

CKestrelPlayer::Counters CKestrelPlayer::GetCounters() const {
    const auto& c = session_->counters;
    Counters out;
    out.videoReceived = c.videoReceived.load();
    out.videoQueued = c.videoQueued.load();
    out.videoDecoded = c.videoDecoded.load();
    out.pictures = c.pictures.load();
    out.audioReceived = c.audioReceived.load();
    out.audioPlayed = c.audioPlayed.load();
    out.talkFramesSent = c.talkFramesSent.load();
    out.messagesRead = c.messagesRead.load();
    // failures sits outside the counter struct but is reported with the counters.
    out.failures = session_->failures.load();
    return out;
}

void CKestrelPlayer::SetOffscreenPane(CRenderTarget::PictureSink sink, QSize paneSize) {
    // Open reads both once, so they only take effect when set before Open.
    session_->offscreenSink = std::move(sink);
    session_->offscreenSize = paneSize;
}

void CKestrelPlayer::SetPictureObserver(PictureObserver observer) { session_->pictureObserver = std::move(observer); }

COrvaneDecoder& CKestrelPlayer::Decoder() { return session_->decoder; }
COrvaneRecorder& CKestrelPlayer::Recorder() { return session_->recorder; }
CWaveIn& CKestrelPlayer::WaveIn() { return session_->waveIn; }
CWaveOut& CKestrelPlayer::WaveOut() { return session_->waveOut; }

}  // namespace vm
