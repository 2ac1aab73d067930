// The session side of the worker: login, receive and heartbeat threads, requests, dispatch of
// replies and notifications, registration-port requests and logout.
#include "client/account/AlarmMessage.h"
#include "client/account/CKestrelWorker.h"
#include "client/device/SocketHelpers.h"
#include "client/platform/CCodePage.h"
#include "client/platform/CWindowRegistry.h"

#include <tinyxml2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <strings.h>
#include <unistd.h>

namespace vm {

namespace {

using namespace std::chrono_literals;

constexpr int kLoginConnectTimeoutMs = 5000;
constexpr int kRegisterConnectTimeoutMs = 2000;
constexpr int kPrefixTimeoutMs = 5000;
constexpr int kPackageTimeoutMs = 15000;
constexpr int kBodyTimeoutMs = 5000;
constexpr int kRegisterReplyTimeoutMs = 5000;
constexpr int kRegisterSendTimeoutMs = 5000;
constexpr int kSessionBufferSize = 65535;
constexpr std::size_t kEntriesPerQuery = 50;
constexpr std::size_t kLastReplyTextSize = 2048;
constexpr auto kThreadStopBound = 1400ms;
// A cycle of refused attempts takes no time on a reachable host; the pause keeps a broken
// session from spinning (and from flooding the window with events) while it keeps trying.
constexpr auto kReconnectPause = 2s;
constexpr auto kHeartbeatSlice = 250ms;

constexpr const char* kResources[] = {"versions", "pub-list", "dev-list", "dev-info",
                                      "usr-info", "dev-status", "dev-auth"};

// Makes a cseq value from a kResources index, so Cseq(5) gives "5 [dev-status]"; callers must pass
// 0 to 6.
std::string Cseq(int index) {
    char text[64];
    std::snprintf(text, sizeof text, "%d [%s]", index, kResources[index]);
    return text;
}

// Stops at the first NUL or at the field size, so a full field with no terminator still yields all
// its bytes without reading past it.
std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

// ---- Credentials ----------------------------------------------------------------------------

void CKestrelWorker::SetCredentials(std::string_view userName, std::string_view password) {
    // Both fields are written under credentialLock_, the lock the accessors below take, so a
    // reader never sees half of an update. The first user entry is created zero-filled if none
    // exists, and only its name is refreshed; its other fields are kept.
    std::lock_guard lock(credentialLock_);
    CCodePage::CopyToField(userName_, sizeof userName_, userName, false);
    CCodePage::CopyToField(password_, sizeof password_, password, false);
    if (userEntries_.empty()) {
        UserInfo entry;
        std::memset(&entry, 0, sizeof entry);
        userEntries_.push_back(entry);
    }
    CCodePage::CopyToField(userEntries_.front().userName, sizeof(UserInfo::userName), userName, false);
}

// Each accessor returns a copy made under credentialLock_, so session threads get a consistent
// snapshot.
std::string CKestrelWorker::userName() const {
    std::lock_guard lock(credentialLock_);
    return FieldText(userName_, sizeof userName_);
}

std::string CKestrelWorker::password() const {
    std::lock_guard lock(credentialLock_);
    return FieldText(password_, sizeof password_);
}

std::vector<UserInfo> CKestrelWorker::userEntries() const {
    std::lock_guard lock(credentialLock_);
    return userEntries_;
}

std::string CKestrelWorker::lastReplyText() const {
    std::lock_guard lock(credentialLock_);
    return lastReplyText_;
}

// ---- Requests -------------------------------------------------------------------------------

CKestrelWorker::Request::Request(std::recursive_mutex& lock, CKestrelPackageBuilder& builder)
    : lock_(lock), builder_(&builder) {}

// The value is copied into a local string so the builder gets a writable buffer of exactly
// value.size() bytes; the name is passed as is. Returning *this lets sections chain.
CKestrelWorker::Request& CKestrelWorker::Request::Add(std::string_view name, std::string_view value) {
    std::string copy(value);
    builder_->addSection(name.data(), static_cast<int>(name.size()), copy.data(), static_cast<int>(copy.size()));
    return *this;
}

CKestrelWorker::Request CKestrelWorker::BeginRequest(std::string_view command, std::string_view resource,
                                                     bool withCredentials) {
    // Resets the shared builder and writes the header "command resource", optionally followed by
    // username and password sections. The caller adds sections to the returned Request, and
    // SendRequest then sends them and resets the builder. builderLock_ is recursive, so the same
    // thread can take it again.
    Request request(builderLock_, builder_);
    builder_.reset();
    const std::string header = std::string(command) + " " + std::string(resource);
    builder_.setHeader(header.c_str(), 1);
    if (withCredentials) request.Add("username", userName()).Add("password", password());
    return request;
}

bool CKestrelWorker::SendRequest() {
    std::lock_guard lock(builderLock_);
    // An empty builder sends nothing and returns false. The builder is reset either way, so a
    // failed request is not sent again along with the next one.
    const bool sent = builder_.getDataLen() > 0 && socket_.Send(builder_.getBuffer(), builder_.getDataLen());
    builder_.reset();
    return sent;
}

// Uses its own short TCP connection to the register host, not the session socket. The message is
// copied out of the shared builder inside the scope that holds the moved Request, so the builder
// is released before the blocking exchange. Only a reply that parses with status 200 counts as
// success.
bool CKestrelWorker::RequestOnRegistrationPort(Request&& request) {
    std::string message;
    {
        Request held = std::move(request);
        if (builder_.getDataLen() > 0) message.assign(builder_.getBuffer(), std::size_t(builder_.getDataLen()));
        builder_.reset();
    }
    if (message.empty()) return false;
    {
        std::lock_guard lock(credentialLock_);
        // Cleared first, so a failed exchange leaves no earlier reply text behind.
        lastReplyText_.clear();
    }

    const int socket = TcpConnect(settings_.CurrentRegisterHost(), settings_.registerPort(),
                                  kRegisterConnectTimeoutMs);
    if (socket < 0) {
        // A refused connection moves the next attempt of either pair to the other server slot.
        settings_.CountFailure();
        return false;
    }
    int status = -1;
    char prefix[CKestrelPackageParser::kLengthPrefixSize];
    if (SendAll(socket, message.data(), message.size(), kRegisterSendTimeoutMs) == int(message.size()) &&
        RecvExact(socket, prefix, sizeof prefix, kRegisterReplyTimeoutMs) == int(sizeof prefix)) {
        const int length = CKestrelPackageParser::parseLengthPrefix(prefix);
        // max guards against a negative prefix. The extra zeroed byte after the body stays as a
        // terminator.
        std::vector<char> reply(std::size_t(std::max(length, 0)) + 1);
        CKestrelPackageParser parser;
        if (length > 0 && RecvExact(socket, reply.data(), std::size_t(length), kRegisterReplyTimeoutMs) == length &&
            parser.parse(reply.data(), length)) {
            status = parser.getStatusCode();
            char* text = nullptr;
            int textLength = 0;
            parser.getStatusDescription(&text, textLength);
            std::lock_guard lock(credentialLock_);
            if (text && textLength > 0)
                lastReplyText_.assign(text, std::min<std::size_t>(std::size_t(textLength), kLastReplyTextSize - 1));
        }
    }
    ::close(socket);
    // Every failure path leaves status at -1.
    return status == 200;
}

void CKestrelWorker::RequestDeviceList() {
    {
        // Two requests: all devices with cseq 2000, then online devices with cseq 5. Each Request
        // lives in its own scope and ends before the next BeginRequest.
        auto request = BeginRequest("get", "all-dev", false);
        request.Add("cseq", "2000");
        SendRequest();
    }
    auto request = BeginRequest("get", "online-dev", false);
    request.Add("cseq", "5");
    SendRequest();
}

void CKestrelWorker::QueryEntries(int resourceIndex) {
    if (!loggedIn() || resourceIndex < 0 || resourceIndex >= int(std::size(kResources))) return;
    auto lists = LockLists();
    // The account list is sent in batches of 50 ids under the list lock, so 120 entries make three
    // requests of 50, 50 and 20 ids. An empty list sends nothing.
    for (std::size_t first = 0; first < accountList_.size(); first += kEntriesPerQuery) {
        const std::size_t last = std::min(accountList_.size(), first + kEntriesPerQuery);
        auto request = BeginRequest("get", kResources[resourceIndex], false);
        for (std::size_t i = first; i < last; ++i) {
            const DeviceInfo& record = *accountList_[i];
            request.Add(record.isGroup ? "group-id" : "device-id", FieldText(record.deviceId, sizeof record.deviceId));
        }
        request.Add("cseq", Cseq(resourceIndex));
        SendRequest();
    }
}

// ---- Login ----------------------------------------------------------------------------------

bool CKestrelWorker::StartLogin() {
    // Threads and socket left by an earlier cycle are stopped and closed first. cancelConnect_ is
    // cleared last, because StopSessionThreads and the receive thread's waker set it.
    if (loggedIn() || loginThread_.Running()) return false;
    // What is left of an earlier cycle (a refused login, a server that never answered).
    receiveThread_.Stop(kThreadStopBound);
    heartbeatThread_.Stop(kThreadStopBound);
    socket_.Close();
    cancelConnect_.store(false);
    return loginThread_.Start([this](CWorkerThread& self) { LoginThread(self); });
}

std::string CKestrelWorker::LoginMessage() {
    // The Request stays alive until return. The builder is reset so a later SendRequest cannot
    // send the login a second time.
    auto request = BeginRequest("login", "user", true);
    std::string message(builder_.getBuffer(), std::size_t(builder_.getDataLen()));
    builder_.reset();
    return message;
}

void CKestrelWorker::LoginThread(CWorkerThread& self) {
    // The receive thread starts only on a connection. It reads the login reply through Dispatch
    // while loggedIn() is still false.
    if (ConnectCycle(LoginMessage(), self))
        receiveThread_.Start([this](CWorkerThread& thread) { ReceiveThread(thread); });
    // Also without a connection: it ends by itself after its first wait.
    heartbeatThread_.Start([this](CWorkerThread& thread) { HeartbeatThread(thread); });
}

bool CKestrelWorker::ConnectCycle(const std::string& loginMessage, CWorkerThread& self) {
    // Up to kLoginAttempts connects are tried. Passing &cancelConnect_ lets a connect in progress
    // be abandoned. Each refusal counts a failure, which switches the server slot (failures 0 to 1
    // moves from slot 0 to slot 1), and posts its own connect-failed event.
    attempts_.store(0);
    for (int attempt = 0; attempt < kLoginAttempts; ++attempt) {
        if (self.StopRequested() || cancelConnect_.load()) return false;
        attempts_.fetch_add(1);
        const int socket = TcpConnect(settings_.CurrentLoginHost(), settings_.loginPort(),
                                      kLoginConnectTimeoutMs, &cancelConnect_);
        if (socket >= 0) {
            socket_.Attach(socket);
            socket_.Send(loginMessage.data(), int(loginMessage.size()));
            return true;
        }
        if (self.StopRequested() || cancelConnect_.load()) return false;  // abandoned, not failed
        settings_.CountFailure();
        socket_.Close();
        PostEvent(kEventLogin, kLoginConnectFailed);
    }
    return false;
}

// ---- Receive --------------------------------------------------------------------------------

void CKestrelWorker::ReceiveThread(CWorkerThread& self) {
    // The waker cancels any connect in progress and shuts the socket down, so a reconnect cycle or
    // a blocking read in this thread can end once it is asked to stop.
    self.SetWaker([this] {
        cancelConnect_.store(true);
        socket_.Shutdown();
    });
    while (!self.StopRequested()) {
        const bool received = ReceiveOnePackage();
        // Before login only one package is awaited. An accepted login reply sets loggedIn() and
        // the loop goes on. A refusal, a broken stream or 10 s of silence leaves it false and ends
        // the loop.
        if (!loggedIn()) break;
        if (!received && !self.StopRequested()) {
            // Broken while logged in: log in again with the stored credentials.
            if (!ConnectCycle(LoginMessage(), self)) self.WaitForStop(kReconnectPause);
        }
        // A short pause between packages; WaitForStop returns at once when a stop is requested.
        self.WaitForStop(1ms);
    }
    self.SetWaker({});
    // A refused login, or a server that never answered: the connection is of no further use.
    if (!loggedIn()) socket_.Close();
}

// Returns true when a package was dispatched or nothing arrived in time. It returns false only
// when there is no socket or the stream broke, and in the broken case the socket is closed so the
// caller reconnects.
bool CKestrelWorker::ReceiveOnePackage() {
    const int socket = socket_.descriptor();
    if (socket < 0) return false;
    if (!WaitReadable(socket)) return true;  // nothing within 10 s
    char prefix[CKestrelPackageParser::kLengthPrefixSize];
    const int length = RecvExact(socket, prefix, sizeof prefix, kPrefixTimeoutMs) == int(sizeof prefix)
                           ? CKestrelPackageParser::parseLengthPrefix(prefix)
                           : -1;
    if (length <= 0) {
        socket_.Close();
        return false;
    }
    // The extra byte holds the NUL written after the read.
    std::vector<char> package(std::size_t(length) + 1);
    SetSocketBuffers(kSessionBufferSize, socket);
    if (RecvExact(socket, package.data(), std::size_t(length), kPackageTimeoutMs) != length) {
        socket_.Close();
        return false;
    }
    package[std::size_t(length)] = '\0';
    Dispatch(package.data(), length);
    return true;
}

std::string CKestrelWorker::ParserSection(const char* name) {
    char* value = nullptr;
    int length = 0;
    parser_.getSectionByName(name, &value, length);
    // Gives an empty string both for a missing section and for an empty one.
    return value && length > 0 ? std::string(value, std::size_t(length)) : std::string();
}

std::string CKestrelWorker::ParserWord(bool resource) {
    char* text = nullptr;
    int length = 0;
    if (resource)
        parser_.getResourceName(&text, length);
    else
        parser_.getCommand(&text, length);
    return text && length > 0 ? std::string(text, std::size_t(length)) : std::string();
}

void CKestrelWorker::Dispatch(char* package, int length) {
    parser_.parse(package, length);
    // Before login, every package is treated as the login reply.
    if (!loggedIn()) {
        HandleLoginReply();
        return;
    }
    const std::string command = ParserWord(false);
    // The match is a case-insensitive prefix, so "NOTIFY" and "notify-x" both count as
    // notifications; everything else is a reply.
    if (command.size() >= 6 && strncasecmp(command.c_str(), "notify", 6) == 0)
        HandleNotification();
    else
        HandleReply(package, length);
}

void CKestrelWorker::HandleLoginReply() {
    // A refusal leaves loggedIn() false, so the receive loop ends and closes the socket.
    if (parser_.getStatusCode() != 200) {
        PostEvent(kEventLogin, kLoginRefused);
        return;
    }
    // Set before any request is sent, so the replies that follow go to HandleReply.
    loggedIn_.store(1);
    const int expire = parser_.getIntegerSectionWithDefault("expire", kExpireDefaultSeconds);
    // A missing or non-positive "expire" falls back to kExpireDefaultSeconds; for example, expire
    // 0 keeps the default heartbeat interval.
    heartbeatSeconds_.store(expire > 0 ? expire : kExpireDefaultSeconds);
    RequestDeviceList();
    PostEvent(kEventLogin, kLoginAccepted);
    auto request = BeginRequest("get", "usr-info", false);
    request.Add("cseq", Cseq(4));
    SendRequest();
}

void CKestrelWorker::HandleReply(char* package, int length) {
    const int cseq = parser_.getIntegerSectionWithDefault("cseq", 0);
    // A missing cseq reads as 0. Such replies set the versions only while either of them is still
    // 0.
    if (cseq == 0 && (publicVersion_.load() == 0 || deviceVersion_.load() == 0)) {
        publicVersion_.store(parser_.getIntegerSectionWithDefault("pub-version", 0));
        deviceVersion_.store(parser_.getIntegerSectionWithDefault("dev-version", 0));
    }
    const int total = parser_.getIntegerSectionWithDefault("total", 0);
    // The body is not inside the package; it follows it on the socket and is read separately.
    const int bodyLength = CKestrelPackageParser::getContentLength(package, length);
    if (bodyLength <= 0) {
        // A "dev-list" reply announces the total of the "dev-info" replies that follow it.
        directory_.TakeTotal(total);
        return;
    }
    std::string body;
    if (!ReadBody(bodyLength, body)) return;
    tinyxml2::XMLDocument document;
    if (!CDeviceDirectory::ParseBody(body, document)) return;
    directory_.TakeTotal(total);
    directory_.ApplyDocument(cseq, document);
}

// Reads exactly `length` bytes that follow the package on the session socket; the caller passes
// only lengths above 0.
bool CKestrelWorker::ReadBody(int length, std::string& body) {
    const int socket = socket_.descriptor();
    if (std::size_t(length) > CDeviceDirectory::kMaxBodyBytes) {
        // Too large to take: the stream cannot be trusted past it, so the session starts anew.
        socket_.Close();
        return false;
    }
    body.resize(std::size_t(length));
    if (RecvExact(socket, body.data(), body.size(), kBodyTimeoutMs) != length) {
        // The rest of an incomplete body would be read as packages; start the session anew.
        socket_.Close();
        return false;
    }
    return true;
}

void CKestrelWorker::HandleNotification() {
    const std::string resource = ParserWord(true);
    if (resource.starts_with("alarm")) {
        // The alarm is released from its unique_ptr and travels as the LPARAM. The receiver owns
        // it once it is posted; the callback deletes it if it is dropped, and a failed post
        // deletes it here.
        AlarmMessage* alarm = CDeviceDirectory::CreateAlarm(ParserSection("device-id"), ParserSection("title"),
                                                            ParserSection("message"), std::time(nullptr))
                                  .release();
        // A tree that closes with the alarm still queued must not leak it.
        if (!CWindowRegistry::PostMessage(notifyWindow(), messageId(), kEventAlarm, reinterpret_cast<LPARAM>(alarm),
                                          [alarm] { delete alarm; }))
            delete alarm;
    } else if (resource.starts_with("dev-info")) {
        // A dev-info notification without a device id is ignored. Otherwise fresh dev-info (cseq
        // 3) and dev-status (cseq 5) requests are sent for that device.
        const std::string deviceId = ParserSection("device-id");
        if (deviceId.empty()) return;
        {
            auto request = BeginRequest("get", "dev-info", false);
            request.Add("device-id", deviceId).Add("cseq", Cseq(3));
            SendRequest();
        }
        auto request = BeginRequest("get", "dev-status", false);
        request.Add("device-id", deviceId).Add("cseq", Cseq(5));
        SendRequest();
    }
    // Other notifications ("status", "device-id", "username", "data-url", "auth") change nothing.
}

// ---- Heartbeat ------------------------------------------------------------------------------

bool CKestrelWorker::WaitHeartbeat(CWorkerThread& self) {
    // Measured against the interval in force now, so an "expire" that arrives during the first
    // wait takes effect at once.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // The wait is cut into slices of at most 250 ms. It returns true on a stop request and
        // false once the interval has passed; an interval of 30 s takes about 120 slices.
        const auto due = start + std::chrono::seconds(heartbeatSeconds_.load());
        const auto now = std::chrono::steady_clock::now();
        if (now >= due) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now);
        if (self.WaitForStop(std::min<std::chrono::milliseconds>(left, kHeartbeatSlice))) return true;
    }
}

void CKestrelWorker::HeartbeatThread(CWorkerThread& self) {
    for (;;) {
        if (WaitHeartbeat(self) || !loggedIn()) return;
        // Uses a local builder, so the heartbeat never touches builder_ or builderLock_ while a
        // request is being built.
        CKestrelPackageBuilder heartbeat;
        heartbeat.setHeader("HeartBeat user", 1);
        socket_.Send(heartbeat.getBuffer(), heartbeat.getDataLen());
    }
}

// ---- Logout ---------------------------------------------------------------------------------

void CKestrelWorker::SendLogoutMessage() {
    // Sent while still logged in and before the credentials are wiped, because the message carries
    // them.
    auto request = BeginRequest("Logout", "user", true);
    SendRequest();
}

void CKestrelWorker::StopSessionThreads() {
    // Setting cancelConnect_ first lets a connect cycle in the login or receive thread give up
    // early, so each Stop can finish within its bound.
    cancelConnect_.store(true);
    loginThread_.Stop(kThreadStopBound);
    receiveThread_.Stop(kThreadStopBound);
    heartbeatThread_.Stop(kThreadStopBound);
}

void CKestrelWorker::FreeAccountData() {
    {
        // The list lock and credentialLock_ are taken one after the other, never both at once.
        auto lists = LockLists();
        publicList_.clear();
        accountList_.clear();
    }
    std::lock_guard lock(credentialLock_);
    userEntries_.clear();
}

void CKestrelWorker::Logout() {
    // Does nothing when not logged in. The logout is sent while the socket is still open; clearing
    // loggedIn_ then makes the receive loop and the heartbeat end. The credentials are wiped last,
    // after the threads that read them have stopped.
    if (!loggedIn()) return;
    SendLogoutMessage();
    loggedIn_.store(0);
    StopSessionThreads();
    socket_.Close();
    FreeAccountData();
    PostEvent(kEventLogout, 0);
    std::lock_guard lock(credentialLock_);
    std::memset(userName_, 0, sizeof userName_);
    std::memset(password_, 0, sizeof password_);
}

}  // namespace vm
