/*
 * Runs a command session with one camera. Connect copies the DeviceInfo, parses host and port from
 * its address, logs in on the caller's thread, then starts a receive thread and a heartbeat
 * thread. The receive thread reads framed replies, dispatches them and logs in again after a
 * failed read. Reply blocks and lists are stored under stateMutex_ and announced to the owner
 * window by posted messages; card file data goes to the open download file under downloadMutex_.
 * Close sets closing_, wakes the socket, stops both threads and closes the socket once Connect's
 * login has left or the bound has passed.
 */
#include "client/device/CKestrelDeviceOper.h"

#include "client/device/COrvaneProtocolAX.h"
#include "client/device/DeviceAddress.h"
#include "client/device/MemoryCardFiles.h"
#include "client/device/SocketHelpers.h"
#include "client/platform/CCodePage.h"
#include "client/platform/CProgramFolder.h"
#include "client/platform/CWindowRegistry.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstring>
#include <thread>

namespace vm {

namespace {

// Only warnings and above are on by default, so the Dispatch trace appears only after debug output
// is enabled for vm.device.oper.
Q_LOGGING_CATEGORY(lcDeviceOper, "vm.device.oper", QtWarningMsg)

using std::chrono::milliseconds;

// The first bytes of a message as printable text, for the debug trace.
QByteArray TraceText(std::string_view message) {
    // Keeps at most 160 bytes; each byte below 0x20 or from 0x7F up becomes '.', so "\x01Ret"
    // traces as ".Ret".
    QByteArray text(message.data(), static_cast<qsizetype>(std::min<std::size_t>(message.size(), 160)));
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '.';
    }
    return text;
}

}  // namespace

// The receive buffer is allocated once and reused by every ReadMessage.
CKestrelDeviceOper::CKestrelDeviceOper()
    : recordFolder_(CProgramFolder::Home() / "ZephyrRecord"),
      receiveBuffer_(std::make_unique<char[]>(kReceiveBufferSize)) {}

// Both threads run lambdas that capture this, so they must end here before any member is
// destroyed.
CKestrelDeviceOper::~CKestrelDeviceOper() {
    Close();
}

void CKestrelDeviceOper::SetRecordFolder(std::filesystem::path folder) {
    std::lock_guard state(stateMutex_);
    recordFolder_ = std::move(folder);
}

bool CKestrelDeviceOper::Connect(const DeviceInfo& device) {
    {
        std::lock_guard life(lifecycleMutex_);
        // started_ stays true after Close and closing_ is never cleared, so an object connects at
        // most once.
        if (started_ || closing_.load()) return false;
        // The shared copy lets callers of Device() keep their record alive even after Close resets
        // device_.
        auto copy = std::make_shared<const DeviceInfo>(device);
        // When the address does not parse, host is empty and port 0, which Login reports as
        // kLoginCannotConnect.
        const auto address = ParseCommandAddress(CCodePage::FromField(copy->address, sizeof copy->address));
        std::lock_guard state(stateMutex_);
        device_ = std::move(copy);
        host_ = address ? address->host : std::string();
        port_ = address ? address->port : 0;
    }
    LoginResult result;
    {
        // Held during the login so Close can wait for it to finish before the socket number is
        // released.
        std::lock_guard connecting(connectMutex_);
        result = Login();
    }
    std::lock_guard life(lifecycleMutex_);
    // Close sets closing_ before taking lifecycleMutex_. Either this check sees it and no thread
    // starts, or the threads start here before Close stops them under the same lock. A thread is
    // never started after Close has stopped them.
    if (closing_.load()) return false;
    started_ = true;
    const auto wake = [this] { socket_.ShutdownForGood(); };
    receiveThread_.SetWaker(wake);
    heartbeatThread_.SetWaker(wake);
    // Started even when the login failed; ReceiveLoop then retries the login itself.
    receiveThread_.Start([this](CWorkerThread& self) { ReceiveLoop(self); });
    heartbeatThread_.Start([this](CWorkerThread& self) { HeartbeatLoop(self); });
    return result == kLoginOk;
}

void CKestrelDeviceOper::Close() {
    // Set first: Connect checks it under lifecycleMutex_, and TcpConnect receives its address.
    closing_.store(true);
    socket_.ShutdownForGood();
    {
        std::lock_guard life(lifecycleMutex_);
        // Each Stop is bounded by kThreadStopBoundMs; on time-out only a warning is logged and
        // Close goes on.
        if (!receiveThread_.Stop(milliseconds(kThreadStopBoundMs))) {
            qCWarning(lcDeviceOper) << "receive thread did not end within its bound";
        }
        if (!heartbeatThread_.Stop(milliseconds(kThreadStopBoundMs))) {
            qCWarning(lcDeviceOper) << "heartbeat thread did not end within its bound";
        }
    }
    {
        // A Connect on another thread was woken by the shutdown; let it leave its login before
        // the socket number is given back to the system.
        std::unique_lock connecting(connectMutex_, std::defer_lock);
        (void)connecting.try_lock_for(milliseconds(kThreadStopBoundMs));
        // Runs whether or not the lock was gained within the bound.
        socket_.CloseSocket();
    }
    std::this_thread::sleep_for(milliseconds(100));
    {
        std::lock_guard state(stateMutex_);
        // With no device copy, LocalPathFor returns empty and Login returns kLoginNoDevice.
        device_.reset();
    }
    EndDownload();
}

// ---- login, reading and dispatch -----------------------------------------------------------

CKestrelDeviceOper::LoginResult CKestrelDeviceOper::Login() {
    // No copy exists before Connect or after Close.
    const auto device = Device();
    if (!device) return kLoginNoDevice;
    // Any previous connection is dropped first, so a re-login from ReceiveLoop starts on a new
    // socket.
    socket_.CloseSocket();
    std::string host;
    std::uint16_t port;
    {
        std::lock_guard state(stateMutex_);
        host = host_;
        port = port_;
    }
    if (port == 0) return kLoginCannotConnect;
    const int fd = TcpConnect(host.c_str(), port, kConnectTimeoutMs, &closing_);
    if (fd < 0 || !socket_.Install(fd)) return kLoginCannotConnect;

    COrvaneProtocolAX login;
    login.SetType(MSG_LOGIN);
    login.AddField("UserName", CCodePage::FromField(device->userName, sizeof device->userName));
    login.AddField("Password", CCodePage::FromField(device->password, sizeof device->password));
    login.AddField("DeviceSerial", CCodePage::FromField(device->deviceId, sizeof device->deviceId));
    // The send result is ignored; a failed send shows up as no reply in ReadMessage.
    socket_.Send(login.Build(), kSendTimeoutMs);

    // Any complete message counts as kLoginOk, whatever its Ret. ReadMessage has already
    // dispatched it, so a MSG_LOGIN_REPLY with Ret 1 triggers the mode's follow-up request.
    if (ReadMessage()) {
        loggedIn_.store(true);
        return kLoginOk;
    }
    socket_.CloseSocket();
    loggedIn_.store(false);
    return kLoginNoReply;
}

bool CKestrelDeviceOper::ReadMessage() {
    const int fd = socket_.Socket();
    if (fd < 0) return false;
    char* buffer = receiveBuffer_.get();
    const int headerSize = static_cast<int>(COrvaneProtocolAX::kHeaderSize);
    if (RecvExact(fd, buffer, COrvaneProtocolAX::kHeaderSize, kReceiveTimeoutMs) != headerSize) {
        return false;
    }
    const auto bodyLength = COrvaneProtocolAX::BodyLengthOf({buffer, COrvaneProtocolAX::kHeaderSize});
    // An unreadable header or a body over kMaxBodyLength drops the read, which bounds the write
    // into receiveBuffer_.
    if (!bodyLength || *bodyLength > kMaxBodyLength) return false;
    if (RecvExact(fd, buffer + headerSize, *bodyLength, kReceiveTimeoutMs) != static_cast<int>(*bodyLength)) {
        return false;
    }
    buffer[headerSize + *bodyLength] = '\0';
    Dispatch({buffer, headerSize + *bodyLength});
    return true;
}

void CKestrelDeviceOper::Dispatch(std::string_view message) {
    qCDebug(lcDeviceOper).noquote() << TraceText(message);
    COrvaneProtocolAX parsed;
    parsed.Parse(message);
    const Field* ret = parsed.Find("Ret");
    if (!ret) return;
    // Any Ret other than exactly "1" posts WM_OPER_COMMAND_FAILED with the current mode in wParam;
    // messages without Ret were dropped above.
    if (ret->Value() != "1") {
        Post(WM_OPER_COMMAND_FAILED, static_cast<WPARAM>(mode_.load()), 0);
        return;
    }
    if (parsed.Type() == MSG_COMMAND_REPLY) HandleCommandReply(parsed);
    else if (parsed.Type() == MSG_LOGIN_REPLY) SendFollowUp();
}

void CKestrelDeviceOper::SendFollowUp() {
    // Runs after every successful login reply, including re-logins from ReceiveLoop, so the mode's
    // first request repeats after each reconnect.
    switch (mode_.load()) {
    case OPER_MODE_CARD: RequestDirList(); break;
    case OPER_MODE_PARAMS: RequestParams(); break;
    case OPER_MODE_RFID: RequestRfidInfo(); break;
    default: break;
    }
}

void CKestrelDeviceOper::HandleCommandReply(const COrvaneProtocolAX& reply) {
    const Field* param = reply.Find("Command_Param");
    const Field* devInfo = reply.Find("DevInfo");
    const std::string_view block = devInfo ? devInfo->Value() : std::string_view();
    // A missing Command_Param is treated as 0.
    switch (param ? param->IntValue() : 0) {
    case kReplyCard:
        HandleCardReply(reply);
        break;
    case kReplyParams: {
        {
            // A short block is copied as far as it goes; the rest keeps its earlier content.
            std::lock_guard state(stateMutex_);
            // The params reply chains RequestExtParams, and only the ext-params reply posts
            // WM_OPER_DEVICE_PARAMS, so the owner hears once, after the second block.
            std::memcpy(&mainArea_.main, block.data(), std::min(block.size(), sizeof mainArea_.main));
        }
        RequestExtParams();
        break;
    }
    case kReplyExtParams: {
        {
            std::lock_guard state(stateMutex_);
            std::memcpy(&extArea_, block.data(), std::min(block.size(), sizeof extArea_));
        }
        Post(WM_OPER_DEVICE_PARAMS, reinterpret_cast<WPARAM>(&extArea_), 3);
        break;
    }
    case kReplyRfid: {
        const Field* info = reply.Find("RfidInfo");
        const std::string_view text = info ? info->Value() : std::string_view();
        // The text goes to the owner as a NUL-terminated heap copy. If the post succeeds, the copy
        // travels with the message; if it fails, it is deleted here.
        auto* copy = new char[text.size() + 1];
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
        if (!CWindowRegistry::PostMessage(owner_.load(), WM_OPER_RFID_INFO, reinterpret_cast<WPARAM>(copy), 0)) {
            delete[] copy;  // nobody is there to own it
        }
        break;
    }
    default:
        break;
    }
}

void CKestrelDeviceOper::HandleCardReply(const COrvaneProtocolAX& reply) {
    const Field* type = reply.Find("Type");
    switch (type ? type->IntValue() : 0) {
    case kCardDirList: {
        const Field* list = reply.Find("DirList");
        std::lock_guard state(stateMutex_);
        // A reply without DirList empties the list; no message is posted.
        dirList_ = list ? ParseCardList(list->Value(), false) : std::vector<struFileItem>();
        break;
    }
    case kCardFileList: {
        const Field* list = reply.Find("FileList");
        {
            std::lock_guard state(stateMutex_);
            fileList_ = list ? ParseCardList(list->Value(), true) : std::vector<struFileItem>();
        }
        // The list is replaced even without the field, but the owner is told only when it was
        // present.
        if (list) Post(WM_OPER_FILE_LIST, 0, 0);
        break;
    }
    case kCardFileData: {
        const Field* name = reply.Find("FileName");
        const Field* data = reply.Find("FileData");
        // A chunk is written only while a file is open and its name matches the requested name,
        // ignoring case; other chunks are dropped.
        if (name && data) AppendDownloadChunk(name->Value(), data->Value());
        break;
    }
    case kCardFileEnd:
        EndDownload();
        Post(WM_OPER_TRANSFER_DONE, 0, 0);
        break;
    case kCardListStatus:
        Post(WM_OPER_LIST_STATUS, 0, 0);
        break;
    case kCardHourDir:
        Post(WM_OPER_TRANSFER_DONE, 0, 0);
        break;
    default:
        break;
    }
}

void CKestrelDeviceOper::Post(unsigned msg, WPARAM wParam, LPARAM lParam) const {
    // owner_ is read at each post, so a later SetOwner applies to later messages; post failures
    // are not reported.
    CWindowRegistry::PostMessage(owner_.load(), msg, wParam, lParam);
}

// ---- threads -------------------------------------------------------------------------------

void CKestrelDeviceOper::ReceiveLoop(CWorkerThread& self) {
    while (!self.WaitForStop(milliseconds(1))) {
        // A failed read marks the session logged out and pauses kReconnectPauseMs, returning early
        // on stop. It then logs in again, ignoring the result, so a camera that is down is retried
        // about every 5 s plus the connect time.
        if (ReadMessage()) continue;
        loggedIn_.store(false);
        if (self.WaitForStop(milliseconds(kReconnectPauseMs))) break;
        Login();
    }
}

void CKestrelDeviceOper::HeartbeatLoop(CWorkerThread& self) {
    // Sends every kHeartbeatMs whatever the login state, ignoring the result; a stop request ends
    // the wait early.
    while (!self.WaitForStop(milliseconds(kHeartbeatMs))) {
        COrvaneProtocolAX heartbeat;
        heartbeat.SetType(MSG_HEARTBEAT);
        socket_.Send(heartbeat.Build(), kSendTimeoutMs);
    }
}

// ---- downloads -----------------------------------------------------------------------------

std::filesystem::path CKestrelDeviceOper::LocalPathFor(std::string_view fileName) const {
    std::lock_guard state(stateMutex_);
    if (!device_) return {};
    // Read under stateMutex_, so the folder and the device copy come from one consistent state.
    return BuildCardDownloadPath(recordFolder_, *device_, fileName);
}

void CKestrelDeviceOper::AppendDownloadChunk(std::string_view fileName, std::string_view data) {
    std::lock_guard download(downloadMutex_);
    if (downloadFile_ && Field::EqualsIgnoreCase(fileName, downloadName_)) {
        std::fwrite(data.data(), 1, data.size(), downloadFile_);
    }
}

void CKestrelDeviceOper::EndDownload() {
    std::lock_guard download(downloadMutex_);
    if (downloadFile_) std::fclose(downloadFile_);
    downloadFile_ = nullptr;
}

// ---- commands ------------------------------------------------------------------------------

int CKestrelDeviceOper::SendCommand(COrvaneProtocolAX& message) {
    message.SetType(MSG_COMMAND);
    // Callers compare this byte count with 0 (SetRfidInfo with 1).
    return socket_.Send(message.Build(), kSendTimeoutMs);
}

bool CKestrelDeviceOper::RequestDirList() {
    COrvaneProtocolAX m;
    m.AddInt("Type", kCardDirList);
    m.AddInt("Command_Param", kCmdCard);
    m.AddInt("Wait", 1);
    return SendCommand(m) > 0;
}

bool CKestrelDeviceOper::RequestFileList(const char* dirName, const char* timeStart, const char* timeEnd) {
    if (!dirName) return false;
    COrvaneProtocolAX m;
    m.AddInt("Type", kCardFileList);
    m.AddInt("Command_Param", kCmdCard);
    m.AddField("DirName", dirName);
    if (timeStart) m.AddField("TimeStart", timeStart);
    if (timeEnd) m.AddField("TimeEnd", timeEnd);
    m.AddInt("Wait", 1);
    return SendCommand(m) > 0;
}

bool CKestrelDeviceOper::RequestFile(const char* fileName) {
    if (!fileName) return false;
    // Computed before taking downloadMutex_, since LocalPathFor takes stateMutex_; the two locks
    // are never held together here.
    const std::filesystem::path local = LocalPathFor(fileName);
    {
        // The previous download ends here even when no new file can be made, so chunks of this
        // request never land in another recording's file.
        std::lock_guard download(downloadMutex_);
        if (downloadFile_) std::fclose(downloadFile_);
        downloadFile_ = nullptr;
        if (!local.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(local.parent_path(), ec);
            // The 'e' mode flag (glibc) opens the file close-on-exec. If the open fails,
            // downloadFile_ stays null, chunks are dropped, and the request is still sent.
            downloadFile_ = std::fopen(local.c_str(), "wbe");
        }
        // Set even when no file was opened, so chunk matching always follows the latest request.
        downloadName_ = fileName;
    }
    COrvaneProtocolAX m;
    m.AddInt("Type", kCardFileData);
    m.AddInt("Command_Param", kCmdCard);
    m.AddField("FileName", fileName);
    m.AddInt("nStartPos", -1);
    m.AddInt("nOffSet", -1);
    m.AddInt("Wait", 1);
    return SendCommand(m) > 0;
}

bool CKestrelDeviceOper::RequestHourDir(const char* name) {
    if (!name) return false;
    COrvaneProtocolAX m;
    m.AddInt("Type", kCardHourDir);
    m.AddInt("Command_Param", kCmdCard);
    m.AddField("DataHourDirName", name);
    m.AddInt("Wait", 1);
    return SendCommand(m) > 0;
}

bool CKestrelDeviceOper::RequestParams() {
    COrvaneProtocolAX m;
    m.AddInt("Command_Param", kCmdGetParams);
    m.AddInt("Wait", 1);
    return SendCommand(m) > 0;
}

bool CKestrelDeviceOper::SetParams(const DeviceParamBlock* block) {
    if (!block) return false;
    COrvaneProtocolAX m;
    m.AddInt("Command_Param", kCmdSetParams);
    // The raw bytes of the struct go out as the field value.
    m.AddField("DevInfo", {reinterpret_cast<const char*>(block), sizeof *block});
    return SendCommand(m) > 0;
}

bool CKestrelDeviceOper::RequestExtParams() {
    COrvaneProtocolAX m;
    m.AddInt("Command_Param", kCmdGetExtParams);
    m.AddInt("Wait", 1);
    return SendCommand(m) > 0;
}

bool CKestrelDeviceOper::SetExtParams(const MobileNetBlock* block) {
    if (!block) return false;
    COrvaneProtocolAX m;
    m.AddInt("Command_Param", kCmdSetExtParams);
    m.AddField("DevInfo", {reinterpret_cast<const char*>(block), sizeof *block});
    return SendCommand(m) > 0;
}

bool CKestrelDeviceOper::RequestRfidInfo() {
    COrvaneProtocolAX m;
    m.AddInt("Command_Param", kCmdGetRfid);
    m.AddInt("Wait", 1);
    return SendCommand(m) > 0;
}

bool CKestrelDeviceOper::SetRfidInfo(std::string_view text) {
    COrvaneProtocolAX m;
    m.AddInt("Command_Param", kCmdSetRfid);
    m.AddField("RfidInfo", text);
    return SendCommand(m) > 1;
}

bool CKestrelDeviceOper::SetRtmpOn(const char* url) {
    // loggedIn_ is set only by a Login that read a reply, and cleared after any failed read.
    if (!loggedIn_.load() || !url) return false;
    COrvaneProtocolAX m;
    m.AddInt("Command_Param", kCmdRtmpOn);
    m.AddField("url", url);
    return SendCommand(m) > 0;
}

bool CKestrelDeviceOper::SetRtmpOff() {
    if (!loggedIn_.load()) return false;
    COrvaneProtocolAX m;
    m.AddInt("Command_Param", kCmdRtmpOff);
    return SendCommand(m) > 0;
}

// ---- results -------------------------------------------------------------------------------

DeviceSettingsRecord CKestrelDeviceOper::MainArea() const {
    std::lock_guard state(stateMutex_);
    // A copy taken under the lock, so a reply stored at the same time cannot tear it.
    return mainArea_;
}

MobileNetBlock CKestrelDeviceOper::ExtArea() const {
    std::lock_guard state(stateMutex_);
    return extArea_;
}

std::vector<struFileItem> CKestrelDeviceOper::DirList() const {
    std::lock_guard state(stateMutex_);
    return dirList_;
}

std::vector<struFileItem> CKestrelDeviceOper::FileList() const {
    std::lock_guard state(stateMutex_);
    return fileList_;
}

std::string CKestrelDeviceOper::Host() const {
    std::lock_guard state(stateMutex_);
    return host_;
}

std::uint16_t CKestrelDeviceOper::Port() const {
    std::lock_guard state(stateMutex_);
    return port_;
}

std::shared_ptr<const DeviceInfo> CKestrelDeviceOper::Device() const {
    std::lock_guard state(stateMutex_);
    // The shared pointer keeps the copy alive for the caller even if Close resets device_
    // meanwhile.
    return device_;
}

}  // namespace vm
