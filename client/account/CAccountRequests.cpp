/*
 * Carries out account operations on the registration server through the shared CKestrelWorker.
 * Every request is started with BeginRequest under kResource, filled with named fields and sent
 * with RequestOnRegistrationPort; each public operation returns 1 on success and 0 otherwise.
 * After a successful send, the client is brought in line: ModifyUser stores a new password as the
 * session credentials. Bind and unbind broadcast the camera's parameter block with the account
 * field written, unbind also drops the device from the account list, and bind, unbind and
 * ModifyDevice then request the device list again.
 */
#include "client/account/CAccountRequests.h"

#include "client/account/CKestrelWorker.h"
#include "client/device/DeviceParamBlock.h"
#include "client/device/DeviceSettingsRecord.h"
#include "client/device/SocketHelpers.h"
#include "client/platform/CCodePage.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>

namespace vm {

// Keeps the offset published in the header equal to where DeviceParamBlock really holds the
// account field; a layout change stops the build.
static_assert(offsetof(DeviceParamBlock, accountData) == CAccountRequests::kAccountDataOffset);

namespace {

// Case folding for comparing identifiers: ANSI to UTF-16, then towlower on each code unit under
// the current C locale.
std::u16string FoldedWide(std::string_view ansi) {
    std::u16string wide = CCodePage::AnsiToUtf16(ansi);
    for (char16_t& c : wide) c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
    return wide;
}

}  // namespace

// Length alone decides; the characters themselves are not checked.
bool CAccountRequests::ValidBindId(std::string_view deviceId) {
    return deviceId.size() == std::size_t(CKestrelWorker::kBindIdLengthLong) ||
           deviceId.size() == std::size_t(CKestrelWorker::kBindIdLengthShort);
}

int CAccountRequests::RegisterUser(std::string_view userName, std::string_view password,
                                   std::string_view nicknameUtf8) {
    // The nickname is sent only when given; the result is 1 when the server request succeeded.
    auto request = worker_.BeginRequest("register_user", kResource, false);
    request.Add("username", userName).Add("password", password);
    if (!nicknameUtf8.empty()) request.Add("nickname", nicknameUtf8);
    return worker_.RequestOnRegistrationPort(std::move(request)) ? 1 : 0;
}

int CAccountRequests::ModifyUser(std::string_view userName, std::string_view currentPassword,
                                 std::string_view newNicknameUtf8, std::string_view newPassword) {
    auto request = worker_.BeginRequest("modify_user", kResource, false);
    request.Add("username", userName).Add("password", currentPassword);
    if (!newNicknameUtf8.empty()) request.Add("nickname_new", newNicknameUtf8);
    if (!newPassword.empty()) request.Add("password_new", newPassword);
    // A new nickname and a new password are each sent only when non-empty. A new password becomes
    // the session's credentials only after the server accepts it, so later requests that fall back
    // to the stored password use the new one.
    if (!worker_.RequestOnRegistrationPort(std::move(request))) return 0;
    if (!newPassword.empty()) worker_.SetCredentials(userName, newPassword);
    return 1;
}

bool CAccountRequests::SendBinding(const char* command, std::string_view userName, std::string_view deviceId,
                                   std::string_view password) {
    // An empty user name or password falls back to the session's own.
    const std::string user = userName.empty() ? worker_.userName() : std::string(userName);
    const std::string secret = password.empty() ? worker_.password() : std::string(password);
    auto request = worker_.BeginRequest(command, kResource, false);
    request.Add("username", user).Add("password", secret).Add("hid", deviceId);
    return worker_.RequestOnRegistrationPort(std::move(request));
}

int CAccountRequests::BindDevice(std::string_view userName, std::string_view deviceId, std::string_view password) {
    // Binding needs a logged-in session and a valid id. The camera is told only after the server
    // accepts the bind, and then the device list is requested again.
    if (!ValidBindId(deviceId) || !worker_.loggedIn()) return 0;
    if (!SendBinding("bind", userName, deviceId, password)) return 0;
    TellCamera(deviceId, true);
    worker_.RequestDeviceList();
    return 1;
}

int CAccountRequests::UnbindDevice(std::string_view userName, std::string_view deviceId,
                                   std::string_view password) {
    // Unlike a bind, an unbind does not check for a login. The account entry is removed locally as
    // well as through the refreshed list.
    if (!ValidBindId(deviceId)) return 0;
    if (!SendBinding("unbind", userName, deviceId, password)) return 0;
    TellCamera(deviceId, false);
    RemoveFromAccountList(deviceId);
    worker_.RequestDeviceList();
    return 1;
}

int CAccountRequests::ModifyDevice(std::string_view deviceId, std::string_view nameUtf8, int type) {
    auto request = worker_.BeginRequest("modify_device", kResource, false);
    request.Add("username", worker_.userName()).Add("password", worker_.password()).Add("hid", deviceId);
    if (!nameUtf8.empty()) request.Add("name", nameUtf8);
    // The type is always sent and the name only when non-empty; the credentials are the session's.
    request.Add("type", std::to_string(type));
    if (!worker_.RequestOnRegistrationPort(std::move(request))) return 0;
    worker_.RequestDeviceList();
    return 1;
}

void CAccountRequests::TellCamera(std::string_view deviceId, bool bind) {
    DeviceSettingsRecord record;
    // Only cameras in the LAN list, matched by serial, are told; any other id returns without
    // notice.
    if (!worker_.lanDevices().CopyBySerial(deviceId, &record)) return;
    // Works on a copy of the camera's stored main block, so the stored record is left unchanged.
    DeviceParamBlock block = record.main;
    block.command = kParamSetMain;
    CCodePage::CopyToField(block.commandName, sizeof block.commandName, kParamNameSet, false);
    // The account part of the field is its first 48 bytes: a bind writes the session's user name
    // there (cut to stay terminated), an unbind clears it; the rest is sent back as the camera gave it.
    char* account = reinterpret_cast<char*>(block.accountData);
    if (bind)
        CCodePage::CopyToField(account, kUnbindClearBytes, worker_.userName(), false);
    else
        std::memset(account, 0, kUnbindClearBytes);
    // Broadcast to the device-set port taken from the settings.
    BroadcastParamBlock(worker_.settings().deviceSetPort(), block);
}

void CAccountRequests::RemoveFromAccountList(std::string_view deviceId) {
    const std::u16string wanted = FoldedWide(deviceId);
    // lists holds the list lock for both the search and the erase. Only the first entry whose
    // folded id equals the wanted one is removed, so "abc123" matches a stored "ABC123".
    auto lists = worker_.LockLists();
    DeviceList& accounts = worker_.accountList();
    auto it = std::find_if(accounts.begin(), accounts.end(), [&](const auto& record) {
        return FoldedWide(CCodePage::FromField(record->deviceId, sizeof record->deviceId)) == wanted;
    });
    if (it != accounts.end()) accounts.erase(it);
}

}  // namespace vm
