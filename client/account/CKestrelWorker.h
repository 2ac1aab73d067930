#pragma once
// The account-service worker. It owns the three device lists for its lifetime - the public entries,
// the account's devices and groups, and the user's local devices and groups - and keeps the local
// list in the store file. Records are heap objects owned by their list; windows and sessions hold
// plain pointers to them, so a record never moves while it is listed.
#include "client/account/CStoreFile.h"
#include "client/account/DeviceInfo.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace vm {

enum ListKind : int { kPublicList = 0, kAccountList = 1, kLocalList = 2 };

class CKestrelWorker {
public:
    static constexpr std::int32_t kFirstLocalGroupId = 100;
    static constexpr const char* kStoreFileName = "LocalDevInfos.dat";
    static constexpr const char* kDefaultAddress = "ssp://192.168.20.38:5552";

    // Loads the local list from `storeFile` (default: LocalDevInfos.dat in the program folder).
    explicit CKestrelWorker(std::filesystem::path storeFile = {});
    ~CKestrelWorker();
    CKestrelWorker(const CKestrelWorker&) = delete;
    CKestrelWorker& operator=(const CKestrelWorker&) = delete;

    DeviceList& publicList() { return publicList_; }
    DeviceList& accountList() { return accountList_; }
    DeviceList& localList() { return localList_; }
    std::int32_t nextGroupId() const { return nextGroupId_; }
    const std::filesystem::path& storeFile() const { return storeFile_; }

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

private:
    DeviceList* ListOf(int list);
    DeviceInfo* FindLocalDevice(std::string_view deviceId);

    std::filesystem::path storeFile_;
    std::recursive_mutex storeLock_;
    std::int32_t nextGroupId_ = kFirstLocalGroupId;
    DeviceList publicList_;
    DeviceList accountList_;
    DeviceList localList_;
};

}  // namespace vm
