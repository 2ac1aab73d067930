/*
 * Serves the registration port, one request per connection: Serve reads a single package within
 * five seconds, Execute maps its command to a call on the account store, and the reply frame
 * carries a status line and the request's cseq. Store results become statuses through FromStore,
 * with some commands putting their own text in place of the 409 or 404 wording. A successful bind
 * or device change calls onDeviceChanged_ on the connection's thread before the reply is sent.
 */
#include "testbed/kestrel-server/CRegisterServer.h"

#include "sdk/kestrel_protocol/CKestrelPackageBuilder.h"
#include "sdk/kestrel_protocol/CKestrelPackageParser.h"
#include "testbed/kestrel-server/CAccountStore.h"
#include "testbed/kestrel-server/CServerSocket.h"

#include <optional>

namespace vm::kserver {

namespace {

constexpr auto kRequestWait = std::chrono::seconds(5);

// Unlike Text, this tells an absent section (nullopt) from one present but empty.
std::optional<std::string> Section(CKestrelPackageParser& parser, const char* name) {
    char* value = nullptr;
    int length = 0;
    parser.getSectionByName(name, &value, length);
    if (!value) return std::nullopt;
    return std::string(value, std::size_t(length));
}

std::string Text(CKestrelPackageParser& parser, const char* name) { return Section(parser, name).value_or(""); }

// Optional texts the client leaves out when empty; an empty one sent anyway changes nothing either.
std::optional<std::string> NonEmpty(CKestrelPackageParser& parser, const char* name) {
    auto value = Section(parser, name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// Failed, and any value not listed, falls through to a 500.
CRegisterServer::Answer FromStore(StoreResult result, const char* notFound = "Not Found") {
    switch (result) {
    case StoreResult::Ok: return {200, "OK"};
    case StoreResult::Exists: return {409, "Exists"};
    case StoreResult::NotFound: return {404, notFound};
    case StoreResult::Denied: return {401, "Unauthorized"};
    case StoreResult::Invalid: return {400, "Bad Request"};
    case StoreResult::Failed: break;
    }
    return {500, "Server Error"};
}

}  // namespace

CRegisterServer::CRegisterServer(CAccountStore& store, DeviceChanged onDeviceChanged)
    : store_(store),
      onDeviceChanged_(std::move(onDeviceChanged)),
      service_(kMaxConnections, [this](int fd, const std::atomic<bool>& stop) { Serve(fd, stop); }) {}

CRegisterServer::~CRegisterServer() { service_.Stop(); }

void CRegisterServer::Serve(int fd, const std::atomic<bool>& stop) {
    std::string package;
    if (CServerSocket::ReadPackage(fd, package, CServerSocket::Clock::now() + kRequestWait, stop) !=
        CServerSocket::Read::Complete)
        return;
    CKestrelPackageParser parser;
    // A package that does not parse gets a 400 without being executed.
    const Answer answer = parser.parse(package.data(), int(package.size())) ? Execute(parser) : Answer{400, "Bad Request"};
    CKestrelPackageBuilder builder;
    builder.setHeader((std::to_string(answer.status) + " " + answer.description).c_str(), 1);
    if (auto cseq = Section(parser, "cseq")) builder.addSection("cseq", 4, cseq->data(), int(cseq->size()));
    // The send result is not checked, since nothing else is sent on this connection.
    CServerSocket::SendFrame(fd, builder);
}

CRegisterServer::Answer CRegisterServer::Execute(CKestrelPackageParser& request) {
    char* text = nullptr;
    int length = 0;
    request.getCommand(&text, length);
    const std::string command(text, std::size_t(length));
    request.getResourceName(&text, length);
    // The resource is checked before the command, so a wrong resource gives 404 even for an
    // unknown command.
    if (std::string(text, std::size_t(length)) != "reg-s") return {404, "Not Found"};

    const std::string user = Text(request, "username");
    const std::string password = Text(request, "password");
    if (command == "register_user") {
        // Registering a user needs no existing credentials; the nickname may be empty.
        const StoreResult result = store_.AddUser(user, password, Text(request, "nickname"));
        return result == StoreResult::Exists ? Answer{409, "User already exist"} : FromStore(result);
    }
    // The store receives the current password with the request, and empty new values count as not
    // given.
    if (command == "modify_user")
        return FromStore(store_.ModifyUser(user, password, NonEmpty(request, "nickname_new"), NonEmpty(request, "password_new")));

    // Unknown commands are refused before the password check, so they get 400 even with wrong
    // credentials.
    if (command != "bind" && command != "unbind" && command != "modify_device") return {400, "Bad Request"};
    if (!store_.CheckPassword(user, password)) return {401, "Unauthorized"};
    const std::string hid = Text(request, "hid");
    if (hid.empty()) return {400, "Bad Request"};
    if (command == "bind") {
        const StoreResult result = store_.Bind(user, hid, 0);
        if (result == StoreResult::Exists) return {409, "Dev already bind"};
        // Only a successful bind notifies; an existing or failed bind does not.
        if (result == StoreResult::Ok) onDeviceChanged_(hid);
        return FromStore(result);
    }
    if (command == "unbind") return FromStore(store_.Unbind(user, hid), "Dev not bind");
    // An absent "type" section gives 0, and an empty name counts as not given.
    const StoreResult result =
        store_.ModifyDevice(user, hid, NonEmpty(request, "name"), request.getIntegerSectionWithDefault("type", 0));
    if (result == StoreResult::Ok) onDeviceChanged_(hid);
    return FromStore(result, "Dev not bind");
}

}  // namespace vm::kserver
