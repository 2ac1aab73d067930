/*
 * Runs one login connection: Run reads one package at a time against a deadline, Handle dispatches
 * it by command, and each answer is built by Reply as a header with the echoed cseq and extra
 * sections, optionally followed by an XML body. A successful login stores the user name in user_,
 * and until then only login and logout are served. Get requests read the account store for that
 * user and split long lists into documents of at most kElementsPerDocument elements, each sent as
 * a separate reply with the same cseq.
 */
#include "testbed/kestrel-server/CLoginSession.h"

#include "sdk/kestrel_protocol/CKestrelPackageBuilder.h"
#include "sdk/kestrel_protocol/CKestrelPackageParser.h"
#include "testbed/kestrel-server/COnlineProber.h"
#include "testbed/kestrel-server/CServerSocket.h"
#include "testbed/kestrel-server/CXmlDocuments.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace vm::kserver {

namespace {

constexpr auto kLoginWait = std::chrono::seconds(30);  // a connection must log in within this

// A null pointer means the section or field was absent; the length is then ignored and the result
// is empty.
std::string Text(char* data, int length) { return data ? std::string(data, std::size_t(length)) : std::string(); }

// An absent section and an empty one both give an empty string, so a request without cseq gets
// replies without cseq.
std::string SectionText(CKestrelPackageParser& parser, const char* name) {
    char* value = nullptr;
    int length = 0;
    parser.getSectionByName(name, &value, length);
    return Text(value, length);
}

std::string Upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Commands match without regard to case, so "LOGIN" and "login" are the same command.
bool SameWord(const std::string& a, const char* b) { return Upper(a) == Upper(b); }

// Every value of the sections called one of `names`, upper-cased for comparison with identifiers.
std::set<std::string> Identifiers(CKestrelPackageParser& parser, std::initializer_list<const char*> names) {
    std::set<std::string> ids;
    // Sections of the same name may repeat, and every matching value is collected.
    for (int i = 0; i < parser.getSectionCount(); ++i) {
        char *name = nullptr, *value = nullptr;
        int nameLength = 0, valueLength = 0;
        parser.getSectionAt(i, &name, nameLength, &value, valueLength);
        const std::string sectionName = Text(name, nameLength);
        for (const char* wanted : names)
            if (sectionName == wanted) ids.insert(Upper(Text(value, valueLength)));
    }
    return ids;
}

// The rows of one document: at most kElementsPerDocument from `first` on.
template <typename Row>
std::vector<Row> Chunk(const std::vector<Row>& rows, std::size_t first) {
    // With 120 rows and first 100, last is min(120, 150) = 120, giving 20 rows; first equal to the
    // size gives an empty chunk.
    const std::size_t last = std::min(rows.size(), first + std::size_t(CLoginSession::kElementsPerDocument));
    return std::vector<Row>(rows.begin() + std::ptrdiff_t(first), rows.begin() + std::ptrdiff_t(last));
}

}  // namespace

CLoginSession::CLoginSession(int fd, CAccountStore& store, COnlineProber& prober, int expireSeconds)
    : fd_(fd), store_(store), prober_(prober), expireSeconds_(expireSeconds) {}

std::string CLoginSession::User() {
    std::lock_guard lock(mutex_);
    return user_;
}

bool CLoginSession::Send(CKestrelPackageBuilder& builder) {
    std::lock_guard lock(mutex_);
    return CServerSocket::SendFrame(fd_, builder);
}

void CLoginSession::Run(const std::atomic<bool>& stop) {
    std::string package;
    for (;;) {
        // Recomputed on every package, so a login switches from the 30-second limit to three
        // expire intervals, for example 180 seconds when expireSeconds_ is 60.
        const auto idle = User().empty() ? std::chrono::duration_cast<std::chrono::seconds>(kLoginWait)
                                         : std::chrono::seconds(3 * expireSeconds_);
        // Any result other than a complete package (time-out, closed socket, stop, broken framing)
        // ends the session without a reply.
        if (CServerSocket::ReadPackage(fd_, package, CServerSocket::Clock::now() + idle, stop) !=
            CServerSocket::Read::Complete)
            return;
        if (!Handle(package)) return;
    }
}

bool CLoginSession::Handle(std::string& package) {
    CKestrelPackageParser parser;
    // An unparsable package gets a 400 without cseq; the session continues as long as that reply
    // could be sent.
    if (!parser.parse(package.data(), int(package.size()))) return Reply(400, "Bad Request", {});
    char* text = nullptr;
    int length = 0;
    parser.getCommand(&text, length);
    const std::string command = Text(text, length);
    parser.getResourceName(&text, length);
    const std::string resource = Text(text, length);
    const std::string cseq = SectionText(parser, "cseq");

    if (SameWord(command, "login")) return HandleLogin(parser, cseq);
    // Logout closes the connection without a reply. A second login is not refused and replaces the
    // stored user.
    if (SameWord(command, "Logout")) return false;
    // Before login every other command is refused, but the connection stays open for a login.
    if (User().empty()) return Reply(403, "Forbidden", cseq);
    if (SameWord(command, "HeartBeat")) {
        Sections sections = VersionSections();
        sections.insert(sections.begin(), {"expire", std::to_string(expireSeconds_)});
        return Reply(200, "OK", cseq, sections);
    }
    if (SameWord(command, "get")) {
        // Get replies ignore send failures; a broken socket ends the session at the next read.
        HandleGet(parser, resource, cseq);
        return true;
    }
    return Reply(400, "Bad Request", cseq);
}

bool CLoginSession::HandleLogin(CKestrelPackageParser& parser, const std::string& cseq) {
    const std::string name = SectionText(parser, "username");
    // A wrong name or password gets a 401 and then closes the connection, whether or not the reply
    // was sent.
    if (!store_.CheckPassword(name, SectionText(parser, "password"))) {
        Reply(401, "Unauthorized", cseq);
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        // Written under the lock because pushes on other threads read the user through User().
        user_ = name;
    }
    Sections sections = VersionSections();
    sections.insert(sections.begin(), {"expire", std::to_string(expireSeconds_)});
    return Reply(200, "OK", cseq, sections);
}

void CLoginSession::HandleGet(CKestrelPackageParser& parser, const std::string& resource, const std::string& cseq) {
    const std::string user = User();
    if (resource == "all-dev") {
        const auto groups = store_.Groups(user);
        const auto devices = store_.Devices(user);
        // The total counts groups and devices together, for example 3 groups and 120 devices give
        // 123.
        SendDirectory(cseq, groups, devices, int(groups.size() + devices.size()));
    } else if (resource == "online-dev") {
        SendStatus(cseq, store_.Devices(user));
    } else if (resource == "usr-info") {
        const auto row = store_.User(user);
        if (row) Reply(200, "OK", cseq, {}, CXmlDocuments::UsrInfo(*row));
        else Reply(404, "Not Found", cseq);
    } else if (resource == "dev-list") {
        // Only the count is sent, as a section, with no XML body.
        Reply(200, "OK", cseq, {{"total", std::to_string(store_.Groups(user).size() + store_.Devices(user).size())}});
    } else if (resource == "dev-info") {
        // Groups match on their decimal id and devices on their upper-cased identifier; the values
        // of both section names share one set.
        const auto wanted = Identifiers(parser, {"device-id", "group-id"});
        std::vector<GroupRow> groups;
        for (const GroupRow& group : store_.Groups(user))
            if (wanted.count(std::to_string(group.id))) groups.push_back(group);
        std::vector<DeviceRow> devices;
        for (const DeviceRow& device : store_.Devices(user))
            if (wanted.count(Upper(device.hid))) devices.push_back(device);
        // A total of zero leaves the total section out of the first document.
        SendDirectory(cseq, groups, devices, 0);
    } else if (resource == "dev-status") {
        const auto wanted = Identifiers(parser, {"device-id"});
        std::vector<DeviceRow> devices;
        for (const DeviceRow& device : store_.Devices(user))
            if (wanted.count(Upper(device.hid))) devices.push_back(device);
        SendStatus(cseq, devices);
    } else if (resource == "versions") {
        Reply(200, "OK", cseq, VersionSections());
    } else {
        Reply(404, "Not Found", cseq);
    }
}

// Groups and devices go in separate documents: the client reads every element after the first
// "group" of a document as a group, so a mixed document would count its devices twice.
void CLoginSession::SendDirectory(const std::string& cseq, const std::vector<GroupRow>& groups,
                                  const std::vector<DeviceRow>& devices, int total) {
    Sections first;
    // The total goes only into the first document sent.
    if (total > 0) first.emplace_back("total", std::to_string(total));
    bool sent = false;
    // For 3 groups and 120 devices this sends one group document, then device documents of 50, 50
    // and 20.
    for (std::size_t i = 0; i < groups.size(); i += kElementsPerDocument) {
        Reply(200, "OK", cseq, sent ? Sections{} : first, CXmlDocuments::DevInfo(Chunk(groups, i), {}));
        sent = true;
    }
    for (std::size_t i = 0; i < devices.size(); i += kElementsPerDocument) {
        Reply(200, "OK", cseq, sent ? Sections{} : first, CXmlDocuments::DevInfo({}, Chunk(devices, i)));
        sent = true;
    }
    // With nothing to list, one empty document still answers the request.
    if (!sent) Reply(200, "OK", cseq, first, CXmlDocuments::DevInfo({}, {}));
}

void CLoginSession::SendStatus(const std::string& cseq, const std::vector<DeviceRow>& devices) {
    std::vector<CXmlDocuments::DeviceState> states;
    // Each device gets state 2 when the prober reports it online and 0 otherwise.
    for (const DeviceRow& device : devices) states.push_back({device.hid, device.url, prober_.IsOnline(device.hid) ? 2 : 0});
    // The `i == 0` term makes an empty list still produce one empty status document.
    for (std::size_t i = 0; i < states.size() || i == 0; i += kElementsPerDocument)
        Reply(200, "OK", cseq, {}, CXmlDocuments::DevStatus(Chunk(states, i)));
}

CLoginSession::Sections CLoginSession::VersionSections() {
    // Before login, or for a user without a row, the device version is 1.
    const auto row = store_.User(User());
    return {{"pub-version", "1"}, {"dev-version", std::to_string(row ? row->revision : 1)}};
}

bool CLoginSession::Reply(int status, const char* description, const std::string& cseq, const Sections& sections,
                          const std::string& body) {
    CKestrelPackageBuilder builder;
    // The header's first token is the status line, such as "200 OK".
    builder.setHeader((std::to_string(status) + " " + description).c_str(), 1);
    auto add = [&builder](const std::string& name, std::string value) {
        builder.addSection(name.data(), int(name.size()), value.data(), int(value.size()));
    };
    if (!cseq.empty()) add("cseq", cseq);
    for (const auto& [name, value] : sections) add(name, value);
    // The content-length section carries the body's byte count; the body follows the frame as raw
    // bytes.
    if (!body.empty()) add(CKestrelPackageParser::kContentLengthSection, std::to_string(body.size()));
    std::lock_guard lock(mutex_);
    // The body is sent only if the frame went out, and both writes happen under one lock hold so a
    // push cannot land between them.
    return CServerSocket::SendFrame(fd_, builder) && (body.empty() || CServerSocket::SendAll(fd_, body.data(), body.size()));
}

}  // namespace vm::kserver
