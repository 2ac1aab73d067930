#pragma once
// The account-service worker: the client's single connection to the cloud account service, and
// the owner of the three device lists - the public entries, the account's devices and groups, and
// the user's local devices and groups (kept in the store file). Records are heap objects owned by
// their list; windows and sessions hold plain pointers to them, so a record never moves while it is
// listed.
//
// The session: StartLogin connects to the login server (6 attempts per cycle, server slots chosen
// by the shared failure counter) and sends the login; the receive thread reads every package of the
// session, handles the replies and notifications and reconnects after a broken connection while
// logged in; the heartbeat thread sends "HeartBeat user" every "expire" seconds. One-shot requests
// of the account operations go to the registration server (RequestOnRegistrationPort).
//
// The worker reports to the notification window (the device tree panel) by posting the registered
// message kMessageName; wParam/lParam:
//   (0, 0) login accepted          (0, 1) login refused (wrong password)
//   (0, 2) one connection attempt to the login server failed; AttemptCount() says which, 6 = last
//   (1, 0) logout finished
//   (4, 0) a device-information reply brought ReceivedCount() up to ExpectedTotal()
//   (5, AlarmMessage*) an alarm arrived; the receiver owns the record and deletes it
//   (6, tree item) posted by the unbind dialog through PostEvent: remove that tree item
//   (7, 0) one more element of a device-information reply arrived while a total is expected
// Worker threads never wait for the window.
//
// Threads: every session request other than the heartbeat is built in the one shared builder; a
// Request (from BeginRequest) holds the builder until it is destroyed, so building and sending is
// one step that the user-interface thread and the receive thread never interleave. The public and
// account lists are written by the receive thread under LockLists(); a window that walks them
// while a session is running takes LockLists() too.
//
// Texts: user names and passwords are ANSI (as typed into the login dialog and stored in the
// remembered users); nicknames and device names handed to the account operations are UTF-8.
#include "client/account/CDeviceDirectory.h"
#include "client/account/CLanDeviceList.h"
#include "client/account/CServiceSettings.h"
#include "client/account/CSessionSocket.h"
#include "client/account/CStoreFile.h"
#include "client/account/DeviceInfo.h"
#include "client/account/UserInfo.h"
#include "client/platform/CWorkerThread.h"
#include "client/platform/WindowTypes.h"
#include "sdk/kestrel_protocol/CKestrelPackageBuilder.h"
#include "sdk/kestrel_protocol/CKestrelPackageParser.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

enum ListKind : int { kPublicList = 0, kAccountList = 1, kLocalList = 2 };

// wParam of the worker's registered message.
enum WorkerEvent : WPARAM {
    kEventLogin = 0,             // lParam: kLoginAccepted, kLoginRefused, kLoginConnectFailed
    kEventLogout = 1,
    kEventDirectoryComplete = 4,
    kEventAlarm = 5,             // lParam: AlarmMessage*, owned by the receiver
    kEventRemoveTreeItem = 6,    // lParam: tree item handle
    kEventSyncProgress = 7,
};
enum LoginResult : LPARAM { kLoginAccepted = 0, kLoginRefused = 1, kLoginConnectFailed = 2 };

class CKestrelWorker {
public:
    static constexpr std::int32_t kFirstLocalGroupId = 100;
    static constexpr const char* kStoreFileName = "LocalDevInfos.dat";
    static constexpr const char* kDefaultAddress = "ssp://192.168.20.38:5552";
    static constexpr const char* kMessageName = "ORVANE_KESTRELWORKER_PC20110907094249";
    static constexpr int kLoginAttempts = 6;
    static constexpr int kDefaultHeartbeatSeconds = 30;   // until a login reply gives "expire"
    static constexpr int kExpireDefaultSeconds = 300;     // a login reply without "expire"
    static constexpr int kBindIdLengthLong = 16;
    static constexpr int kBindIdLengthShort = 12;

    // Loads the local list from `storeFile` (default: LocalDevInfos.dat in the program folder) and
    // reads the service settings from `settingsFile` (default: CameraClient.ini there).
    explicit CKestrelWorker(std::filesystem::path storeFile = {},
                            const std::filesystem::path& settingsFile = {});
    // Stops the LAN listener (5,000 ms), the login, receive and heartbeat threads (1,400 ms each),
    // sends "Logout user" when logged in, closes the session and frees every list.
    ~CKestrelWorker();
    CKestrelWorker(const CKestrelWorker&) = delete;
    CKestrelWorker& operator=(const CKestrelWorker&) = delete;

    // ---- Device lists and the local store -------------------------------------------------
    DeviceList& publicList() { return publicList_; }
    DeviceList& accountList() { return accountList_; }
    DeviceList& localList() { return localList_; }
    std::int32_t nextGroupId() const { return nextGroupId_; }
    const std::filesystem::path& storeFile() const { return storeFile_; }
    // Held by the receive thread while it changes the public and account lists, and by Logout
    // while it frees them.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> LockLists() {
        return std::unique_lock(listLock_);
    }

    // Appends the store file's records to the local list.
    void LoadStore();
    // Writes the local list; false when the file could not be replaced (nothing is reported).
    bool SaveStore();
    // 0 added; 1 refused: a local group of that name (ignoring case) exists under that parent.
    // `nameUtf8` is stored in the ANSI code page.
    int AddLocalGroup(std::string_view nameUtf8, std::int32_t parentId);
    // Adds or updates the local device with that identifier (ignoring case); returns 1.
    int PutLocalDevice(std::string_view deviceId, std::string_view host, std::string_view nameUtf8,
                       std::string_view password, std::int32_t parentId);
    // Removes a local device, or a group with its subgroups; devices below move to the top level.
    int RemoveLocalEntry(const DeviceInfo* record);
    bool DeleteStoreFile();
    // Looks `deviceId` up ignoring case; in the account list a missing entry is created.
    DeviceInfo* FindEntry(int list, std::string_view deviceId);
    // Orders the public list and then the account list: by name, then higher online states first.
    void SortLists();

    // ---- Settings, windows, events --------------------------------------------------------
    const CServiceSettings& settings() const { return settings_; }
    CServiceSettings& settings() { return settings_; }
    unsigned messageId() const { return messageId_; }
    void SetNotifyWindow(WindowHandle window) { notifyWindow_.store(window); }
    WindowHandle notifyWindow() const { return notifyWindow_.load(); }
    // The local search dialog while it is open (the LAN listener reports to it).
    void SetLocalSearchWindow(WindowHandle window) { localSearchWindow_.store(window); }
    WindowHandle localSearchWindow() const { return localSearchWindow_.load(); }
    // Posts the registered message to the notification window; false when it is gone.
    bool PostEvent(WPARAM wParam, LPARAM lParam);

    // ---- Session ---------------------------------------------------------------------------
    // Copies both (ANSI) and puts the user name into the first user entry (creating it).
    void SetCredentials(std::string_view userName, std::string_view password);
    std::string userName() const;
    std::string password() const;
    // A copy of the user entries (the account's nickname and type arrive after login).
    std::vector<UserInfo> userEntries() const;

    // Runs the login thread. False when a login cycle is still running or a user is logged in.
    bool StartLogin();
    // When logged in: sends "Logout user", stops the receive and heartbeat threads, closes the
    // session, frees the user entries and the public and account lists, posts (1, 0) and clears
    // the credentials. Does nothing otherwise. The account records are freed before Logout
    // returns: a window holding pointers to them drops them right after the call, not at the
    // (later) event.
    void Logout();
    bool loggedIn() const { return loggedIn_.load() != 0; }
    bool loginRunning() const { return loginThread_.Running(); }
    int attemptCount() const { return attempts_.load(); }
    int failureCount() const { return settings_.failureCount(); }
    int heartbeatSeconds() const { return heartbeatSeconds_.load(); }
    int publicVersion() const { return publicVersion_.load(); }
    int deviceVersion() const { return deviceVersion_.load(); }
    // Progress of a device-information reply, read by the sync window and the tree.
    int expectedTotal() const { return directory_.expectedTotal(); }
    int receivedCount() const { return directory_.receivedCount(); }
    // Status description of the latest registration-port request ("Dev already bind", ...).
    std::string lastReplyText() const;

    // ---- Requests on the shared builder -----------------------------------------------------
    // Holds the shared builder from BeginRequest until it is destroyed.
    class Request {
    public:
        Request(Request&&) = default;
        // Appends one section (value bytes as given).
        Request& Add(std::string_view name, std::string_view value);
    private:
        friend class CKestrelWorker;
        Request(std::recursive_mutex& lock, CKestrelPackageBuilder& builder);
        std::unique_lock<std::recursive_mutex> lock_;
        CKestrelPackageBuilder* builder_;
    };
    // Resets the builder and sets the header "<command> <resource>"; with credentials it adds the
    // "username" and "password" sections.
    [[nodiscard]] Request BeginRequest(std::string_view command, std::string_view resource,
                                       bool withCredentials);
    // Sends the builder's message on the session socket if there is one, then resets the builder.
    bool SendRequest();
    // Sends the request built in the shared builder to the registration server (slot by the
    // failure counter, 2,000 ms connect) on a connection of its own and reads one reply; keeps its
    // status description as the last reply text (empty when nothing complete came back). The
    // builder is reset and released before the exchange, so the session is never held up by it.
    // True exactly when the reply's status is 200.
    bool RequestOnRegistrationPort(Request&& request);
    // "get all-dev" (cseq 2000) and then "get online-dev" (cseq 5).
    void RequestDeviceList();
    // While logged in: one "device-id" or "group-id" section per account entry, at most 50 per
    // message, each message closed by "cseq" "<index> [<resource>]" (index 0..6: versions,
    // pub-list, dev-list, dev-info, usr-info, dev-status, dev-auth).
    void QueryEntries(int resourceIndex);

    // ---- Account operations (registration server; non-zero on success) ---------------------
    int RegisterUser(std::string_view userName, std::string_view password, std::string_view nicknameUtf8);
    // A new password (not empty) becomes the session's password after success.
    int ModifyUser(std::string_view userName, std::string_view currentPassword,
                   std::string_view newNicknameUtf8, std::string_view newPassword);
    // Empty user name / password: the session's credentials. Bind needs a logged-in session. The
    // identifier must be 16 or 12 characters; anything else is refused before any request. After
    // success the camera is told (when the LAN list holds it) and the device list is requested;
    // an unbind also removes the first account record of that identifier.
    int BindDevice(std::string_view userName, std::string_view deviceId, std::string_view password);
    int UnbindDevice(std::string_view userName, std::string_view deviceId, std::string_view password);
    int ModifyDevice(std::string_view deviceId, std::string_view nameUtf8, int type);

    // ---- Local-network discovery (the listener thread is started by the device tree) --------
    CLanDeviceList& lanDevices() { return lanDevices_; }
    CWorkerThread& lanListenerThread() { return lanListener_; }

private:
    friend class CDeviceDirectory;
    friend class CAccountRequests;

    DeviceList* ListOf(int list);
    DeviceInfo* FindLocalDevice(std::string_view deviceId);

    // Session internals (CKestrelWorkerSession.cpp).
    void LoginThread(CWorkerThread& self);
    void ReceiveThread(CWorkerThread& self);
    void HeartbeatThread(CWorkerThread& self);
    std::string LoginMessage();
    bool ConnectCycle(const std::string& loginMessage, CWorkerThread& self);
    bool ReceiveOnePackage();
    void Dispatch(char* package, int length);
    void HandleLoginReply();
    void HandleReply(char* package, int length);
    void HandleNotification();
    bool ReadBody(int length, std::string& body);
    bool WaitHeartbeat(CWorkerThread& self);
    void StopSessionThreads();
    void SendLogoutMessage();
    void FreeAccountData();
    std::string ParserSection(const char* name);
    std::string ParserWord(bool resource);

    // Lists and store.
    std::filesystem::path storeFile_;
    std::recursive_mutex storeLock_;
    std::int32_t nextGroupId_ = kFirstLocalGroupId;
    std::recursive_mutex listLock_;
    DeviceList publicList_;
    DeviceList accountList_;
    DeviceList localList_;

    // Settings and windows.
    CServiceSettings settings_;
    unsigned messageId_ = 0;
    std::atomic<WindowHandle> notifyWindow_{0};
    std::atomic<WindowHandle> localSearchWindow_{0};

    // Session state.
    mutable std::mutex credentialLock_;  // credentials, user entries, last reply text
    char userName_[128] = {};
    char password_[128] = {};
    std::vector<UserInfo> userEntries_;
    std::string lastReplyText_;
    std::atomic<int> loggedIn_{0};
    std::atomic<int> heartbeatSeconds_{kDefaultHeartbeatSeconds};
    std::atomic<int> attempts_{0};
    std::atomic<int> publicVersion_{0};
    std::atomic<int> deviceVersion_{0};
    std::atomic<bool> cancelConnect_{false};
    CSessionSocket socket_;
    std::recursive_mutex builderLock_;
    CKestrelPackageBuilder builder_;
    CKestrelPackageParser parser_;  // receive thread only
    CDeviceDirectory directory_{*this};
    CLanDeviceList lanDevices_;

    // Threads; the LAN listener is started by the device tree panel and stopped first.
    CWorkerThread lanListener_;
    CWorkerThread loginThread_;
    CWorkerThread receiveThread_;
    CWorkerThread heartbeatThread_;
};

}  // namespace vm
