#pragma once
// A command session with one camera: a TCP connection that logs in with the camera's user name,
// password and serial, keeps itself alive with a heartbeat every 10 s, reconnects 5 s after a
// failed read, and hands every result to its owner window by posted WM_OPER_* messages.
// A dialog creates it, sets owner and mode, calls Connect, sends commands, reads the stored
// results after the matching message, and deletes it (which closes it).
#include "client/account/DeviceInfo.h"
#include "client/device/CSocketSender.h"
#include "client/device/DeviceOperTypes.h"
#include "client/device/DeviceSettingsRecord.h"
#include "client/device/MobileNetBlock.h"
#include "client/device/struFileItem.h"
#include "client/platform/CWorkerThread.h"
#include "client/platform/WindowTypes.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

class COrvaneProtocolAX;

class CKestrelDeviceOper {
public:
    static constexpr int kConnectTimeoutMs = 2000;
    static constexpr int kSendTimeoutMs = 1000;
    static constexpr int kReceiveTimeoutMs = 60000;
    static constexpr std::uint32_t kMaxBodyLength = 0x4FFFE;     // larger replies are refused
    static constexpr std::size_t kReceiveBufferSize = 3110400;
    static constexpr int kHeartbeatMs = 10000;
    static constexpr int kReconnectPauseMs = 5000;
    static constexpr int kThreadStopBoundMs = 1400;

    CKestrelDeviceOper();
    ~CKestrelDeviceOper();
    CKestrelDeviceOper(const CKestrelDeviceOper&) = delete;
    CKestrelDeviceOper& operator=(const CKestrelDeviceOper&) = delete;

    void SetOwner(WindowHandle owner) { owner_ = owner; }
    void SetMode(OperMode mode) { mode_ = mode; }
    OperMode Mode() const { return mode_; }
    // Root of the recording folder; downloads go below it (default ~/ZephyrRecord).
    void SetRecordFolder(std::filesystem::path folder);

    // Copies the record, logs in (up to 2 s connect + 60 s reply) and starts the receive and
    // heartbeat threads whether or not the login worked. True when a reply to the login came.
    // Close may be called from another thread meanwhile: Connect then returns false promptly.
    bool Connect(const DeviceInfo& device);
    // Ends both threads (each within 1.4 s, woken from reads and pauses), closes the socket and
    // frees the device copy. Also run by the destructor.
    void Close();

    // Commands: true when the request was written to the socket.
    bool RequestDirList();
    // start/end may be null (the fields are then left out); false when dirName is null.
    bool RequestFileList(const char* dirName, const char* timeStart, const char* timeEnd);
    // Creates the local file (see LocalPathFor), then asks for the whole file.
    bool RequestFile(const char* fileName);
    bool RequestHourDir(const char* name);
    bool RequestParams();
    bool SetParams(const DeviceParamBlock* block);
    bool RequestExtParams();
    bool SetExtParams(const MobileNetBlock* block);
    bool RequestRfidInfo();
    // True when more than one byte went out.
    bool SetRfidInfo(std::string_view text);
    // Need a logged-in session; On also needs a url.
    bool SetRtmpOn(const char* url);
    bool SetRtmpOff();

    // Results; each is a copy taken under the session's lock.
    bool LoggedIn() const { return loggedIn_.load(); }
    DeviceSettingsRecord MainArea() const;
    MobileNetBlock ExtArea() const;
    std::vector<struFileItem> DirList() const;
    std::vector<struFileItem> FileList() const;
    // Where RequestFile(fileName) writes; empty without a device copy or for an empty name.
    std::filesystem::path LocalPathFor(std::string_view fileName) const;
    // Host and port parsed by Connect (port 0: the address gave none, the camera is unreachable).
    std::string Host() const;
    std::uint16_t Port() const;

private:
    enum LoginResult { kLoginCannotConnect = 0, kLoginOk = 1, kLoginNoReply = 2, kLoginNoDevice = 4 };

    LoginResult Login();
    bool ReadMessage();
    void Dispatch(std::string_view message);
    void HandleCommandReply(const COrvaneProtocolAX& reply);
    void HandleCardReply(const COrvaneProtocolAX& reply);
    void SendFollowUp();
    void Post(unsigned msg, WPARAM wParam, LPARAM lParam) const;
    // Sends a MSG_COMMAND; returns the bytes sent.
    int SendCommand(COrvaneProtocolAX& message);
    void ReceiveLoop(CWorkerThread& self);
    void HeartbeatLoop(CWorkerThread& self);
    void AppendDownloadChunk(std::string_view fileName, std::string_view data);
    void EndDownload();
    std::shared_ptr<const DeviceInfo> Device() const;

    std::atomic<WindowHandle> owner_{0};
    std::atomic<OperMode> mode_{OPER_MODE_PLAIN};

    mutable std::mutex stateMutex_;  // device copy, address, record folder, areas, lists
    std::shared_ptr<const DeviceInfo> device_;
    std::string host_;
    std::uint16_t port_ = 0;
    std::filesystem::path recordFolder_;
    DeviceSettingsRecord mainArea_{};
    MobileNetBlock extArea_{};
    std::vector<struFileItem> dirList_;
    std::vector<struFileItem> fileList_;

    std::mutex downloadMutex_;
    std::FILE* downloadFile_ = nullptr;
    std::string downloadName_;

    CSocketSender socket_;
    std::atomic<bool> loggedIn_{false};
    std::atomic<bool> closing_{false};
    std::unique_ptr<char[]> receiveBuffer_;

    std::mutex lifecycleMutex_;      // thread start (Connect) against thread stop (Close)
    std::timed_mutex connectMutex_;  // held while Connect logs in on its caller's thread
    bool started_ = false;
    CWorkerThread receiveThread_;
    CWorkerThread heartbeatThread_;
};

}  // namespace vm
