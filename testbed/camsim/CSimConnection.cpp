/*
 * Serves one client socket with two threads. The reader parses framed messages and handles login,
 * heartbeats and stream subscriptions itself, passing commands from logged-in clients to the
 * camera. The writer drains a shared queue of prebuilt messages. Replies and stream data meet only
 * in that queue, guarded by queueMutex_, which also guards the subscription changes that
 * PushStream checks. Close is idempotent and may be called from either thread or from outside;
 * Join must follow it before the object is destroyed, and the socket is closed only after both
 * threads have ended.
 */
#include "testbed/camsim/CSimConnection.h"

#include "client/device/SocketHelpers.h"
#include "testbed/camsim/CAnsiText.h"
#include "testbed/camsim/CSimCamera.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace vm::camsim {

namespace {
// Largest message the camera accepts from a client; anything larger ends the connection.
constexpr std::uint32_t kMaxClientBody = 1 << 20;
// Data waiting for a slow client; beyond it video is dropped until the next key frame.
constexpr std::size_t kMaxQueuedBytes = 4 << 20;
// A client sends a heartbeat every 10 s; one silent for this long is gone.
constexpr int kIdleTimeoutMs = 120'000;
// A send blocked longer than this ends the connection.
constexpr int kSendTimeoutMs = 5'000;
// Body size of a reply sent with the "oversize" fault: above the 327,678 bytes clients accept.
constexpr std::size_t kOversizeBody = 400'000;

// A missing field never matches; the comparison ignores case.
bool ValueIs(const Field* field, std::string_view text) { return field && Field::EqualsIgnoreCase(field->Value(), text); }
}  // namespace

CSimConnection::CSimConnection(CSimCamera& camera, int socket) : camera_(camera), socket_(socket) {}

CSimConnection::~CSimConnection() {
    Close();
    Join();
}

void CSimConnection::Start() {
    reader_ = std::thread([this] { ReadLoop(); });
    writer_ = std::thread([this] { WriteLoop(); });
}

void CSimConnection::Close() {
    if (closing_.exchange(true)) return;
    {
        // Taking the lock closes the window between the writer checking its predicate and starting
        // to wait, so the notification below cannot be lost.
        std::lock_guard lock(queueMutex_);  // the writer waits on this condition
    }
    ::shutdown(socket_, SHUT_RDWR);
    // shutdown also wakes a reader blocked in recv and a writer blocked in send.
    queueCv_.notify_all();
}

void CSimConnection::Join() {
    if (reader_.joinable()) reader_.join();
    if (writer_.joinable()) writer_.join();
    // The descriptor is closed only after both threads have exited, so neither can touch a reused
    // descriptor number.
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

bool CSimConnection::ReadMessage(COrvaneProtocolAX& message) {
    std::string buffer(COrvaneProtocolAX::kHeaderSize, '\0');
    // Silence for the idle timeout, a short read or a peer close all end the connection.
    if (RecvExact(socket_, buffer.data(), buffer.size(), kIdleTimeoutMs) != int(buffer.size())) return false;
    const auto bodyLength = COrvaneProtocolAX::BodyLengthOf(buffer);
    // A header without a valid length, or with a body over 1 MiB, ends the connection.
    if (!bodyLength || *bodyLength > kMaxClientBody) return false;
    buffer.resize(COrvaneProtocolAX::kHeaderSize + *bodyLength);
    if (*bodyLength > 0 &&
        RecvExact(socket_, buffer.data() + COrvaneProtocolAX::kHeaderSize, *bodyLength, kIdleTimeoutMs) != int(*bodyLength))
        return false;
    // A body that does not parse ends the connection like a read error.
    return message.Parse(buffer);
}

void CSimConnection::ReadLoop() {
    // The "closeAfter" fault: after this many received messages the connection is dropped.
    const int closeAfter = camera_.Config().faults.closeAfter;
    COrvaneProtocolAX message;
    while (!closing_ && ReadMessage(message)) {
        ++received_;
        Handle(message);
        if (closeAfter > 0 && received_ >= closeAfter) {
            // Let the replies to the last message go out before the connection ends.
            std::unique_lock lock(queueMutex_);
            // The writer notifies after each pop, so this wait ends as soon as the queue drains,
            // or after 2 s at most.
            queueCv_.wait_for(lock, std::chrono::seconds(2), [this] { return queue_.empty() || closing_.load(); });
            break;
        }
    }
    // Subscription flags are cleared before Close so that PushStream refuses new data, and the
    // camera is told only when this client had been receiving a stream.
    const bool wasSubscribed = videoOn_ || audioOn_;
    loggedIn_ = false;
    videoOn_ = false;
    audioOn_ = false;
    Close();
    if (wasSubscribed) camera_.SubscriptionChanged();
    // Set last, so a caller that sees Finished knows this thread no longer touches the camera.
    finished_ = true;
}

void CSimConnection::WriteLoop() {
    for (;;) {
        std::shared_ptr<const std::string> next;
        {
            std::unique_lock lock(queueMutex_);
            queueCv_.wait(lock, [this] { return closing_.load() || !queue_.empty(); });
            // Once closing, anything still queued is dropped unsent.
            if (closing_) return;
            next = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= next->size();
        }
        // Wakes the closeAfter wait in ReadLoop, which is waiting for the queue to empty.
        queueCv_.notify_all();
        // A failed or timed-out send closes the connection, which also stops the reader.
        if (SendAll(socket_, next->data(), next->size(), kSendTimeoutMs) != int(next->size())) {
            Close();
            return;
        }
    }
}

void CSimConnection::Enqueue(std::shared_ptr<const std::string> bytes) {
    {
        std::lock_guard lock(queueMutex_);
        if (closing_) return;
        // Replies are never dropped; they only count toward the bound that stream data checks.
        queuedBytes_ += bytes->size();
        queue_.push_back(std::move(bytes));
    }
    queueCv_.notify_all();
}

void CSimConnection::PushStream(std::shared_ptr<const std::string> message, int streamId, bool key) {
    const bool video = streamId >= 0;
    {
        // Checked under the queue lock that a stop also takes: nothing follows a stop's answer.
        std::lock_guard lock(queueMutex_);
        if (closing_ || !(video ? WantsVideo(streamId) : WantsAudio())) return;
        if (video) {
            // After a drop, P-frames are discarded until a key frame arrives; for example, with 5
            // MiB queued a P-frame is dropped and the flag set, then once the writer is under 4
            // MiB the next key frame is queued and clears it.
            if (waitForKey_ && !key) return;
            // Audio has no key frames, so it is simply dropped while the queue is over the bound.
            if (queuedBytes_ > kMaxQueuedBytes) {
                waitForKey_ = true;
                return;
            }
            waitForKey_ = false;
        } else if (queuedBytes_ > kMaxQueuedBytes) {
            return;
        }
        queuedBytes_ += message->size();
        queue_.push_back(std::move(message));
    }
    queueCv_.notify_all();
}

void CSimConnection::Reply(std::uint16_t type, int code, const Fields& fields, bool success) {
    const FaultConfig& faults = camera_.Config().faults;
    // The "mute" fault suppresses every reply.
    if (faults.mute) return;
    // The "delay" fault holds the reply for delayMs; Close cuts the wait short.
    if (faults.delayMs > 0) {
        std::unique_lock lock(queueMutex_);
        queueCv_.wait_for(lock, std::chrono::milliseconds(faults.delayMs), [this] { return closing_.load(); });
    }
    COrvaneProtocolAX message;
    message.SetType(type);
    // On success "Ret" carries the value set by the fault configuration; a failure always sends
    // "0".
    message.AddField("Ret", success ? faults.ret : "0");
    if (code != 0) message.AddInt("Command_Param", code);
    for (const auto& [name, value] : fields) message.AddField(name, value);
    // Pads the message up to about 400,100 bytes; a 300-byte reply gets a pad value of 399,800
    // bytes plus its field framing.
    if (faults.oversize && message.TotalLength() < kOversizeBody + 100)
        message.AddField("Pad", std::string(kOversizeBody + 100 - message.TotalLength(), 'P'));
    Enqueue(std::make_shared<const std::string>(message.Build()));
}

void CSimConnection::Handle(const COrvaneProtocolAX& message) {
    // Mute also swallows heartbeats, so the client sees a silent camera.
    if (camera_.Config().faults.mute) return;
    switch (message.Type()) {
    case MSG_LOGIN:
        HandleLogin(message);
        break;
    case MSG_HEARTBEAT: {
        // Answered so that a client waiting for any message sees the camera alive.
        COrvaneProtocolAX reply;
        reply.SetType(MSG_HEARTBEAT);
        reply.AddField("Ret", "1");
        Enqueue(std::make_shared<const std::string>(reply.Build()));
        break;
    }
    case MSG_STREAM_CONTROL:
        if (loggedIn_) HandleStreamControl(message);
        break;
    case MSG_COMMAND:
        if (loggedIn_) {
            camera_.HandleCommand(message, *this);
        } else if (ValueIs(message.Find("Wait"), "1")) {
            const Field* code = message.Find("Command_Param");
            Reply(MSG_COMMAND_REPLY, code ? int(code->IntValue()) + 1 : 0, {{"ErrorInfo", CAnsiText::FromUtf8("未登录")}}, false);
        }
        break;
    default:
        break;
    }
}

void CSimConnection::HandleLogin(const COrvaneProtocolAX& message) {
    const Field* user = message.Find("UserName");
    const Field* password = message.Find("Password");
    // A message missing either field is refused without asking the camera.
    const bool ok = user && password && camera_.CheckLogin(user->Value(), password->Value());
    if (camera_.Run().verbose)
        std::fprintf(stderr, "camsim: %s login %s\n", camera_.Serial().c_str(), ok ? "accepted" : "refused");
    if (!ok) {
        Reply(MSG_LOGIN_REPLY, 0, {{"ErrorInfo", CAnsiText::FromUtf8("用户名或密码错误")}}, false);
        return;
    }
    // Set before the reply is queued, so a command sent right after the reply is handled as logged
    // in.
    loggedIn_ = true;
    Reply(MSG_LOGIN_REPLY, 0, {});
}

void CSimConnection::HandleStreamControl(const COrvaneProtocolAX& message) {
    const bool start = ValueIs(message.Find("Command"), "Start");
    // Commands other than Start and Stop are ignored, and the camera is not notified.
    if (!start && !ValueIs(message.Find("Command"), "Stop")) return;
    const Field* type = message.Find("Type");
    // With no "Type" field, the request covers both video and audio.
    const bool video = !type || ValueIs(type, "All") || ValueIs(type, "Video");
    const bool audio = !type || ValueIs(type, "All") || ValueIs(type, "Audio");
    {
        std::lock_guard lock(queueMutex_);
        // Stream 0 selects 0; any other value selects 1, and without the field the previous choice
        // stays.
        if (const Field* id = message.Find("StreamID")) streamId_ = id->IntValue() == 0 ? 0 : 1;
        if (video) {
            // Starting video makes the next queued frame a key frame so the viewer can decode from
            // it.
            if (start) waitForKey_ = true;  // a new viewer starts with a key frame
            videoOn_ = start;
        }
        if (audio) audioOn_ = start;
    }
    // Called after the lock is released so the camera can query this connection's flags.
    camera_.SubscriptionChanged();
}

}  // namespace vm::camsim
