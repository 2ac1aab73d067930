/*
 * Keeps users, groups, devices and bindings in one SQLite connection; every public method takes
 * mutex_ and uses short-lived Statement objects finalised at scope end. Open must succeed first:
 * it opens or creates the file, sets a busy timeout and applies the schema. Passwords are stored
 * as the hex SHA-256 of a fresh random hex salt followed by the password, and checked with a
 * comparison whose time does not depend on where the texts differ. Every successful change to a
 * user's groups, bindings or bound device records goes through BumpRevision, which raises that
 * user's revision so clients can tell their device list changed.
 */
#include "testbed/kestrel-server/CAccountStore.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <sqlite3.h>

namespace vm::kserver {

namespace {

// Run on every Open; IF NOT EXISTS leaves an existing file's tables as they are. SQLite applies
// foreign_keys per connection, so it must be set on each open. The NOCASE identifiers make "ab12"
// and "AB12" the same device, and hid being the bindings key allows at most one owner per device.
constexpr const char* kSchema = R"sql(
PRAGMA foreign_keys = ON;
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
CREATE TABLE IF NOT EXISTS users(
  name TEXT PRIMARY KEY,
  salt TEXT NOT NULL,
  hash TEXT NOT NULL,
  nickname TEXT NOT NULL DEFAULT '',
  type INTEGER NOT NULL DEFAULT 0,
  revision INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS device_groups(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  owner TEXT NOT NULL REFERENCES users(name),
  name TEXT NOT NULL,
  parent INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS devices(
  hid TEXT PRIMARY KEY COLLATE NOCASE,
  name TEXT NOT NULL,
  type INTEGER NOT NULL DEFAULT 0,
  hversion TEXT NOT NULL DEFAULT '',
  sversion TEXT NOT NULL DEFAULT '',
  tips TEXT NOT NULL DEFAULT '',
  url TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS bindings(
  hid TEXT PRIMARY KEY COLLATE NOCASE REFERENCES devices(hid),
  owner TEXT NOT NULL REFERENCES users(name),
  group_id INTEGER NOT NULL DEFAULT 0);
)sql";

// One prepared statement, finalised when it goes out of scope.
class Statement {
public:
    // When preparing fails statement_ stays null: Row and Done then return false, so a bad
    // statement reads as no row or a failed step, and finalising null does nothing.
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as HashPassword's
        // result can be bound.
        sqlite3_bind_text(statement_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int index, int number) {
        sqlite3_bind_int(statement_, index, number);
        return *this;
    }
    // Row steps once per call and is looped until false for multi-row results; Done expects the
    // statement to finish in one step, as INSERT, UPDATE and DELETE do.
    bool Row() { return statement_ && sqlite3_step(statement_) == SQLITE_ROW; }
    bool Done() { return statement_ && sqlite3_step(statement_) == SQLITE_DONE; }
    std::string Text(int column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        // The byte count keeps embedded NUL bytes; a NULL column gives an empty string.
        return text ? std::string(text, std::size_t(sqlite3_column_bytes(statement_, column))) : std::string();
    }
    int Int(int column) { return sqlite3_column_int(statement_, column); }

private:
    sqlite3_stmt* statement_ = nullptr;
};

bool SameText(const std::string& a, const std::string& b) {
    // Constant time for equal lengths, so a hash comparison tells nothing by its duration.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Column order must match the SELECT lists of Devices and AllDevices: hid to url in 0 to 6, the
// binding's group in 7.
DeviceRow ReadDevice(Statement& row) {
    DeviceRow device;
    device.hid = row.Text(0);
    device.name = row.Text(1);
    device.type = row.Int(2);
    device.hversion = row.Text(3);
    device.sversion = row.Text(4);
    device.tips = row.Text(5);
    device.url = row.Text(6);
    device.groupId = row.Int(7);
    return device;
}

}  // namespace

// Closing a null handle does nothing, so a store that was never opened is destroyed without
// effect.
CAccountStore::~CAccountStore() { sqlite3_close(db_); }

bool CAccountStore::Open(const std::string& path, std::string& error) {
    std::lock_guard lock(mutex_);
    // A failed open may still return a handle holding the error message, which is read before
    // closing it; a null handle means allocation failed.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        error = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    // Waits up to 2000 ms for a lock held by another connection to the same file instead of
    // failing at once as busy.
    sqlite3_busy_timeout(db_, 2000);
    if (!Exec(kSchema)) {
        error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

bool CAccountStore::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::string CAccountStore::NewSalt() {
    QByteArray salt(16, '\0');
    // Fills the 16 bytes as four 32-bit words; the hex form is 32 characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    return salt.toHex().toStdString();
}

// The salt's hex text itself is hashed, not its decoded bytes; the result is 64 hex characters.
std::string CAccountStore::HashPassword(const std::string& salt, const std::string& password) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(salt.data(), qsizetype(salt.size())));
    hash.addData(QByteArrayView(password.data(), qsizetype(password.size())));
    return hash.result().toHex().toStdString();
}

StoreResult CAccountStore::AddUser(const std::string& name, const std::string& password, const std::string& nickname) {
    // Limits are in bytes, so a 127-byte UTF-8 name can hold fewer characters; the nickname may be
    // empty.
    if (name.empty() || password.empty() || name.size() > kMaxUserName || password.size() > kMaxPassword ||
        nickname.size() > kMaxText)
        return StoreResult::Invalid;
    std::lock_guard lock(mutex_);
    // Check and insert run under one lock, so within this process a second AddUser with the same
    // name gets Exists rather than a failed insert.
    if (Statement(db_, "SELECT 1 FROM users WHERE name = ?").Bind(1, name).Row()) return StoreResult::Exists;
    const std::string salt = NewSalt();
    Statement insert(db_, "INSERT INTO users(name, salt, hash, nickname) VALUES(?, ?, ?, ?)");
    insert.Bind(1, name).Bind(2, salt).Bind(3, HashPassword(salt, password)).Bind(4, nickname);
    return insert.Done() ? StoreResult::Ok : StoreResult::Failed;
}

bool CAccountStore::CheckPassword(const std::string& name, const std::string& password) {
    std::lock_guard lock(mutex_);
    Statement row(db_, "SELECT salt, hash FROM users WHERE name = ?");
    row.Bind(1, name);
    // An unknown user gives false without hashing; the stored and computed hashes are compared as
    // hex text.
    return row.Row() && SameText(HashPassword(row.Text(0), password), row.Text(1));
}

StoreResult CAccountStore::ModifyUser(const std::string& name, const std::string& password,
                                      const std::optional<std::string>& nickname,
                                      const std::optional<std::string>& newPassword) {
    // CheckPassword takes mutex_ itself, so it runs before the lock below (std::mutex is not
    // recursive). A wrong password is Denied even when the new values would be Invalid.
    if (!CheckPassword(name, password)) return StoreResult::Denied;
    if ((newPassword && (newPassword->empty() || newPassword->size() > kMaxPassword)) ||
        (nickname && nickname->size() > kMaxText))
        return StoreResult::Invalid;
    std::lock_guard lock(mutex_);
    // Each update commits on its own, so when the password update fails the new nickname stays.
    if (nickname && !Statement(db_, "UPDATE users SET nickname = ? WHERE name = ?").Bind(1, *nickname).Bind(2, name).Done())
        return StoreResult::Failed;
    if (newPassword) {
        // Every password change gets a fresh salt.
        const std::string salt = NewSalt();
        Statement update(db_, "UPDATE users SET salt = ?, hash = ? WHERE name = ?");
        if (!update.Bind(1, salt).Bind(2, HashPassword(salt, *newPassword)).Bind(3, name).Done()) return StoreResult::Failed;
    }
    return StoreResult::Ok;
}

std::optional<UserRow> CAccountStore::User(const std::string& name) {
    std::lock_guard lock(mutex_);
    Statement row(db_, "SELECT name, nickname, type, revision FROM users WHERE name = ?");
    if (!row.Bind(1, name).Row()) return std::nullopt;
    return UserRow{row.Text(0), row.Text(1), row.Int(2), row.Int(3)};
}

int CAccountStore::AddGroup(const std::string& owner, const std::string& name, int parent) {
    // -1 also for a failed insert; an empty group name is accepted.
    if (name.size() > kMaxText) return -1;
    std::lock_guard lock(mutex_);
    if (!Statement(db_, "SELECT 1 FROM users WHERE name = ?").Bind(1, owner).Row()) return -1;
    if (parent != 0 &&
        !Statement(db_, "SELECT 1 FROM device_groups WHERE id = ? AND owner = ?").Bind(1, parent).Bind(2, owner).Row())
        return -1;
    Statement insert(db_, "INSERT INTO device_groups(owner, name, parent) VALUES(?, ?, ?)");
    if (!insert.Bind(1, owner).Bind(2, name).Bind(3, parent).Done()) return -1;
    // Read while mutex_ is still held, so no other insert on this connection can change the last
    // rowid first.
    const int id = int(sqlite3_last_insert_rowid(db_));
    BumpRevision(owner);
    return id;
}

std::vector<GroupRow> CAccountStore::Groups(const std::string& owner) {
    std::lock_guard lock(mutex_);
    std::vector<GroupRow> groups;
    Statement row(db_, "SELECT id, name, parent FROM device_groups WHERE owner = ? ORDER BY id");
    row.Bind(1, owner);
    while (row.Row()) groups.push_back({row.Int(0), row.Text(1), row.Int(2)});
    return groups;
}

StoreResult CAccountStore::PutDevice(const DeviceRow& device) {
    // The identifier must be 1 to 64 bytes; an empty device name is accepted.
    if (device.hid.empty() || device.hid.size() > kMaxIdentifier || device.name.size() > kMaxText ||
        device.hversion.size() > kMaxText || device.sversion.size() > kMaxText || device.tips.size() > kMaxText ||
        device.url.size() > kMaxUrl)
        return StoreResult::Invalid;
    std::lock_guard lock(mutex_);
    Statement upsert(db_,
                     "INSERT INTO devices(hid, name, type, hversion, sversion, tips, url) VALUES(?, ?, ?, ?, ?, ?, ?) "
                     "ON CONFLICT(hid) DO UPDATE SET name = excluded.name, type = excluded.type, "
                     "hversion = excluded.hversion, sversion = excluded.sversion, tips = excluded.tips, url = excluded.url");
    upsert.Bind(1, device.hid).Bind(2, device.name).Bind(3, device.type).Bind(4, device.hversion);
    upsert.Bind(5, device.sversion).Bind(6, device.tips).Bind(7, device.url);
    if (!upsert.Done()) return StoreResult::Failed;
    Statement owner(db_, "SELECT owner FROM bindings WHERE hid = ?");
    // Only a bound device raises its owner's revision.
    if (owner.Bind(1, device.hid).Row()) BumpRevision(owner.Text(0));
    return StoreResult::Ok;
}

StoreResult CAccountStore::Bind(const std::string& owner, const std::string& hid, int groupId) {
    if (hid.empty() || hid.size() > kMaxIdentifier) return StoreResult::Invalid;
    std::lock_guard lock(mutex_);
    // Unknown owner gives Denied, a group not owned by `owner` Invalid, and a device bound to
    // anyone, this owner included, Exists.
    if (!Statement(db_, "SELECT 1 FROM users WHERE name = ?").Bind(1, owner).Row()) return StoreResult::Denied;
    if (groupId != 0 &&
        !Statement(db_, "SELECT 1 FROM device_groups WHERE id = ? AND owner = ?").Bind(1, groupId).Bind(2, owner).Row())
        return StoreResult::Invalid;
    if (Statement(db_, "SELECT 1 FROM bindings WHERE hid = ?").Bind(1, hid).Row()) return StoreResult::Exists;
    // OR IGNORE leaves an existing record untouched; a new one is named after its identifier.
    if (!Statement(db_, "INSERT OR IGNORE INTO devices(hid, name) VALUES(?, ?)").Bind(1, hid).Bind(2, hid).Done())
        return StoreResult::Failed;
    Statement insert(db_, "INSERT INTO bindings(hid, owner, group_id) VALUES(?, ?, ?)");
    if (!insert.Bind(1, hid).Bind(2, owner).Bind(3, groupId).Done()) return StoreResult::Failed;
    BumpRevision(owner);
    return StoreResult::Ok;
}

StoreResult CAccountStore::Unbind(const std::string& owner, const std::string& hid) {
    std::lock_guard lock(mutex_);
    Statement remove(db_, "DELETE FROM bindings WHERE hid = ? AND owner = ?");
    if (!remove.Bind(1, hid).Bind(2, owner).Done()) return StoreResult::Failed;
    // No row removed: the device is not bound, or bound to another user.
    if (sqlite3_changes(db_) == 0) return StoreResult::NotFound;
    BumpRevision(owner);
    return StoreResult::Ok;
}

StoreResult CAccountStore::ModifyDevice(const std::string& owner, const std::string& hid,
                                        const std::optional<std::string>& name, int type) {
    if (name && name->size() > kMaxText) return StoreResult::Invalid;
    std::lock_guard lock(mutex_);
    if (!Statement(db_, "SELECT 1 FROM bindings WHERE hid = ? AND owner = ?").Bind(1, hid).Bind(2, owner).Row())
        return StoreResult::NotFound;
    // The type is always overwritten; only the name can be left as it is.
    Statement update(db_, "UPDATE devices SET name = coalesce(?, name), type = ? WHERE hid = ?");
    if (name) update.Bind(1, *name);  // an unbound parameter is NULL: the name stays
    if (!update.Bind(2, type).Bind(3, hid).Done()) return StoreResult::Failed;
    BumpRevision(owner);
    return StoreResult::Ok;
}

std::vector<DeviceRow> CAccountStore::Devices(const std::string& owner) {
    std::lock_guard lock(mutex_);
    std::vector<DeviceRow> devices;
    Statement row(db_,
                  "SELECT d.hid, d.name, d.type, d.hversion, d.sversion, d.tips, d.url, b.group_id "
                  "FROM bindings b JOIN devices d ON d.hid = b.hid WHERE b.owner = ? ORDER BY d.hid");
    row.Bind(1, owner);
    while (row.Row()) devices.push_back(ReadDevice(row));
    return devices;
}

std::vector<DeviceRow> CAccountStore::AllDevices() {
    std::lock_guard lock(mutex_);
    std::vector<DeviceRow> devices;
    Statement row(db_,
                  "SELECT d.hid, d.name, d.type, d.hversion, d.sversion, d.tips, d.url, coalesce(b.group_id, 0) "
                  "FROM devices d LEFT JOIN bindings b ON b.hid = d.hid WHERE d.url <> '' ORDER BY d.hid");
    while (row.Row()) devices.push_back(ReadDevice(row));
    return devices;
}

std::string CAccountStore::OwnerOf(const std::string& hid) {
    std::lock_guard lock(mutex_);
    Statement row(db_, "SELECT owner FROM bindings WHERE hid = ?");
    // Empty when the device is not bound.
    return row.Bind(1, hid).Row() ? row.Text(0) : std::string();
}

// Called with mutex_ already held by the caller, so it does not lock; a failed update is ignored
// and the change that called it stays.
void CAccountStore::BumpRevision(const std::string& owner) {
    Statement(db_, "UPDATE users SET revision = revision + 1 WHERE name = ?").Bind(1, owner).Done();
}

}  // namespace vm::kserver
