/*
 * Holds the worker's list and store operations and its lifetime. The constructor resolves the
 * store file and loads the local list. Local groups and devices are added, updated and removed
 * under storeLock_, and each change is written back through SaveStore. FindEntry searches any of
 * the three lists, and the account operations each hand off to a temporary CAccountRequests built
 * on the worker. The destructor stops the LAN listener, logs out, stops the session threads,
 * closes the socket and frees the lists, in that order.
 */
#include "client/account/CKestrelWorker.h"

#include "client/account/CAccountRequests.h"

#include "client/platform/CCodePage.h"
#include "client/platform/CProgramFolder.h"
#include "client/platform/CWindowRegistry.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <strings.h>

namespace vm {

namespace {

// Text of a fixed char field up to its first NUL, or all N bytes when there is none, so an
// unterminated field is never read past its end.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
    return {field, strnlen(field, N)};
}

// Copies into the field through CCodePage::CopyToField with the field's full size N; `utf8` is
// passed on unchanged.
template <std::size_t N>
void SetField(char (&field)[N], std::string_view text, bool utf8 = false) {
    CCodePage::CopyToField(field, N, text, utf8);
}

// Case-insensitive equality: the lengths are compared first, so "abc" and "ABCD" differ without
// any bytes being compared, and strncasecmp only reads bytes that lie inside both views.
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Every byte of the record starts at zero, so fields that are not set later, such as removed and
// isGroup, read 0.
std::unique_ptr<DeviceInfo> ZeroedRecord() {
    auto record = std::make_unique<DeviceInfo>();
    std::memset(record.get(), 0, sizeof(DeviceInfo));
    return record;
}

}  // namespace

// An empty `storeFile` falls back to kStoreFileName in the program folder; LoadStore runs last,
// once storeFile_ is set.
CKestrelWorker::CKestrelWorker(std::filesystem::path storeFile, const std::filesystem::path& settingsFile)
    : storeFile_(storeFile.empty() ? CProgramFolder::File(kStoreFileName) : std::move(storeFile)),
      settings_(settingsFile),
      messageId_(CWindowRegistry::RegisterWindowMessage(kMessageName)) {
    LoadStore();
}

CKestrelWorker::~CKestrelWorker() {
    lanListener_.Stop(std::chrono::milliseconds(5000));
    // The logout goes out before the threads are stopped: stopping the receive thread shuts the
    // session socket down to wake its read.
    if (loggedIn()) SendLogoutMessage();
    // Cleared before the threads stop, so shutting the socket down does not count as a broken
    // connection while logged in, and the receive thread does not reconnect.
    loggedIn_.store(0);
    StopSessionThreads();
    socket_.Close();
    FreeAccountData();
    lanDevices_.Clear();
}

// A store that Read cannot return leaves the list and nextGroupId_ unchanged; nextGroupId_ is
// taken only when the file holds a value.
void CKestrelWorker::LoadStore() {
    std::lock_guard lock(storeLock_);
    auto contents = CStoreFile::Read(storeFile_);
    if (!contents) return;
    if (contents->nextGroupId) nextGroupId_ = *contents->nextGroupId;
    for (auto& record : contents->records) {
        // A removed device is kept at the top level; a removed group is dropped here.
        if (record->removed == 1) {
            // Groups removed with their parent are dropped; their devices already moved up.
            record->parentId = 0;
            if (record->isGroup) continue;
        }
        record->inView = 0;
        record->isLocal = 1;
        record->status = 0;
        localList_.push_back(std::move(record));
    }
}

bool CKestrelWorker::SaveStore() {
    std::lock_guard lock(storeLock_);
    return CStoreFile::Write(storeFile_, nextGroupId_, localList_);
}

// The duplicate check compares the name as stored in the field after ANSI conversion, not the
// input. A new group takes nextGroupId_, which then increments. It returns 0 even when SaveStore
// fails.
int CKestrelWorker::AddLocalGroup(std::string_view nameUtf8, std::int32_t parentId) {
    std::lock_guard lock(storeLock_);
    const std::string ansi = CCodePage::Utf8ToAnsi(nameUtf8);
    auto record = ZeroedRecord();
    SetField(record->name, ansi);
    const std::string_view stored = FieldText(record->name);
    for (const auto& other : localList_) {
        if (other->isGroup && other->parentId == parentId && SameText(FieldText(other->name), stored))
            return 1;
    }
    record->parentId = parentId;
    record->groupId = nextGroupId_++;
    record->isGroup = 1;
    record->isLocal = 1;
    localList_.push_back(std::move(record));
    SaveStore();
    return 0;
}

// Takes no lock of its own; PutLocalDevice calls it while holding storeLock_.
DeviceInfo* CKestrelWorker::FindLocalDevice(std::string_view deviceId) {
    for (const auto& record : localList_) {
        if (SameText(FieldText(record->deviceId), deviceId)) return record.get();
    }
    return nullptr;
}

int CKestrelWorker::PutLocalDevice(std::string_view deviceId, std::string_view host,
                                   std::string_view nameUtf8, std::string_view password,
                                   std::int32_t parentId) {
    std::lock_guard lock(storeLock_);
    DeviceInfo* record = FindLocalDevice(deviceId);
    if (!record) {
        auto fresh = ZeroedRecord();
        fresh->parentId = parentId;
        record = fresh.get();
        localList_.push_back(std::move(fresh));
    }
    // A removed record moves to the top level; its removed flag is left as it is.
    if (record->removed == 1) record->parentId = 0;

    record->isLocal = 1;
    record->status = kStatusOnline;
    record->nameCoding = kNameCodingUtf8;
    SetField(record->deviceId, deviceId);
    SetField(record->name, "IPCam");
    SetField(record->userName, "admin");
    SetField(record->password, password);
    SetField(record->address, kDefaultAddress);
    if (!host.empty()) {
        SetField(record->address, "ssp://" + std::string(host) + ":5552");
        SetField(record->host, host);
    }
    if (!nameUtf8.empty()) SetField(record->name, nameUtf8, true);
    SaveStore();
    return 1;
}

// Returns 1 in every case, even when `record` is not in the list.
int CKestrelWorker::RemoveLocalEntry(const DeviceInfo* record) {
    std::lock_guard lock(storeLock_);
    auto it = std::find_if(localList_.begin(), localList_.end(),
                           [record](const auto& r) { return r.get() == record; });
    if (it == localList_.end()) {
        SaveStore();
        return 1;
    }

    // Descendants of a group, at any depth. A damaged store may hold groups that are their own
    // ancestors: every group is visited once, so such a cycle ends.
    std::vector<DeviceInfo*> descendants;
    if ((*it)->isGroup) {
        std::set<std::int32_t> visited{(*it)->groupId};
        std::vector<std::int32_t> pending{(*it)->groupId};
        while (!pending.empty()) {
            const std::int32_t group = pending.back();
            pending.pop_back();
            for (const auto& r : localList_) {
                // Skips the group itself, so a group whose parentId equals its own groupId is not
                // collected as its own descendant.
                if (r.get() == record || r->parentId != group) continue;
                descendants.push_back(r.get());
                if (r->isGroup && visited.insert(r->groupId).second) pending.push_back(r->groupId);
            }
        }
    }
    // Only the matched record is destroyed; the collected pointers refer to other heap records,
    // which stay where they are.
    localList_.erase(it);
    // Subgroups are only flagged removed, and LoadStore drops them on the next load. Devices move
    // to the top level: for group 100 holding group 101 holding device D, 101 gets removed=1 and D
    // gets parentId 0.
    for (DeviceInfo* d : descendants) {
        if (d->isGroup)
            d->removed = 1;
        else
            d->parentId = 0;
    }
    SaveStore();
    return 1;
}

// True when the file was deleted, or when it did not exist (remove returns false without setting
// an error).
bool CKestrelWorker::DeleteStoreFile() {
    std::lock_guard lock(storeLock_);
    std::error_code ec;
    return std::filesystem::remove(storeFile_, ec) || !ec;
}

DeviceList* CKestrelWorker::ListOf(int list) {
    switch (list) {
        case kPublicList: return &publicList_;
        case kAccountList: return &accountList_;
        case kLocalList: return &localList_;
        default: return nullptr;
    }
}

// Public and account lookups hold LockLists(); the local list is searched without it. In the
// account list a miss appends a zeroed record carrying only the identifier, so the result there is
// never null. An unknown list kind gives nullptr.
DeviceInfo* CKestrelWorker::FindEntry(int list, std::string_view deviceId) {
    DeviceList* entries = ListOf(list);
    if (!entries) return nullptr;
    std::unique_lock<std::recursive_mutex> lock;
    if (list != kLocalList) lock = LockLists();
    for (const auto& record : *entries) {
        if (SameText(FieldText(record->deviceId), deviceId)) return record.get();
    }
    if (list != kAccountList) return nullptr;
    auto fresh = ZeroedRecord();
    SetField(fresh->deviceId, deviceId);
    entries->push_back(std::move(fresh));
    return entries->back().get();
}

// Both sorts happen under one hold of the list lock; the local list is left unsorted.
void CKestrelWorker::SortLists() {
    auto lock = LockLists();
    CDeviceDirectory::SortList(publicList_);
    CDeviceDirectory::SortList(accountList_);
}

// The window handle is read atomically at the moment of posting.
bool CKestrelWorker::PostEvent(WPARAM wParam, LPARAM lParam) {
    return CWindowRegistry::PostMessage(notifyWindow_.load(), messageId_, wParam, lParam);
}

// Each account operation builds a temporary CAccountRequests on this worker and returns its
// result.
int CKestrelWorker::RegisterUser(std::string_view userName, std::string_view password,
                                 std::string_view nicknameUtf8) {
    return CAccountRequests(*this).RegisterUser(userName, password, nicknameUtf8);
}

int CKestrelWorker::ModifyUser(std::string_view userName, std::string_view currentPassword,
                               std::string_view newNicknameUtf8, std::string_view newPassword) {
    return CAccountRequests(*this).ModifyUser(userName, currentPassword, newNicknameUtf8, newPassword);
}

int CKestrelWorker::BindDevice(std::string_view userName, std::string_view deviceId, std::string_view password) {
    return CAccountRequests(*this).BindDevice(userName, deviceId, password);
}

int CKestrelWorker::UnbindDevice(std::string_view userName, std::string_view deviceId,
                                 std::string_view password) {
    return CAccountRequests(*this).UnbindDevice(userName, deviceId, password);
}

int CKestrelWorker::ModifyDevice(std::string_view deviceId, std::string_view nameUtf8, int type) {
    return CAccountRequests(*this).ModifyDevice(deviceId, nameUtf8, type);
}

}  // namespace vm
