/*
 * Keeps the remembered login users as a list of zero-filled UserLoginInfo blocks, front first,
 * mirrored in registry values named by ValueName. LoadUsers rebuilds the list from the registry.
 * PrepareLogin, AddFront and Remove edit the list, and PrepareLogin and Remove write the whole
 * list back at once. current_ points into the list, so it is cleared whenever the list is rebuilt
 * or its user is removed.
 */
#include "client/account/CRememberedUsers.h"

#include "client/platform/CCodePage.h"
#include "client/platform/CRegisterAX.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vm {

namespace {

// Zero-filled so that a shorter registry value laid over it, or a field copied into it, leaves
// every other byte zero.
std::unique_ptr<UserLoginInfo> ZeroedUser() {
    auto user = std::make_unique<UserLoginInfo>();
    std::memset(user.get(), 0, sizeof(UserLoginInfo));
    return user;
}

}  // namespace

CRememberedUsers& CRememberedUsers::Instance() {
    static CRememberedUsers users;
    return users;
}

// %02d sets a minimum width, so index 7 gives "TamviewUser07" and index 150 gives
// "TamviewUser150".
std::string CRememberedUsers::ValueName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "TamviewUser%02d", index);
    return name;
}

void CRememberedUsers::LoadUsers() {
    // The old blocks are freed here, so current_ must not keep pointing at one of them.
    users_.clear();
    current_ = nullptr;
    CRegisterAX key(kRegistryKey);
    for (int i = 0; i < kSlots; ++i) {
        const auto value = key.Read(ValueName(i));
        // Values longer than the struct are skipped; shorter ones keep the zeros of ZeroedUser
        // beyond their end.
        if (!value || value->data.size() > sizeof(UserLoginInfo)) continue;
        auto user = ZeroedUser();
        std::memcpy(user.get(), value->data.data(), value->data.size());
        user->userName[sizeof user->userName - 1] = '\0';
        user->password[sizeof user->password - 1] = '\0';
        // Both fields are forced to end in NUL first, so this test and later field reads stay
        // inside their arrays; a value with an empty name is dropped.
        if (user->userName[0] == '\0') continue;
        users_.push_back(std::move(user));
    }
}

bool CRememberedUsers::SaveUsers() const {
    CRegisterAX key(kRegistryKey);
    bool ok = true;
    // With `&& ok` after the call, every delete is still attempted after a failure, and ok ends
    // false if any of them failed.
    for (int i = 0; i < kSlots; ++i) ok = key.Delete(ValueName(i)) && ok;
    // Every user is written, also beyond the slots that are read back.
    for (std::size_t i = 0; i < users_.size(); ++i) {
        ok = key.Write(ValueName(static_cast<int>(i)), CRegisterAX::REG_DWORD, users_[i].get(),
                       sizeof(UserLoginInfo)) && ok;
    }
    return ok;
}

// Compares the decoded name exactly, with case; returns null when no user matches.
UserLoginInfo* CRememberedUsers::Find(std::string_view userName) const {
    for (const auto& user : users_) {
        if (CCodePage::FromField(user->userName, sizeof user->userName) == userName) return user.get();
    }
    return nullptr;
}

UserLoginInfo* CRememberedUsers::AddFront(std::string_view userName, std::string_view password) {
    auto user = ZeroedUser();
    CCodePage::CopyToField(user->userName, sizeof user->userName, userName, false);
    CCodePage::CopyToField(user->password, sizeof user->password, password, false);
    users_.insert(users_.begin(), std::move(user));
    return users_.front().get();
}

UserLoginInfo* CRememberedUsers::PrepareLogin(std::string_view userName, std::string_view password,
                                              bool rememberPassword, bool autoLogin) {
    UserLoginInfo* user = Find(userName);
    if (user) {
        auto it = std::find_if(users_.begin(), users_.end(),
                               [user](const auto& u) { return u.get() == user; });
        // Moves the found user to the front and keeps the others' order, so [A, B, C] with C found
        // becomes [C, A, B]. The pointer stays valid because only the unique_ptrs move.
        std::rotate(users_.begin(), it, it + 1);
    } else {
        user = AddFront(userName, password);
    }
    // An existing user's stored password is replaced too, and it is emptied when the password is
    // not to be remembered.
    CCodePage::CopyToField(user->password, sizeof user->password,
                           rememberPassword ? password : std::string_view(), false);
    user->autoLogin = autoLogin ? 1 : 0;
    current_ = user;
    SaveUsers();
    return user;
}

void CRememberedUsers::Remove(const UserLoginInfo* user) {
    // current_ is cleared before the erase, so it never points at a freed block.
    if (current_ == user) current_ = nullptr;
    std::erase_if(users_, [user](const auto& u) { return u.get() == user; });
    SaveUsers();
}

}  // namespace vm
