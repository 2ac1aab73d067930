#pragma once
// The account database of kestrel-server (SQLite): users with salted SHA-256 password hashes,
// devices, each user's groups, and bindings (which user owns a device and in which group it sits).
// One connection, guarded by a mutex: the login server, the registration server and the control
// channel call it from their own threads.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace vm::kserver {

enum class StoreResult { Ok, Exists, NotFound, Denied, Invalid, Failed };

struct UserRow {
    std::string name;
    std::string nickname;  // UTF-8
    int type = 0;
    int revision = 0;  // grows with every change of the user's devices: the "dev-version"
};

struct GroupRow {
    int id = 0;
    std::string name;  // UTF-8
    int parent = 0;    // 0: top level
};

struct DeviceRow {
    std::string hid;
    std::string name;  // UTF-8
    int type = 0;
    std::string hversion, sversion, tips;
    std::string url;  // address list, e.g. "ssp://127.0.0.1:5552"
    int groupId = 0;  // of the binding; 0 when bound outside any group
};

class CAccountStore {
public:
    // Longest texts taken (bytes), so every document stays small and every text fits the client's
    // record fields; a longer one is Invalid.
    static constexpr std::size_t kMaxUserName = 127;
    static constexpr std::size_t kMaxPassword = 127;
    static constexpr std::size_t kMaxIdentifier = 64;
    static constexpr std::size_t kMaxText = 255;
    static constexpr std::size_t kMaxUrl = 1023;

    CAccountStore() = default;
    ~CAccountStore();
    CAccountStore(const CAccountStore&) = delete;
    CAccountStore& operator=(const CAccountStore&) = delete;

    // Opens (creating when missing) the database file; ":memory:" keeps it in memory.
    bool Open(const std::string& path, std::string& error);

    // Exists when the name is taken, Invalid for an empty or too long name or password.
    StoreResult AddUser(const std::string& name, const std::string& password, const std::string& nickname);
    bool CheckPassword(const std::string& name, const std::string& password);
    // Denied for a wrong password; a missing optional keeps the stored value.
    StoreResult ModifyUser(const std::string& name, const std::string& password,
                           const std::optional<std::string>& nickname, const std::optional<std::string>& newPassword);
    std::optional<UserRow> User(const std::string& name);

    // A new group of `owner`; returns its id, or -1 (no such user, or `parent` is not the owner's).
    int AddGroup(const std::string& owner, const std::string& name, int parent);
    std::vector<GroupRow> Groups(const std::string& owner);

    // Adds or replaces a device's record (not its binding).
    StoreResult PutDevice(const DeviceRow& device);
    // Binds `hid` to `owner` in group `groupId` (0 or one of the owner's groups). A device the store
    // does not know is created, named after its identifier. Exists when it is bound already.
    StoreResult Bind(const std::string& owner, const std::string& hid, int groupId);
    // NotFound when the device is not bound to `owner`.
    StoreResult Unbind(const std::string& owner, const std::string& hid);
    // NotFound when the device is not bound to `owner`; a missing name keeps the stored one.
    StoreResult ModifyDevice(const std::string& owner, const std::string& hid, const std::optional<std::string>& name,
                             int type);

    // The devices bound to `owner`, in identifier order.
    std::vector<DeviceRow> Devices(const std::string& owner);
    // Every device with an address (the reachability probe's list).
    std::vector<DeviceRow> AllDevices();
    // The user a device is bound to; empty when none.
    std::string OwnerOf(const std::string& hid);

private:
    bool Exec(const char* sql);
    void BumpRevision(const std::string& owner);
    static std::string HashPassword(const std::string& salt, const std::string& password);
    static std::string NewSalt();

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace vm::kserver
