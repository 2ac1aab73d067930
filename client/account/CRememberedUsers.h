#pragma once
// The users remembered by the login dialog, most recently used first, kept in the registry one
// value per user ("TamviewUser00" ...). `current` is the user now logging in or logged in.
#include "client/account/UserLoginInfo.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

class CRememberedUsers {
public:
    static constexpr const char* kRegistryKey = "SOFTWARE\\Quorra\\tamView";
    static constexpr int kSlots = 200;  // value indices read and cleared: 00..199

    static CRememberedUsers& Instance();

    const std::vector<std::unique_ptr<UserLoginInfo>>& users() const { return users_; }
    UserLoginInfo* current() const { return current_; }
    void SetCurrent(UserLoginInfo* user) { current_ = user; }

    // Replaces the list with the registry's values 00..199 that hold a user name.
    void LoadUsers();
    // Clears values 00..199, then writes every user of the list under 00, 01, 02, ...
    bool SaveUsers() const;

    static std::string ValueName(int index);

    // The login's bookkeeping: the user typed or chosen moves to (or is created at) the front,
    // its password is remembered or emptied, its auto-login flag set; it becomes current.
    UserLoginInfo* PrepareLogin(std::string_view userName, std::string_view password,
                                bool rememberPassword, bool autoLogin);
    // Inserts a new user at the front (a freshly registered account) and returns it.
    UserLoginInfo* AddFront(std::string_view userName, std::string_view password);
    void Remove(const UserLoginInfo* user);
    UserLoginInfo* Find(std::string_view userName) const;

private:
    std::vector<std::unique_ptr<UserLoginInfo>> users_;
    UserLoginInfo* current_ = nullptr;
};

}  // namespace vm
