/*
 * Simulates one networked camera. It keeps the device parameter block, a mobile network block, the
 * head position, per-stream quality and a clock offset under stateMutex_, and serves them to
 * client connections. Start opens a listener and an accept thread that wraps each socket in a
 * CSimConnection. Commands coming through a connection reach HandleCommand, which reads or changes
 * that state and replies through the same connection. EffectiveStream and SceneFor describe what
 * each stream should carry, and FanOutVideo and FanOutAudio hand every encoded message to all
 * connections. A tick thread drives the scheduled alarm and head scanning, and reboots or factory
 * resets run Stop, a delay and Start on a separate restart thread.
 */
#include "testbed/camsim/CSimCamera.h"

#include "client/device/SocketHelpers.h"
#include "client/platform/CCodePage.h"
#include "testbed/camsim/CAnsiText.h"
#include "testbed/camsim/CAudioStream.h"
#include "testbed/camsim/CSimConnection.h"
#include "testbed/camsim/CVideoStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

namespace vm::camsim {

namespace {
// These are the frame rates selected by the parameter block's rate index, for the main stream
// (index 0) and the sub stream. EffectiveStream maps an index back to fps only once a client has
// changed it.
constexpr int kStreamOneRates[4] = {30, 24, 15, 8};
constexpr int kStreamTwoRates[4] = {15, 8, 5, 3};
// File data goes out in replies of at most 32 KiB each.
constexpr std::size_t kCardChunk = 32 * 1024;
// Head limits are in steps. Pan and tilt run symmetrically around zero, and zoom runs from 0 to 10
// in HandleHead.
constexpr int kPanLimit = 36, kTiltLimit = 12, kZoomLimit = 10;

// A missing field never matches and reads as empty text.
bool ValueIs(const Field* field, std::string_view text) { return field && Field::EqualsIgnoreCase(field->Value(), text); }
std::string ValueOf(const Field* field) { return field ? std::string(field->Value()) : std::string(); }

template <std::size_t N>
void PutText(char (&field)[N], const std::string& text) {
    CCodePage::CopyToField(field, N, text, false);
}
template <std::size_t N>
std::string GetText(const char (&field)[N]) {
    return CCodePage::FromField(field, N);
}

// Picks the index of the closest rate and keeps the earlier index on ties. For example, 20 fps
// against {30,24,15,8} has distances 10, 4, 5 and 12, which gives index 1.
std::int16_t NearestRateIndex(const int (&rates)[4], int fps) {
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (std::abs(rates[i] - fps) < std::abs(rates[best] - fps)) best = i;
    return std::int16_t(best);
}

// Resolution code of the stream pair (main, sub) the camera is set up with.
std::int32_t ResolutionCode(const StreamConfig& main, const StreamConfig& sub) {
    // Only widths are checked. Main widths of 1280 and up pick a code from the sub width, and
    // narrower mains pick one from their own width alone.
    if (main.width >= 1280) return sub.width >= 640 ? 6 : sub.width == 320 ? 7 : 8;
    if (main.width >= 704) return 10;
    if (main.width >= 640) return 11;
    return 12;
}
}  // namespace

// The settings and the paused flag are prepared before the tick thread starts, because it reads
// scan_ and pan_ from its first tick.
CSimCamera::CSimCamera(const CameraConfig& config, const RunSettings& run)
    : config_(config), run_(run), port_(config.port), card_(config.serial, config.name, run.cardLastDay, run.cardDays) {
    ResetSettings();
    timestampsPaused_ = config.faults.pauseTimestamps;
    video_[0] = std::make_unique<CVideoStream>(*this, 0);
    video_[1] = std::make_unique<CVideoStream>(*this, 1);
    audio_ = std::make_unique<CAudioStream>(*this);
    tickThread_ = std::thread([this] { TickLoop(); });
}

// Shutdown runs in this order. shutdown_ is set under tickMutex_, so the tick loop and a restart
// thread waiting on tickCv_ both see it and wake. Stop then closes every connection. The restart
// thread is joined under restartMutex_, after which ScheduleRestart refuses new ones because
// shutdown_ is set. The streams are destroyed before the tick thread is joined.
CSimCamera::~CSimCamera() {
    {
        std::lock_guard lock(tickMutex_);
        shutdown_ = true;
    }
    tickCv_.notify_all();
    Stop();  // after this no connection can ask for a restart
    {
        std::lock_guard lock(restartMutex_);
        if (restartThread_.joinable()) restartThread_.join();
    }
    video_[0].reset();
    video_[1].reset();
    audio_.reset();
    tickThread_.join();
    if (talkFile_) std::fclose(talkFile_);
}

// This also serves factory reset. It rebuilds the whole block from the config and clears the head
// position, scan, quality, clock offset and RFID text. Callers must not hold stateMutex_, because
// it is taken here.
void CSimCamera::ResetSettings() {
    std::lock_guard lock(stateMutex_);
    block_ = DeviceParamBlock{};
    DeviceParamBlock& b = block_;
    b.command = kParamReport;
    CCodePage::CopyToField(b.deviceName, sizeof b.deviceName, config_.name, true);
    // A wildcard bind address is reported as loopback.
    PutText(b.wiredIp, config_.bind == "0.0.0.0" ? std::string("127.0.0.1") : config_.bind);
    PutText(b.wiredMask, "255.0.0.0");
    PutText(b.wiredGateway, "127.0.0.1");
    PutText(b.dns, "127.0.0.1");
    // The last two bytes come from the config index, so cameras with different indices get
    // different MACs. The wifi MAC differs from the wired one in its fourth byte.
    const std::uint8_t mac[6] = {0x00, 0x1A, 0x6B, 0x20, std::uint8_t(config_.index >> 8), std::uint8_t(config_.index)};
    std::memcpy(b.wiredMac, mac, 6);
    std::memcpy(b.wifiMac, mac, 6);
    b.wifiMac[3] = 0x21;
    b.wiredDhcp = 0;
    PutText(b.password, CAnsiText::FromUtf8(config_.password));
    PutText(b.firmwareVersion, "V5.1.8");
    PutText(b.apPassword, "12345678");
    PutText(b.serial, config_.serial);
    b.wifiDhcp = 1;
    b.wifiClientMode = 0;
    b.wifiSecurity = 2;
    PutText(b.wifiIp, "0.0.0.0");
    b.resolution = ResolutionCode(config_.mainStream, config_.subStream);
    b.stream1BitRate = config_.mainStream.kbps;
    b.stream1FrameRate = NearestRateIndex(kStreamOneRates, config_.mainStream.fps);
    b.stream2BitRate = config_.subStream.kbps;
    b.stream2FrameRate = NearestRateIndex(kStreamTwoRates, config_.subStream.fps);
    // The chosen indices are remembered so EffectiveStream can tell whether a client has changed
    // them since.
    initialRateIndex_[0] = b.stream1FrameRate;
    initialRateIndex_[1] = b.stream2FrameRate;
    b.mainsFrequency = 1;
    b.audioOn = 1;
    b.alarmInputBits = 1;
    b.inputTriggerCloses = 1;
    b.ptzType = 4;
    b.audioFormat = 1;
    b.cloudStream = 1;
    b.rtspOn = 1;
    b.alarmSound = 1;
    b.alarmRecordLength = 1;
    // The card-related fields follow whether the config has a card.
    b.alarmRecordCard = config_.card ? 1 : 0;
    b.ftpPort = 21;
    b.motionOn = 1;
    b.motionSensitivity = 1;
    std::memcpy(b.motionArea, "FFF", 3);
    b.rtmpStream = 1;
    b.timeZone = 20;
    b.cardState = config_.card ? 3 : 0;
    b.scheduledCard = config_.card ? 1 : 0;
    b.plans[0] = PlanEntry{1, 8, 0, 0, 0, 24, 0, 0};

    mobile_ = MobileNetBlock{};
    PutText(mobile_.dialAccount, "card");
    PutText(mobile_.dialPassword, "card");
    PutText(mobile_.apn, "3gnet");
    PutText(mobile_.dialNumber, "*99#");
    PutText(mobile_.alarmPhone[0], "13800138000");

    pan_ = tilt_ = zoom_ = scan_ = 0;
    quality_[0].clear();
    quality_[1].clear();
    clockOffsetSeconds_ = 0;
    rfidInfo_ = "TAMSINRFID:01A1B2C3;name:遥控器;status:on;####"
                "TAMSINRFID:02D4E5F6;name:前门门磁;status:on;####"
                "TAMSINRFID:03778899;name:客厅PIR;status:off;####"
                "TAMSINRFID:10AABBCC;name:智能插座;status:on;####";
}

// ---------------------------------------------------------------- lifecycle

bool CSimCamera::OpenListener(std::string& error) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        error = std::strerror(errno);
        return false;
    }
    const int one = 1;
    // SO_REUSEADDR lets a restart bind the same port again while old connections linger in
    // TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    if (inet_pton(AF_INET, config_.bind.c_str(), &address.sin_addr) != 1) {
        ::close(s);
        error = "bad bind address " + config_.bind;
        return false;
    }
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 16) != 0) {
        error = "cannot listen on " + config_.bind + ":" + std::to_string(port_) + ": " + std::strerror(errno);
        ::close(s);
        return false;
    }
    // With port 0 in the config, the kernel picks a free port. Reading it back makes port_ the
    // real one, so later restarts reuse it.
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (config_.faults.refuse) {
        ::close(s);  // the port is known now; nobody listens on it
        return true;
    }
    listener_ = s;
    return true;
}

bool CSimCamera::Start(std::string& error) {
    std::lock_guard lock(lifecycleMutex_);
    // Repeated calls are harmless. running_ is set even when OpenListener left no listener, and in
    // that case no accept thread is started.
    if (running_) return true;
    if (!OpenListener(error)) return false;
    running_ = true;
    if (listener_ >= 0) {
        stopAccept_ = false;
        acceptThread_ = std::thread([this] { AcceptLoop(); });
    }
    return true;
}

void CSimCamera::Stop() {
    std::lock_guard lock(lifecycleMutex_);
    if (!running_) return;
    // The accept thread is joined before the listener is closed, because its loop polls listener_.
    // After that, every connection is closed, finished or not.
    stopAccept_ = true;
    if (acceptThread_.joinable()) acceptThread_.join();
    if (listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
    }
    ReapConnections(true);
    running_ = false;
}

void CSimCamera::ScheduleRestart(bool factoryReset) {
    std::lock_guard lock(restartMutex_);
    // The exchange on restarting_ drops a second request while one is in progress. A previous,
    // already finished restart thread is joined before a new one is created.
    if (shutdown_ || restarting_.exchange(true)) return;
    if (restartThread_.joinable()) restartThread_.join();
    restartThread_ = std::thread([this, factoryReset] {
        // Running Stop on its own thread lets the caller return at once.
        Stop();
        {
            std::unique_lock lock(tickMutex_);
            // The camera stays off the network for restartDelayMs, unless shutdown cuts the wait
            // short.
            tickCv_.wait_for(lock, std::chrono::milliseconds(run_.restartDelayMs), [this] { return shutdown_.load(); });
        }
        if (factoryReset) ResetSettings();
        std::string error;
        // Start is skipped if shutdown came during the delay, and a failed start is only logged.
        if (!shutdown_ && !Start(error)) std::fprintf(stderr, "camsim: %s restart failed: %s\n", config_.serial.c_str(), error.c_str());
        restarting_ = false;
    });
}

void CSimCamera::AcceptLoop() {
    while (!stopAccept_) {
        pollfd entry{listener_, POLLIN, 0};
        // The 200 ms poll timeout bounds how long Stop waits for this loop to notice stopAccept_.
        // Idle timeouts also reap finished connections.
        if (::poll(&entry, 1, 200) <= 0) {
            ReapConnections(false);
            continue;
        }
        const int s = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0) continue;
        const int one = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        SetSocketBuffers(kSocketBufferSize, s);
        // The connection is listed before it starts, so the subscriber checks, fan-out and reaping
        // see it.
        auto connection = std::make_shared<CSimConnection>(*this, s);
        {
            std::lock_guard lock(connectionsMutex_);
            connections_.push_back(connection);
        }
        connection->Start();
        ReapConnections(false);
    }
}

void CSimCamera::ReapConnections(bool all) {
    std::vector<std::shared_ptr<CSimConnection>> done;
    {
        std::lock_guard lock(connectionsMutex_);
        // Unfinished connections move to the front and are kept; with all set, none is kept.
        // Closing and joining happen after the list lock is released.
        auto keep = std::stable_partition(connections_.begin(), connections_.end(),
                                          [all](const auto& c) { return !all && !c->Finished(); });
        done.assign(keep, connections_.end());
        connections_.erase(keep, connections_.end());
    }
    for (auto& c : done) {
        c->Close();
        c->Join();
    }
}

void CSimCamera::TickLoop() {
    using namespace std::chrono;
    bool scheduledAlarm = false;
    int tick = 0;
    std::unique_lock lock(tickMutex_);
    // The loop ticks every 250 ms and ends as soon as shutdown_ is set and notified.
    while (!tickCv_.wait_for(lock, milliseconds(250), [this] { return shutdown_.load(); })) {
        ++tick;
        if (config_.alarmEverySeconds > 0) {
            const auto elapsed = duration_cast<seconds>(steady_clock::now() - epoch_).count();
            // The alarm is on during the first alarmLengthSeconds (at least 1) of each period,
            // skipping the first period. With every 60 and length 5, it is on at 60–64 s, 120–124
            // s and so on.
            const bool on = elapsed >= config_.alarmEverySeconds &&
                            elapsed % config_.alarmEverySeconds < std::max(1, config_.alarmLengthSeconds);
            if (on != scheduledAlarm) alarm_ = scheduledAlarm = on;  // a control command holds until the next change
        }
        // Scanning moves one step every second tick, which is every 500 ms.
        if (tick % 2 == 0) {
            std::lock_guard state(stateMutex_);
            // Bit 1 scans pan and bit 2 scans tilt; HandleHead codes 7, 8 and 9 set 1, 2 and 3.
            if (scan_ & 1) {
                // Pan bounces: the direction reverses before a step would pass ±36.
                if (pan_ + scanDirection_ > kPanLimit || pan_ + scanDirection_ < -kPanLimit) scanDirection_ = -scanDirection_;
                pan_ += scanDirection_;
            }
            // Tilt wraps instead of bouncing. From 12, the formula gives (12 + 1 + 12) % 25 - 12 =
            // -12.
            if (scan_ & 2) tilt_ = (tilt_ + 1 + kTiltLimit) % (2 * kTiltLimit + 1) - kTiltLimit;
        }
    }
}

// ---------------------------------------------------------------- state

std::string CSimCamera::Name() const {
    std::lock_guard lock(stateMutex_);
    return GetText(block_.deviceName);
}

std::string CSimCamera::User() const { return config_.user; }

std::string CSimCamera::Password() const {
    std::lock_guard lock(stateMutex_);
    return GetText(block_.password);
}

void CSimCamera::SetTimestampsPaused(bool paused) {
    // The frozen value is read while the flag is still false, so it is the live time at the moment
    // of pausing.
    if (paused) frozenTimestamp_ = TimestampMs();
    timestampsPaused_ = paused;
}

// This is milliseconds since epoch_, cut to 32 bits, so the value wraps after about 49.7 days.
std::uint32_t CSimCamera::TimestampMs() const {
    if (timestampsPaused_) return frozenTimestamp_;
    return std::uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - epoch_).count());
}

bool CSimCamera::CheckLogin(std::string_view user, std::string_view password) const {
    std::lock_guard lock(stateMutex_);
    // The password is compared against the block's current one, which clients can replace through
    // ApplyMainBlock.
    return CAnsiText::Matches(user, config_.user) && password == GetText(block_.password);
}

bool CSimCamera::HasVideoSubscribers(int streamId) const {
    std::lock_guard lock(connectionsMutex_);
    return std::any_of(connections_.begin(), connections_.end(), [streamId](const auto& c) { return c->WantsVideo(streamId); });
}

bool CSimCamera::HasAudioSubscribers() const {
    std::lock_guard lock(connectionsMutex_);
    return std::any_of(connections_.begin(), connections_.end(), [](const auto& c) { return c->WantsAudio(); });
}

// Every connection gets the same shared message together with the stream id and key flag. Audio is
// pushed with id -1.
void CSimCamera::FanOutVideo(int streamId, const std::shared_ptr<const std::string>& message, bool key) {
    std::lock_guard lock(connectionsMutex_);
    for (const auto& c : connections_)
        c->PushStream(message, streamId, key);
}

void CSimCamera::FanOutAudio(const std::shared_ptr<const std::string>& message) {
    std::lock_guard lock(connectionsMutex_);
    for (const auto& c : connections_)
        c->PushStream(message, -1, false);
}

// Wakes both video streams and the audio stream. It is called after settings and quality changes,
// not only after subscription changes.
void CSimCamera::SubscriptionChanged() {
    video_[0]->Wake();
    video_[1]->Wake();
    audio_->Wake();
}

StreamConfig CSimCamera::EffectiveStream(int streamId) const {
    std::lock_guard lock(stateMutex_);
    StreamConfig stream = streamId == 0 ? config_.mainStream : config_.subStream;
    const int index = streamId == 0 ? block_.stream1FrameRate : block_.stream2FrameRate;
    const int bitRate = streamId == 0 ? block_.stream1BitRate : block_.stream2BitRate;
    // A rate index overrides the configured fps only once it differs from the initial one. So a
    // configured 20 fps stays 20 even though its index maps to 24, while setting index 2 on the
    // main stream gives 15.
    if (index != initialRateIndex_[streamId] && index >= 0 && index < 4)
        stream.fps = streamId == 0 ? kStreamOneRates[index] : kStreamTwoRates[index];
    // Non-positive bit rates keep the configured kbps, and larger ones are capped at 20000.
    if (bitRate > 0) stream.kbps = std::min(bitRate, 20000);
    const std::string& quality = quality_[streamId];
    // Mid caps fps at 15 (main) or 8 (sub) and keeps 60% of the bit rate; Min caps at 8 or 3 and
    // keeps 30%. So 1000 kbps becomes 600 or 300, and the result never drops below 32 kbps.
    if (quality == "Mid") {
        stream.fps = std::min(stream.fps, streamId == 0 ? 15 : 8);
        stream.kbps = stream.kbps * 6 / 10;
    } else if (quality == "Min") {
        stream.fps = std::min(stream.fps, streamId == 0 ? 8 : 3);
        stream.kbps = stream.kbps * 3 / 10;
    }
    stream.kbps = std::max(stream.kbps, 32);
    return stream;
}

CScenePainter::Scene CSimCamera::SceneFor(int streamId, std::uint64_t frameCounter) const {
    // EffectiveStream takes stateMutex_ itself, so it runs before the lock here is taken.
    const StreamConfig stream = EffectiveStream(streamId);
    std::lock_guard lock(stateMutex_);
    CScenePainter::Scene scene;
    scene.name = QString::fromStdString(GetText(block_.deviceName));
    scene.streamLabel = QStringLiteral("%1 %2x%3 %4fps")
                            .arg(streamId == 0 ? QStringLiteral("主码流") : QStringLiteral("子码流"))
                            .arg(stream.width)
                            .arg(stream.height)
                            .arg(stream.fps);
    // The picture clock uses the same client-set offset as the parameter block's date fields.
    scene.clockSeconds = qint64(std::time(nullptr)) + clockOffsetSeconds_;
    scene.frameCounter = frameCounter;
    scene.pan = pan_;
    scene.tilt = tilt_;
    scene.zoom = zoom_;
    scene.mirror = block_.mirror != 0;
    scene.flip = block_.flip != 0;
    scene.armed = block_.oneKeyArming != 0;
    scene.alarm = alarm_;
    scene.quality = QString::fromStdString(quality_[streamId]);
    return scene;
}

void CSimCamera::AppendTalkAudio(std::string_view aac) {
    if (run_.talkDumpDir.empty() || aac.empty()) return;
    std::lock_guard lock(talkMutex_);
    // The file is opened lazily in append mode, and a failed open is retried on the next call.
    // Each chunk is flushed, so the file is complete at any moment while running.
    if (!talkFile_) talkFile_ = std::fopen((run_.talkDumpDir + "/" + config_.serial + "-talk.aac").c_str(), "ab");
    if (!talkFile_) return;
    std::fwrite(aac.data(), 1, aac.size(), talkFile_);
    std::fflush(talkFile_);
}

// ---------------------------------------------------------------- parameter blocks

DeviceParamBlock CSimCamera::SessionBlock() const {
    std::lock_guard lock(stateMutex_);
    DeviceParamBlock b = block_;
    // The command marks a mobile camera when configured as one. The date fields carry local time
    // shifted by the client-set offset.
    b.command = config_.mobile ? kParamMobileCamera : kParamReport;
    const std::time_t now = std::time(nullptr) + clockOffsetSeconds_;
    std::tm local{};
    localtime_r(&now, &local);
    b.year = local.tm_year + 1900;
    b.month = std::uint8_t(local.tm_mon + 1);
    b.day = std::uint8_t(local.tm_mday);
    b.hour = std::uint8_t(local.tm_hour);
    b.minute = std::uint8_t(local.tm_min);
    b.second = std::uint8_t(local.tm_sec);
    return b;
}

DeviceParamBlock CSimCamera::MainReport() const {
    DeviceParamBlock b = SessionBlock();
    b.command = kParamReport;
    return b;
}

DeviceParamBlock CSimCamera::MobileReport() const {
    std::lock_guard lock(stateMutex_);
    DeviceParamBlock b{};
    b.command = kParamMobileCamera;
    PutText(b.commandName, "3G");
    std::memcpy(b.deviceName, block_.deviceName, sizeof b.deviceName);
    std::memcpy(b.wiredIp, block_.wiredIp, sizeof b.wiredIp);
    std::memcpy(b.serial, block_.serial, sizeof b.serial);
    // The mobile block goes into the report at byte offset 352, and the static_assert keeps that
    // copy inside the block.
    static_assert(352 + sizeof(MobileNetBlock) <= sizeof(DeviceParamBlock));
    std::memcpy(reinterpret_cast<char*>(&b) + 352, &mobile_, sizeof mobile_);
    return b;
}

void CSimCamera::ApplyMainBlock(const DeviceParamBlock& received) {
    std::lock_guard lock(stateMutex_);
    DeviceParamBlock b = received;
    // What the camera itself owns is kept; the rest is taken as sent.
    b.command = block_.command;
    std::memcpy(b.commandName, block_.commandName, sizeof b.commandName);
    std::memcpy(b.serial, block_.serial, sizeof b.serial);
    std::memcpy(b.firmwareVersion, block_.firmwareVersion, sizeof b.firmwareVersion);
    std::memcpy(b.password, block_.password, sizeof b.password);
    b.cardState = block_.cardState;
    // A new password is taken only when passwordChange is 1 and the new text is non-empty. The
    // last byte is forced to zero so the stored password stays terminated.
    if (received.passwordChange == 1 && received.newPassword[0] != '\0')
        std::memcpy(b.password, received.newPassword, sizeof b.password);
    b.password[sizeof b.password - 1] = '\0';
    // The change request and the system command are cleared, so later reports never repeat them.
    // Callers therefore read systemCommand from the received block before this call.
    b.passwordChange = 0;
    std::memset(b.newPassword, 0, sizeof b.newPassword);
    b.systemCommand = kSystemCommandNone;
    b.deviceName[sizeof b.deviceName - 1] = '\0';
    // The top bit of time zone and month is cleared before the date check.
    b.timeZone &= 0x7F;
    b.month &= 0x7F;
    // A plausible date sets the clock: its difference from system time becomes
    // clockOffsetSeconds_. The day check ignores month length, and mktime normalises 31 February
    // into early March. tm_isdst -1 lets mktime decide daylight saving.
    if (b.year >= 1900 && b.month >= 1 && b.month <= 12 && b.day >= 1 && b.day <= 31 && b.hour <= 23 &&
        b.minute <= 59 && b.second <= 59) {
        std::tm set{};
        set.tm_year = b.year - 1900;
        set.tm_mon = b.month - 1;
        set.tm_mday = b.day;
        set.tm_hour = b.hour;
        set.tm_min = b.minute;
        set.tm_sec = b.second;
        set.tm_isdst = -1;
        const std::time_t wanted = std::mktime(&set);
        if (wanted != std::time_t(-1)) clockOffsetSeconds_ = (long long)(wanted - std::time(nullptr));
    }
    block_ = b;
}

void CSimCamera::ApplyBroadcastBlock(const DeviceParamBlock& block) {
    // Broadcast blocks for another serial or with a different password are ignored without reply.
    if (GetText(block.serial) != config_.serial) return;
    if (GetText(block.password) != Password()) return;
    if (block.command == kParamSetMobile) {
        std::lock_guard lock(stateMutex_);
        // This uses the same 352-byte offset as MobileReport.
        std::memcpy(&mobile_, reinterpret_cast<const char*>(&block) + 352, sizeof mobile_);
        return;
    }
    if (block.command != kParamSetMain) return;
    // The command is read before the block is stored. The restart is scheduled only after the
    // settings are stored, so a factory reset's ResetSettings on the restart thread replaces them.
    const std::uint8_t system = block.systemCommand;
    ApplyMainBlock(block);
    SubscriptionChanged();
    if (system == kSystemCommandReboot || system == kSystemCommandFactoryReset)
        ScheduleRestart(system == kSystemCommandFactoryReset);
}

// ---------------------------------------------------------------- commands

void CSimCamera::HandleCommand(const COrvaneProtocolAX& message, CSimConnection& connection) {
    // Replies use code + 1. acknowledge sends an empty reply only when the request carries Wait=1,
    // while queries (100, 3300, 3304, 3400) and card commands always reply.
    const Field* codeField = message.Find("Command_Param");
    if (!codeField) return;
    const int code = int(codeField->IntValue());
    const bool wait = ValueIs(message.Find("Wait"), "1");
    auto acknowledge = [&] {
        if (wait) connection.Reply(MSG_COMMAND_REPLY, code + 1, {});
    };
    auto armedText = [this] {
        std::lock_guard lock(stateMutex_);
        return std::string(block_.oneKeyArming ? "On" : "Off");
    };

    switch (code) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10:
    case 13: case 14: case 15: case 16:
        HandleHead(code, message, connection);
        acknowledge();
        break;
    case 100:
        connection.Reply(MSG_COMMAND_REPLY, 101, {{"RetAlert", armedText()}});
        break;
    case 101: {
        const Field* value = message.Find("AlertVal");
        if (value) {
            std::lock_guard lock(stateMutex_);
            block_.oneKeyArming = ValueIs(value, "On") ? 1 : 0;
        }
        // The last argument reports success only when AlertVal was present. The current arming
        // state is returned either way.
        connection.Reply(MSG_COMMAND_REPLY, 102, {{"RetAlert", armedText()}}, value != nullptr);
        break;
    }
    case 103: {
        // Quality applies to the stream of the sending connection. Other values leave it unchanged
        // but are still acknowledged.
        const std::string quality = ValueOf(message.Find("AVQVal"));
        if (quality == "Max" || quality == "Mid" || quality == "Min") {
            std::lock_guard lock(stateMutex_);
            quality_[connection.StreamId()] = quality;
        }
        SubscriptionChanged();
        acknowledge();
        break;
    }
    case 3000:
        // Talk audio gets no reply.
        if (const Field* audio = message.Find("audiodata")) AppendTalkAudio(audio->Value());
        break;
    case 3001:
        acknowledge();
        break;
    case 3003: {
        const Field* url = message.Find("url");
        if (url) {
            std::lock_guard lock(stateMutex_);
            CCodePage::CopyToField(block_.rtmpUrl, sizeof block_.rtmpUrl, url->Value(), false);
            // Bit 0 of rtmpBits is set by 3003 and cleared by 3005.
            block_.rtmpBits |= 1;
        }
        if (wait) connection.Reply(MSG_COMMAND_REPLY, code + 1, {}, url != nullptr);
        break;
    }
    case 3005: {
        {
            std::lock_guard lock(stateMutex_);
            block_.rtmpBits &= std::uint8_t(~1u);
        }
        acknowledge();
        break;
    }
    case 3100:
        HandleCard(message, connection);
        break;
    case 3300: {
        const DeviceParamBlock b = SessionBlock();
        connection.Reply(MSG_COMMAND_REPLY, 3301, {{"DevInfo", std::string(reinterpret_cast<const char*>(&b), sizeof b)}});
        break;
    }
    case 3302: {
        const Field* info = message.Find("DevInfo");
        // Longer payloads are accepted and only their first sizeof(DeviceParamBlock) bytes are
        // used. Shorter ones fail with ErrorInfo.
        const bool ok = info && info->ValueLength() >= sizeof(DeviceParamBlock);
        if (ok) {
            DeviceParamBlock b;
            std::memcpy(&b, info->Value().data(), sizeof b);
            const std::uint8_t system = b.systemCommand;
            ApplyMainBlock(b);
            SubscriptionChanged();
            // The reply goes out before the restart is scheduled.
            if (wait) connection.Reply(MSG_COMMAND_REPLY, 3303, {});
            if (system == kSystemCommandReboot || system == kSystemCommandFactoryReset)
                ScheduleRestart(system == kSystemCommandFactoryReset);
        } else if (wait) {
            connection.Reply(MSG_COMMAND_REPLY, 3303, {{"ErrorInfo", "DevInfo"}}, false);
        }
        break;
    }
    case 3304: {
        MobileNetBlock m;
        {
            std::lock_guard lock(stateMutex_);
            m = mobile_;
        }
        connection.Reply(MSG_COMMAND_REPLY, 3305, {{"DevInfo", std::string(reinterpret_cast<const char*>(&m), sizeof m)}});
        break;
    }
    case 3306: {
        const Field* info = message.Find("DevInfo");
        const bool ok = info && info->ValueLength() >= sizeof(MobileNetBlock);
        if (ok) {
            std::lock_guard lock(stateMutex_);
            std::memcpy(&mobile_, info->Value().data(), sizeof mobile_);
        }
        if (wait) connection.Reply(MSG_COMMAND_REPLY, 3307, {}, ok);
        break;
    }
    case 3400: {
        std::string text;
        {
            std::lock_guard lock(stateMutex_);
            text = rfidInfo_;
        }
        connection.Reply(MSG_COMMAND_REPLY, 3401, {{"RfidInfo", text}});
        break;
    }
    case 3402: {
        const Field* text = message.Find("RfidInfo");
        if (text) {
            std::lock_guard lock(stateMutex_);
            rfidInfo_ = std::string(text->Value());
        }
        if (wait) connection.Reply(MSG_COMMAND_REPLY, 3403, {}, text != nullptr);
        break;
    }
    default:
        if (wait) connection.Reply(MSG_COMMAND_REPLY, code + 1, {{"ErrorInfo", "unknown command"}}, false);
        break;
    }
}

void CSimCamera::HandleHead(int code, const COrvaneProtocolAX& message, CSimConnection& connection) {
    // EffectiveStream locks stateMutex_ itself, so it is called first; it also provides the
    // picture size used by code 14.
    const StreamConfig stream = EffectiveStream(connection.StreamId());
    std::lock_guard lock(stateMutex_);
    switch (code) {
    // Steps stop at the limits, and zoom never goes below 0.
    case 1: pan_ = std::max(-kPanLimit, pan_ - 1); break;
    case 2: pan_ = std::min(kPanLimit, pan_ + 1); break;
    case 3: tilt_ = std::max(-kTiltLimit, tilt_ - 1); break;
    case 4: tilt_ = std::min(kTiltLimit, tilt_ + 1); break;
    case 5: zoom_ = std::min(kZoomLimit, zoom_ + 1); break;
    case 6: zoom_ = std::max(0, zoom_ - 1); break;
    case 7: scan_ = 1; break;
    case 8: scan_ = 2; break;
    case 9: scan_ = 3; break;
    case 10: scan_ = 0; break;
    case 13: pan_ = tilt_ = zoom_ = scan_ = 0; break;
    case 14: {
        // Centre on a point of the picture: each eighth of the picture is one step of the head.
        const Field* x = message.Find("X_Axis");
        const Field* y = message.Find("Y_Axis");
        if (!x || !y || stream.width <= 0 || stream.height <= 0) break;
        // Integer division truncates toward zero. At width 352, X=308 gives (308 - 176) * 8 / 352
        // = 3 steps right, X=0 gives -4, and X=200 gives 0.
        const long long dx = (x->IntValue() - stream.width / 2) * 8 / stream.width;
        const long long dy = (y->IntValue() - stream.height / 2) * 8 / stream.height;
        pan_ = int(std::clamp<long long>(pan_ + dx, -kPanLimit, kPanLimit));
        tilt_ = int(std::clamp<long long>(tilt_ + dy, -kTiltLimit, kTiltLimit));
        break;
    }
    case 15: block_.mirror = block_.mirror ? 0 : 1; break;
    case 16: block_.flip = block_.flip ? 0 : 1; break;
    default: break;
    }
}

void CSimCamera::HandleCard(const COrvaneProtocolAX& message, CSimConnection& connection) {
    const Field* typeField = message.Find("Type");
    const int type = typeField ? int(typeField->IntValue()) : 0;
    using Fields = CSimConnection::Fields;
    auto listReply = [&](const std::string& dir, const std::string& start, const std::string& end) {
        // A missing card or directory gets the empty list "0|" followed by a Type 5 reply.
        if (!config_.card || !card_.HasDirectory(dir)) {
            connection.Reply(MSG_COMMAND_REPLY, 3101, Fields{{"Type", "2"}, {"FileList", "0|"}});
            connection.Reply(MSG_COMMAND_REPLY, 3101, Fields{{"Type", "5"}});
            return;
        }
        connection.Reply(MSG_COMMAND_REPLY, 3101, Fields{{"Type", "2"}, {"FileList", card_.FileListText(dir, start, end)}});
    };
    switch (type) {
    case 1:
        connection.Reply(MSG_COMMAND_REPLY, 3101, Fields{{"Type", "1"}, {"DirList", config_.card ? card_.DirListText() : "0|"}});
        break;
    case 2:
        listReply(ValueOf(message.Find("DirName")), ValueOf(message.Find("TimeStart")), ValueOf(message.Find("TimeEnd")));
        break;
    case 3: {
        const Field* start = message.Find("nStartPos");
        const Field* length = message.Find("nOffSet");
        SendFile(ValueOf(message.Find("FileName")), start ? start->IntValue() : -1, length ? length->IntValue() : -1, connection);
        break;
    }
    case 7: {
        const std::string hour = ValueOf(message.Find("DataHourDirName"));
        listReply(hour, "", "");
        // Type 7 echoes the hour directory after its file list.
        connection.Reply(MSG_COMMAND_REPLY, 3101, Fields{{"Type", "7"}, {"DataHourDirName", hour}});
        break;
    }
    default:
        connection.Reply(MSG_COMMAND_REPLY, 3101, Fields{{"Type", std::to_string(type)}, {"ErrorInfo", "Type"}}, false);
        break;
    }
}

void CSimCamera::SendFile(const std::string& name, long long start, long long length, CSimConnection& connection) {
    using Fields = CSimConnection::Fields;
    const auto content = config_.card ? card_.Content(name) : nullptr;
    if (!content) {
        connection.Reply(MSG_COMMAND_REPLY, 3101, Fields{{"Type", "4"}, {"FileName", name}, {"ErrorInfo", "no such file"}}, false);
        return;
    }
    const long long size = (long long)content->size();
    // A negative start means 0, and start is clamped to the file size; a negative length means to
    // the end. For 100000 bytes from 0, the data replies carry 32768, 32768, 32768 and 1696 bytes,
    // and a start past the end sends no data.
    const long long from = std::clamp(start < 0 ? 0LL : start, 0LL, size);
    const long long to = length < 0 ? size : std::min(size, from + length);
    for (long long at = from; at < to; at += (long long)kCardChunk) {
        const std::size_t chunk = std::size_t(std::min<long long>((long long)kCardChunk, to - at));
        connection.Reply(MSG_COMMAND_REPLY, 3101, Fields{{"Type", "3"}, {"FileName", name}, {"FileData", content->substr(std::size_t(at), chunk)}});
    }
    // Every path ends with a Type 4 reply, which carries ErrorInfo when the file is missing.
    connection.Reply(MSG_COMMAND_REPLY, 3101, Fields{{"Type", "4"}, {"FileName", name}});
}

}  // namespace vm::camsim
