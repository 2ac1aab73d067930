#pragma once
// The one-shot account operations on the registration server (all with the resource "reg-s"):
// register a user, modify a user, bind, unbind and modify a device. Each builds its request in the
// worker's shared builder, sends it with RequestOnRegistrationPort and, after success, does what
// the operation implies on the client (new credentials, the camera told, lists refreshed).
#include <string_view>

namespace vm {

class CKestrelWorker;

class CAccountRequests {
public:
    static constexpr const char* kResource = "reg-s";
    // Where a camera keeps the account it is bound to in its parameter block, and how much of it
    // an unbind clears.
    static constexpr int kAccountDataOffset = 836;
    static constexpr int kUnbindClearBytes = 48;

    explicit CAccountRequests(CKestrelWorker& worker) : worker_(worker) {}

    int RegisterUser(std::string_view userName, std::string_view password, std::string_view nicknameUtf8);
    int ModifyUser(std::string_view userName, std::string_view currentPassword,
                   std::string_view newNicknameUtf8, std::string_view newPassword);
    int BindDevice(std::string_view userName, std::string_view deviceId, std::string_view password);
    int UnbindDevice(std::string_view userName, std::string_view deviceId, std::string_view password);
    int ModifyDevice(std::string_view deviceId, std::string_view nameUtf8, int type);

    // The identifier lengths a bind or unbind accepts (16 or 12 characters).
    static bool ValidBindId(std::string_view deviceId);

private:
    bool SendBinding(const char* command, std::string_view userName, std::string_view deviceId,
                     std::string_view password);
    // Sends the camera's stored parameter block with command 135 and the account field written
    // (bind: the session's user name; unbind: its first 48 bytes zeroed).
    void TellCamera(std::string_view deviceId, bool bind);
    void RemoveFromAccountList(std::string_view deviceId);

    CKestrelWorker& worker_;
};

}  // namespace vm
