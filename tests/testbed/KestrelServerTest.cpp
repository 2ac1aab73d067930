// kestrel-server through real sockets with the protocol library: registration requests, login,
// heartbeats, the device directory in batches, notifications and the online probe.
#include "tests/support/KestrelServerProcess.h"
#include "tests/testbed/KestrelTestClient.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <thread>

namespace vm::test {
namespace {

using namespace std::chrono_literals;

// The root's child elements of an XML body: element name and attributes, plus child texts.
struct Element {
    std::string name;
    std::map<std::string, std::string> values;  // attributes and child element texts
};

// Parses body, checks the root's name and returns one Element per direct child of the root. Child
// element texts go into the same map after the attributes, so a child named like an attribute
// overwrites it, and an empty child gives "". A body that isn't XML records a failure and yields
// no elements.
std::vector<Element> Elements(const std::string& body, const char* rootName) {
    tinyxml2::XMLDocument document;
    std::vector<Element> elements;
    if (document.Parse(body.data(), body.size()) != tinyxml2::XML_SUCCESS) {
        ADD_FAILURE() << "not XML: " << body;
        return elements;
    }
    const tinyxml2::XMLElement* root = document.RootElement();
    EXPECT_STREQ(root->Name(), rootName);
    for (auto* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
        Element element{child->Name(), {}};
        for (auto* a = child->FirstAttribute(); a; a = a->Next()) element.values[a->Name()] = a->Value();
        for (auto* c = child->FirstChildElement(); c; c = c->NextSiblingElement())
            element.values[c->Name()] = c->GetText() ? c->GetText() : "";
        elements.push_back(element);
    }
    return elements;
}

// A loopback listener standing in for a camera, so the probe finds it online.
class Listener {
public:
    // sin_port is value-initialized to 0, so bind lets the kernel pick a free loopback port, which
    // getsockname reads back. Connections are never accepted; the kernel queues completed ones up
    // to the backlog of 64.
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 64);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { Close(); }
    // Close may be called more than once, because fd_ is -1 after the first call.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    std::string Url() const { return "ssp://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class KestrelServerTest : public testing::Test {
protected:
    // Each test starts its own server with seeded demo data and a 100 ms probe interval. It also
    // gets two demo devices on loopback ports 1 and 2, and both later report status 0.
    void SetUp() override {
        ASSERT_TRUE(server_.Start({"--seed-demo", "--probe-ms", "100", "--demo-device", "客厅=ssp://127.0.0.1:1",
                                   "--demo-device", "VMCAM0000002/前门=ssp://127.0.0.1:2"}))
            << server_.Error();
    }

    std::optional<KestrelPackage> Register(const std::string& header, const KestrelSections& sections) {
        // A registration-port request names its command followed by reg-s, such as "bind reg-s",
        // and gets a single reply.
        return KestrelTestClient::Request(server_.RegisterPort(), header + " reg-s", sections);
    }

    // A logged-in session of `user`.
    void LogIn(KestrelTestClient& client, const std::string& user = "demo", const std::string& password = "demo123") {
        ASSERT_TRUE(client.Connect(server_.LoginPort()));
        const auto reply = client.Login(user, password);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200) << reply->description;
    }

    // Replies to one request until the elements received reach the first reply's "total".
    std::vector<KestrelPackage> ReadDirectory(KestrelTestClient& client) {
        // The total comes from the first reply only; if that reply lacks a total, it counts as 0
        // and the loop ends after it. Groups and devices both count toward the total: 2 groups +
        // 57 devices = 59. A failed read ends the loop with whatever has arrived.
        std::vector<KestrelPackage> replies;
        int total = -1, received = 0;
        while (total < 0 || received < total) {
            auto reply = client.Read();
            if (!reply) break;
            if (total < 0) total = std::stoi(reply->Section("total").empty() ? "0" : reply->Section("total"));
            received += int(Elements(reply->body, "dev-info").size());
            replies.push_back(*reply);
        }
        return replies;
    }

    KestrelServerProcess server_;
};

TEST_F(KestrelServerTest, RegisterThenLogIn) {
    auto reply = Register("register_user", {{"username", "alice"}, {"password", "secret"}, {"nickname", "爱丽丝"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // A second registration of the same name is refused with 409, even with another password.
    reply = Register("register_user", {{"username", "alice"}, {"password", "other"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 409);
    EXPECT_EQ(reply->description, "User already exist");

    KestrelTestClient client;
    ASSERT_TRUE(client.Connect(server_.LoginPort()));
    const auto login = client.Login("alice", "secret");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200);
    // expire is 30 by default, and the heartbeat test shows it follows --expire.
    EXPECT_EQ(login->Section("expire"), "30");
    EXPECT_TRUE(login->Has("pub-version"));
    EXPECT_TRUE(login->Has("dev-version"));

    // cseq is echoed verbatim, bracketed text included.
    ASSERT_TRUE(client.Send("get usr-info", {{"cseq", "4 [usr-info]"}}));
    const auto info = client.Read();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Section("cseq"), "4 [usr-info]");
    const auto users = Elements(info->body, "usr-info");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].values.at("usrname"), "alice");
    EXPECT_EQ(users[0].values.at("name"), "爱丽丝");
}

TEST_F(KestrelServerTest, WrongPasswordIsRefusedAndClosed) {
    // User names match exactly, so DEMO is refused even though demo exists, whereas device
    // identifiers ignore case. After each 401 the server closes the connection, which leaves no
    // sessions.
    for (const auto& [user, password] : std::vector<std::pair<std::string, std::string>>{
             {"demo", "wrong"}, {"demo", ""}, {"nobody", "demo123"}, {"DEMO", "demo123"}}) {
        KestrelTestClient client;
        ASSERT_TRUE(client.Connect(server_.LoginPort()));
        const auto reply = client.Login(user, password);
        ASSERT_TRUE(reply) << user;
        EXPECT_EQ(reply->status, 401) << user << "/" << password;
        EXPECT_TRUE(client.ClosedWithin(5s));
    }
    EXPECT_EQ(server_.Sessions(), 0);
}

TEST_F(KestrelServerTest, DeviceListComesInBatchesWithGroupsAndTotal) {
    // 2 groups + 2 demo devices + 55 more: devices need two documents.
    for (int i = 0; i < 55; ++i) {
        // The HIDs run from BULK10000000 to BULK10000054, 12 characters each like the other
        // identifiers.
        const std::string hid = "BULK" + std::to_string(10000000 + i);
        ASSERT_TRUE(server_.AddDevice(hid, "cam " + std::to_string(i), "ssp://127.0.0.1:3"));
        ASSERT_TRUE(server_.Bind("demo", hid));
    }
    KestrelTestClient client;
    LogIn(client);
    ASSERT_TRUE(client.Send("get all-dev", {{"cseq", "2000"}}));
    const auto replies = ReadDirectory(client);
    // A reply holds at most 50 devices, so 57 devices split into 50 and 7, after one reply of
    // groups.
    ASSERT_EQ(replies.size(), 3u) << "groups, then 50 devices, then 7";
    EXPECT_EQ(replies[0].Section("total"), "59");
    EXPECT_FALSE(replies[1].Has("total")) << "only the first reply sets the total";

    std::map<std::string, std::string> groupIds;  // name -> id
    std::vector<Element> devices;
    for (std::size_t r = 0; r < replies.size(); ++r) {
        EXPECT_EQ(replies[r].status, 200);
        EXPECT_EQ(replies[r].Section("cseq"), "2000");
        const auto elements = Elements(replies[r].body, "dev-info");
        for (const Element& e : elements) {
            // Every element in a reply must share the name of its first element.
            EXPECT_EQ(e.name, elements.front().name) << "a document holds groups or devices, never both";
            if (e.name == "group") groupIds[e.values.at("name")] = e.values.at("id");
            else devices.push_back(e);
        }
    }
    ASSERT_EQ(groupIds.size(), 2u);
    ASSERT_EQ(devices.size(), 57u);
    // DEMO00000001 is the identifier made for the first demo device given without an HID, as in
    // the DemoDevice parts test.
    const Element& livingRoom = *std::find_if(devices.begin(), devices.end(), [](const Element& e) {
        return e.values.at("id") == "DEMO00000001";
    });
    EXPECT_EQ(livingRoom.values.at("name"), "客厅");
    EXPECT_EQ(livingRoom.values.at("group"), groupIds.at("家"));
    EXPECT_EQ(livingRoom.values.at("url"), "ssp://127.0.0.1:1");
    const Element& door = *std::find_if(devices.begin(), devices.end(), [](const Element& e) {
        return e.values.at("id") == "VMCAM0000002";
    });
    EXPECT_EQ(door.values.at("group"), groupIds.at("办公室"));
}

TEST_F(KestrelServerTest, RequestsByIdentifier) {
    KestrelTestClient client;
    LogIn(client);
    // With a device-id, dev-list answers only with a total and an empty body. The total is 4 here:
    // demo's 2 groups and 2 devices.
    ASSERT_TRUE(client.Send("get dev-list", {{"device-id", "DEMO00000001"}, {"cseq", "2 [dev-list]"}}));
    auto reply = client.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Section("total"), "4");
    EXPECT_TRUE(reply->body.empty());

    // Identifiers compare without letter case; unknown ones and other accounts' devices are left out.
    ASSERT_TRUE(server_.AddUser("bob", "pw"));
    ASSERT_TRUE(server_.Bind("bob", "BOBCAM000001"));
    // vmcam0000002 matches VMCAM0000002 regardless of case. NOSUCH000000 is unknown and
    // BOBCAM000001 belongs to bob, so neither appears.
    ASSERT_TRUE(client.Send("get dev-info", {{"device-id", "vmcam0000002"}, {"device-id", "NOSUCH000000"},
                                             {"device-id", "BOBCAM000001"}, {"group-id", "1"}, {"cseq", "3 [dev-info]"}}));
    std::vector<Element> elements;
    // Two replies arrive, the group first and then the device, keeping one kind of element per
    // document.
    for (int i = 0; i < 2; ++i) {
        reply = client.Read();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Section("cseq"), "3 [dev-info]");
        for (const Element& e : Elements(reply->body, "dev-info")) elements.push_back(e);
    }
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].name, "group");
    EXPECT_EQ(elements[0].values.at("id"), "1");
    EXPECT_EQ(elements[1].values.at("id"), "VMCAM0000002");

    ASSERT_TRUE(client.Send("get dev-status", {{"device-id", "DEMO00000001"}, {"cseq", "5 [dev-status]"}}));
    reply = client.Read();
    ASSERT_TRUE(reply);
    const auto states = Elements(reply->body, "dev-status");
    ASSERT_EQ(states.size(), 1u);
    // The demo device reports 0, as it does in OnlineStateFollowsAListeningSocket.
    EXPECT_EQ(states[0].values.at("status"), "0");
    EXPECT_EQ(states[0].values.at("url"), "ssp://127.0.0.1:1");
}

TEST_F(KestrelServerTest, AlarmPushReachesOnlyTheOwnersSessions) {
    ASSERT_TRUE(server_.AddUser("bob", "pw"));
    KestrelTestClient demo, bob;
    LogIn(demo);
    LogIn(bob, "bob", "pw");
    // Waits until both sessions are counted, so the alarm's delivery reaches both of them.
    ASSERT_TRUE(server_.WaitSessions(2));
    // Alarm returns how many sessions were told: 1 here, since only demo owns DEMO00000001. The
    // CRLF inside the message must arrive intact.
    EXPECT_EQ(server_.Alarm("DEMO00000001", "移动侦测", "第一行\r\n第二行"), 1);
    const auto alarm = demo.Read();
    ASSERT_TRUE(alarm);
    EXPECT_EQ(alarm->command, "notify");
    EXPECT_EQ(alarm->resource, "alarm");
    // A notify that the server starts on its own carries no cseq.
    EXPECT_FALSE(alarm->Has("cseq"));
    EXPECT_EQ(alarm->Section("device-id"), "DEMO00000001");
    EXPECT_EQ(alarm->Section("title"), "移动侦测");
    EXPECT_EQ(alarm->Section("message"), "第一行\r\n第二行");
    // bob's session waits 300 ms and must receive nothing.
    EXPECT_FALSE(bob.Read(300ms)) << "another account's session hears nothing";
    // An unknown device reaches no session.
    EXPECT_EQ(server_.Alarm("NOSUCH000000", "x", "y"), 0);
}

TEST_F(KestrelServerTest, HeartbeatsKeepASessionThatSilenceEnds) {
    // This test runs its own server with a 1-second expiry. The fixture's server_ still starts but
    // is not used here.
    KestrelServerProcess quick;
    ASSERT_TRUE(quick.Start({"--expire", "1"})) << quick.Error();
    ASSERT_TRUE(quick.AddUser("u", "p"));
    KestrelTestClient beating, silent;
    for (KestrelTestClient* client : {&beating, &silent}) {
        ASSERT_TRUE(client->Connect(quick.LoginPort()));
        const auto reply = client->Login("u", "p");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Section("expire"), "1");
    }
    // Three intervals without a package end the silent session; the beating one outlives it.
    for (int beat = 0; beat < 5; ++beat) {
        ASSERT_TRUE(beating.Send("HeartBeat user"));
        const auto reply = beating.Read();
        ASSERT_TRUE(reply) << "beat " << beat;
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->Section("expire"), "1");
        EXPECT_TRUE(reply->Has("dev-version"));
        std::this_thread::sleep_for(900ms);
    }
    // By now silent has sent nothing for about 4.5 s. Its close must show up within 2 s, leaving
    // only the beating session.
    EXPECT_TRUE(silent.ClosedWithin(2s));
    EXPECT_EQ(quick.Sessions(), 1);
}

TEST_F(KestrelServerTest, OnlineStateFollowsAListeningSocket) {
    // The listener is held in a unique_ptr so it can be destroyed partway through the test, which
    // closes its socket.
    auto camera = std::make_unique<Listener>();
    ASSERT_TRUE(server_.AddDevice("LIVECAM00001", "门口", camera->Url()));
    ASSERT_TRUE(server_.Bind("demo", "LIVECAM00001"));
    // Waits until the server reports the device online.
    ASSERT_TRUE(server_.WaitOnline("LIVECAM00001", true));

    KestrelTestClient client;
    LogIn(client);
    ASSERT_TRUE(client.Send("get online-dev", {{"cseq", "5"}}));
    const auto reply = client.Read();
    ASSERT_TRUE(reply);
    std::map<std::string, std::string> status;
    for (const Element& e : Elements(reply->body, "dev-status")) status[e.values.at("id")] = e.values.at("status");
    // The two demo devices report 0 and the listening camera reports 2.
    EXPECT_EQ(status, (std::map<std::string, std::string>{{"DEMO00000001", "0"}, {"LIVECAM00001", "2"}, {"VMCAM0000002", "0"}}));

    // The camera goes away: the state follows and the owner's session is told to ask again.
    camera.reset();
    ASSERT_TRUE(server_.WaitOnline("LIVECAM00001", false));
    // The notify comes as the next package on demo's session, without a request being sent.
    const auto notice = client.Read();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->command, "notify");
    EXPECT_EQ(notice->resource, "dev-info");
    EXPECT_EQ(notice->Section("device-id"), "LIVECAM00001");
}

TEST_F(KestrelServerTest, BindUnbindAndModify) {
    ASSERT_TRUE(server_.AddUser("bob", "pw"));
    KestrelTestClient session;
    LogIn(session);
    const KestrelSections demo = {{"username", "demo"}, {"password", "demo123"}};
    // Takes sections by value, so each call appends to a copy and leaves demo unchanged.
    auto with = [](KestrelSections sections, const KestrelSections& more) {
        sections.insert(sections.end(), more.begin(), more.end());
        return sections;
    };
    struct Step {
        const char* command;
        KestrelSections sections;
        int status;
        const char* description;
    };
    // The steps run in order and depend on each other. demo binds NEWCAM000001 first, so the
    // lowercase repeat and bob's attempt both get 409. A wrong password gives 401 and a bind
    // without hid gives 400. bob can neither unbind nor modify a device he doesn't own, so both
    // get 404.
    const std::vector<Step> steps = {
        {"bind", with(demo, {{"hid", "NEWCAM000001"}}), 200, "OK"},
        {"bind", with(demo, {{"hid", "newcam000001"}}), 409, "Dev already bind"},
        {"bind", {{"username", "bob"}, {"password", "pw"}, {"hid", "NEWCAM000001"}}, 409, "Dev already bind"},
        {"bind", {{"username", "demo"}, {"password", "bad"}, {"hid", "OTHER0000001"}}, 401, "Unauthorized"},
        {"bind", demo, 400, "Bad Request"},
        {"unbind", {{"username", "bob"}, {"password", "pw"}, {"hid", "NEWCAM000001"}}, 404, "Dev not bind"},
        {"modify_device", with(demo, {{"hid", "NEWCAM000001"}, {"name", "车库"}, {"type", "1"}}), 200, "OK"},
        {"modify_device", {{"username", "bob"}, {"password", "pw"}, {"hid", "NEWCAM000001"}, {"type", "0"}}, 404, "Dev not bind"},
    };
    for (const Step& step : steps) {
        const auto reply = Register(step.command, step.sections);
        ASSERT_TRUE(reply) << step.command;
        EXPECT_EQ(reply->status, step.status) << step.command;
        EXPECT_EQ(reply->description, step.description) << step.command;
    }
    // The bind and the device change were announced to the owner's session.
    for (int i = 0; i < 2; ++i) {
        const auto notice = session.Read();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->resource, "dev-info");
        EXPECT_EQ(notice->Section("device-id"), "NEWCAM000001");
    }
    ASSERT_TRUE(session.Send("get dev-info", {{"device-id", "NEWCAM000001"}, {"cseq", "3 [dev-info]"}}));
    const auto info = session.Read();
    ASSERT_TRUE(info);
    const auto elements = Elements(info->body, "dev-info");
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].values.at("name"), "车库");
    EXPECT_EQ(elements[0].values.at("type"), "1");

    // Once demo unbinds the device, bob can bind it.
    auto reply = Register("unbind", with(demo, {{"hid", "NEWCAM000001"}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    reply = Register("bind", {{"username", "bob"}, {"password", "pw"}, {"hid", "NEWCAM000001"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200) << "an unbound device can be bound again";
}

TEST_F(KestrelServerTest, ModifyUserKeepsWhatIsNotSent) {
    const KestrelSections demo = {{"username", "demo"}, {"password", "demo123"}};
    // Only nickname_new is sent, so the password stays demo123, as the login below shows.
    auto reply = Register("modify_user", {{"username", "demo"}, {"password", "demo123"}, {"nickname_new", "新名字"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // With a wrong current password the change is refused, and password_new x never applies.
    reply = Register("modify_user", {{"username", "demo"}, {"password", "wrong"}, {"password_new", "x"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 401);
    {
        KestrelTestClient client;
        LogIn(client, "demo", "demo123");
        ASSERT_TRUE(client.Send("get usr-info", {{"cseq", "4 [usr-info]"}}));
        const auto info = client.Read();
        ASSERT_TRUE(info);
        EXPECT_EQ(Elements(info->body, "usr-info").at(0).values.at("name"), "新名字");
    }
    reply = Register("modify_user", {{"username", "demo"}, {"password", "demo123"}, {"password_new", "fresh1"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    KestrelTestClient oldPassword, newPassword;
    ASSERT_TRUE(oldPassword.Connect(server_.LoginPort()));
    // After password_new takes effect, the old password is refused.
    EXPECT_EQ(oldPassword.Login("demo", "demo123")->status, 401);
    LogIn(newPassword, "demo", "fresh1");
}

TEST_F(KestrelServerTest, BrokenInputOnTheSession) {
    KestrelTestClient early;
    ASSERT_TRUE(early.Connect(server_.LoginPort()));
    // Before login, every request is refused with 403, yet its cseq is still echoed.
    ASSERT_TRUE(early.Send("get all-dev", {{"cseq", "2000"}}));
    auto reply = early.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 403) << "nothing before login";
    EXPECT_EQ(reply->Section("cseq"), "2000");

    // A malformed package inside a sound frame is answered; the session goes on.
    ASSERT_TRUE(early.SendRaw("0008get x\r\n\r"));
    reply = early.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(early.Login("demo", "demo123")->status, 200);

    // A prefix that is not hexadecimal, or announces nothing, ends the connection.
    for (const std::string& bytes : {std::string("zz12login user\r\n\r\n"), std::string(" 12a"), std::string("0000")}) {
        KestrelTestClient client;
        ASSERT_TRUE(client.Connect(server_.LoginPort()));
        ASSERT_TRUE(client.SendRaw(bytes));
        EXPECT_TRUE(client.ClosedWithin(5s)) << bytes;
    }
    KestrelTestClient registration;
    ASSERT_TRUE(registration.Connect(server_.RegisterPort()));
    // The registration port closes the connection on a bad prefix too.
    ASSERT_TRUE(registration.SendRaw("xyz!"));
    EXPECT_TRUE(registration.ClosedWithin(5s));
    // early, logged in above, is the only remaining session.
    EXPECT_EQ(server_.Sessions(), 1) << "the server still serves the logged-in session";
}

}  // namespace
}  // namespace vm::test
