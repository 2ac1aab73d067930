// The session against a scripted server: what goes on the wire, and the broken streams, silent
// servers and refused connections a real service does not produce on demand.
#include "FakeKestrelServer.h"
#include "SessionFixture.h"

#include "client/account/CDeviceDirectory.h"
#include "client/device/DeviceParamBlock.h"
#include "client/device/DeviceSettingsRecord.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace vm {
namespace {

using namespace std::chrono_literals;
using test::FakeKestrelServer;

// Logs in "user"/"good" with the given "expire"; refuses other passwords; answers the directory
// requests with empty documents.
FakeKestrelServer::Responder StandardResponder(std::string expire = "60") {
    // The reply is built per package, and expire is copied into the lambda so each test's value
    // outlives the call. An empty expire leaves the section out, which is how the no-expire test
    // reaches the 300 s default. Any password but "good" gets a 401 frame.
    return [expire](const FakeKestrelServer::Package& p) -> std::string {
        if (p.command == "login") {
            std::vector<std::pair<std::string, std::string>> sections;
            if (!expire.empty()) sections.emplace_back("expire", expire);
            return p.Section("password") == "good" ? FakeKestrelServer::Ok(sections)
                                                   : FakeKestrelServer::Frame("401 Unauthorized", {});
        }
        // Registration and edit requests all succeed with an empty 200 frame, so tests of these
        // calls only check what was sent.
        if (p.command == "register_user" || p.command == "modify_user" || p.command == "unbind" ||
            p.command == "modify_device")
            return FakeKestrelServer::Ok({});
        // Only BOUND0000001 is refused, with 409. Tests use it for a failed bind and for the reply
        // text the worker keeps, which lacks the status code.
        if (p.command == "bind")
            return p.Section("hid") == "BOUND0000001" ? FakeKestrelServer::Frame("409 Dev already bind", {})
                                                      : FakeKestrelServer::Ok({});
        // Every other command, the get requests included, gets the empty string. That is the same
        // answer the silent-server test gives to login, where nothing comes back.
        return {};
    };
}

// Each test owns its own fake server and worker. TearDown destroys the worker while the server
// still runs, so a worker left logged in sends its Logout to a live peer.
struct SessionProtocolTest : ::testing::Test {
    FakeKestrelServer server;
    test::WorkerHolder w;

    // The server must listen before it has a port. The ini naming that port for both login and
    // registration is written before Make builds the worker.
    void Start(FakeKestrelServer::Responder responder, const std::string& extraIni = {}) {
        ASSERT_TRUE(server.Start(std::move(responder)));
        test::WriteClientIni("127.0.0.1", "127.0.0.1", server.port(), server.port(), extraIni);
        w.Make();
    }
    // Waits through the sink, so worker notifications keep flowing, until the server has logged at
    // least count packages with this command and resource. Returns false on timeout.
    bool WaitReceived(const std::string& command, const std::string& resource, std::size_t count,
                      std::chrono::milliseconds timeout = 10s) {
        return w.sink->WaitUntil([&] { return server.Received(command, resource).size() >= count; }, timeout);
    }
    void TearDown() override { w.Reset(); }
};

TEST_F(SessionProtocolTest, LoginSendsCredentialsThenAsksForDevicesStatesAndProfile) {
    // After an accepted login the worker sends all-dev, online-dev and usr-info in this order,
    // each with its own cseq. Waiting on usr-info ensures all four packages are recorded, and
    // expire 77 becomes the heartbeat period.
    Start(StandardResponder("77"));
    ASSERT_TRUE(w.Login("user", "good"));
    ASSERT_TRUE(WaitReceived("get", "usr-info", 1));
    const auto packages = server.Received();
    ASSERT_GE(packages.size(), 4u);
    EXPECT_EQ(packages[0].command + " " + packages[0].resource, "login user");
    EXPECT_EQ(packages[0].Section("username"), "user");
    EXPECT_EQ(packages[0].Section("password"), "good");
    EXPECT_EQ(packages[1].resource, "all-dev");
    EXPECT_EQ(packages[1].Section("cseq"), "2000");
    EXPECT_EQ(packages[2].resource, "online-dev");
    EXPECT_EQ(packages[2].Section("cseq"), "5");
    EXPECT_EQ(packages[3].resource, "usr-info");
    EXPECT_EQ(packages[3].Section("cseq"), "4 [usr-info]");
    EXPECT_TRUE(w.worker->loggedIn());
    EXPECT_EQ(w.worker->heartbeatSeconds(), 77);
    EXPECT_EQ(w.worker->failureCount(), 0);
}

TEST_F(SessionProtocolTest, LoginReplyWithoutExpireGivesFiveMinuteHeartbeats) {
    Start(StandardResponder(""));
    ASSERT_TRUE(w.Login("user", "good"));
    EXPECT_EQ(w.worker->heartbeatSeconds(), 300);
}

TEST_F(SessionProtocolTest, WrongPasswordIsRefusedAndTheConnectionDropped) {
    Start(StandardResponder());
    // A refused password gives exactly one refused event and none of the connect-failure retries.
    EXPECT_FALSE(w.Login("user", "bad"));
    EXPECT_EQ(w.sink->Count(kEventLogin, kLoginRefused), 1);
    EXPECT_FALSE(w.worker->loggedIn());
    // The receive thread ends and a new login may start at once.
    ASSERT_TRUE(w.sink->WaitUntil([&] { return w.worker->StartLogin(); }, 5s));
}

TEST_F(SessionProtocolTest, HeartbeatsFollowExpire) {
    // With expire 1, two heartbeats should arrive well inside 6 s. A heartbeat names the user as
    // its resource and carries no sections.
    Start(StandardResponder("1"));
    ASSERT_TRUE(w.Login("user", "good"));
    EXPECT_TRUE(WaitReceived("HeartBeat", "user", 2, 6s));
    EXPECT_TRUE(server.Received("HeartBeat", "user").front().sections.empty());
}

TEST_F(SessionProtocolTest, QueryEntriesSendsAtMostFiftyIdentifiersPerMessage) {
    Start(StandardResponder());
    // The exact count of three batches below proves this call sent nothing. Then 120 entries are
    // made through FindEntry, every tenth (ID0, ID10, ...) a group. So the batches hold 50, 50 and
    // 20 identifiers, and the first (ID0..ID49) has 5 group-id and 45 device-id sections.
    w.worker->QueryEntries(2);  // not logged in: nothing
    ASSERT_TRUE(w.Login("user", "good"));
    {
        // The lock is held while entries are created and flagged, and released at the closing
        // brace before QueryEntries runs.
        auto lists = w.worker->LockLists();
        for (int i = 0; i < 120; ++i) {
            DeviceInfo* r = w.worker->FindEntry(kAccountList, "ID" + std::to_string(i));
            r->isGroup = i % 10 == 0;
        }
    }
    w.worker->QueryEntries(2);
    ASSERT_TRUE(WaitReceived("get", "dev-list", 3));
    const auto batches = server.Received("get", "dev-list");
    ASSERT_EQ(batches.size(), 3u);
    const int sizes[] = {50, 50, 20};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(batches[i].Count("device-id") + batches[i].Count("group-id"), sizes[i]);
        EXPECT_EQ(batches[i].Section("cseq"), "2 [dev-list]");
        EXPECT_EQ(batches[i].sections.back().first, "cseq");
    }
    EXPECT_EQ(batches[0].Count("group-id"), 5);
    // Identifiers go out in list order: ID0 first as a group-id, then ID1 as a device-id.
    EXPECT_EQ(batches[0].sections.front(), (std::pair<std::string, std::string>{"group-id", "ID0"}));
    EXPECT_EQ(batches[0].sections[1].second, "ID1");
}

// Each broken stream closes the connection; the worker logs in again by itself, silently.
TEST_F(SessionProtocolTest, BrokenStreamsReconnectWithTheStoredCredentials) {
    Start(StandardResponder());
    ASSERT_TRUE(w.Login("user", "good"));
    // The four rejected streams are a length prefix that is not hexadecimal, a zero length, a
    // signed length, and a frame one byte over kMaxBodyBytes.
    const std::string tooLarge =
        FakeKestrelServer::Frame("200 OK", {{"content-length", std::to_string(CDeviceDirectory::kMaxBodyBytes + 1)}});
    const std::string cases[] = {"zz12", "0000", "-001", tooLarge};
    // Starts at 1 for the first login's connection. Each broken stream must bring one more login,
    // on the connection with that number and with the stored password.
    int connections = 1;
    for (const std::string& broken : cases) {
        server.Push(broken);
        ++connections;
        // The first 8 bytes of the case label a failure.
        ASSERT_TRUE(WaitReceived("login", "user", std::size_t(connections))) << broken.substr(0, 8);
        EXPECT_EQ(server.Received("login", "user").back().Section("password"), "good");
        EXPECT_EQ(server.Received("login", "user").back().connection, connections);
    }
    // The pump lets any late event arrive first; the reconnect logins raise no login event of
    // their own.
    w.sink->Pump(200ms);
    EXPECT_EQ(w.sink->Count(kEventLogin), 1);  // only the first login; no failures
    EXPECT_TRUE(w.worker->loggedIn());
    // The session still works: an alarm after all that arrives.
    server.Push(FakeKestrelServer::Frame("notify alarm", {{"device-id", "X"}, {"title", "t"}, {"message", "m"}}));
    EXPECT_TRUE(w.sink->WaitUntil([&] { return w.sink->alarms().size() == 1; }));
}

TEST_F(SessionProtocolTest, NotificationsBecomeAlarmsOrFollowUpRequests) {
    Start(StandardResponder());
    ASSERT_TRUE(w.Login("user", "good"));
    // "notify alarm" and "NOTIFY alarm" become alarms, so the command ignores case, but "notify
    // Alarm" does not. "notify dev-info" makes the worker request that device's info and status.
    // The 200-character title is cut to 127, and the received time is a 19-character text.
    const std::string title(200, 'T');
    server.Push(FakeKestrelServer::Frame("notify alarm", {{"device-id", "CAM1"}, {"title", title}, {"message", "门开了"}}));
    server.Push(FakeKestrelServer::Frame("NOTIFY alarm", {{"device-id", "CAM2"}, {"title", "t"}}));
    server.Push(FakeKestrelServer::Frame("notify Alarm", {{"device-id", "CAM3"}, {"title", "t"}}));
    server.Push(FakeKestrelServer::Frame("notify dev-info", {{"device-id", "CAM4"}}));
    ASSERT_TRUE(WaitReceived("get", "dev-status", 1));
    ASSERT_TRUE(w.sink->WaitUntil([&] { return w.sink->alarms().size() == 2; }));
    // The short pump after the two alarms shows that no third alarm arrives late.
    w.sink->Pump(200ms);
    ASSERT_EQ(w.sink->alarms().size(), 2u);
    const AlarmMessage& first = *w.sink->alarms()[0];
    EXPECT_STREQ(first.deviceId, "CAM1");
    EXPECT_EQ(std::string(first.title), title.substr(0, 127));
    EXPECT_STREQ(first.message, "门开了");
    EXPECT_EQ(std::strlen(first.received), 19u);
    EXPECT_STREQ(w.sink->alarms()[1]->deviceId, "CAM2");

    const auto info = server.Received("get", "dev-info");
    const auto status = server.Received("get", "dev-status");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].Section("device-id"), "CAM4");
    // The follow-up requests carry cseq 3 for info and 5 for status, the same 5 that online-dev
    // uses after login.
    EXPECT_EQ(info[0].Section("cseq"), "3 [dev-info]");
    EXPECT_EQ(status[0].Section("device-id"), "CAM4");
    EXPECT_EQ(status[0].Section("cseq"), "5 [dev-status]");
}

TEST_F(SessionProtocolTest, ServerThatNeverAnswersEndsTheWaitWithoutAnEvent) {
    // The responder never answers, so the client waits after sending login. The connection must
    // close within 14 s but not before 9 s, and no event may be posted.
    Start([](const FakeKestrelServer::Package&) { return std::string(); });
    w.worker->SetCredentials("user", "good");
    ASSERT_TRUE(w.worker->StartLogin());
    ASSERT_TRUE(WaitReceived("login", "user", 1));
    const auto sent = std::chrono::steady_clock::now();
    // After its first 10 s wait the receive thread gives the connection up.
    EXPECT_TRUE(w.sink->WaitUntil([&] { return server.OpenConnections() == 0; }, 14s));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 9s);
    EXPECT_TRUE(w.sink->events().empty());
    EXPECT_FALSE(w.worker->loggedIn());
}

TEST_F(SessionProtocolTest, LogoutSendsCredentialsFreesTheAccountDataAndTellsTheWindow) {
    Start(StandardResponder());
    ASSERT_TRUE(w.Login("user", "good"));
    // Creating ACC1 makes the account list non-empty, so its emptiness after logout shows the
    // logout cleared it.
    w.worker->FindEntry(kAccountList, "ACC1");
    w.worker->Logout();
    ASSERT_TRUE(WaitReceived("Logout", "user", 1));
    EXPECT_EQ(server.Received("Logout", "user")[0].Section("password"), "good");
    EXPECT_TRUE(w.sink->WaitUntil([&] { return w.sink->Has(kEventLogout, 0); }));
    EXPECT_FALSE(w.worker->loggedIn());
    EXPECT_TRUE(w.worker->accountList().empty());
    EXPECT_TRUE(w.worker->userEntries().empty());
    EXPECT_EQ(w.worker->userName(), "");
    w.worker->Logout();  // logged out: nothing more
    // The pump gives the second Logout time to post an event, so a count of one proves it posted
    // none.
    w.sink->Pump(100ms);
    EXPECT_EQ(w.sink->Count(kEventLogout), 1);
}

TEST_F(SessionProtocolTest, LogoutEndsAReadThatWouldBlockFifteenSeconds) {
    Start(StandardResponder());
    ASSERT_TRUE(w.Login("user", "good"));
    server.Push("0100login");  // announces 256 bytes, sends 5
    // The pump lets the receive thread start the read that waits for the missing bytes, so Logout
    // must end a read already in progress.
    w.sink->Pump(300ms);
    const auto start = std::chrono::steady_clock::now();
    w.worker->Logout();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(SessionProtocolTest, DestructionWhileLoggedInSendsLogout) {
    Start(StandardResponder());
    ASSERT_TRUE(w.Login("user", "good"));
    // Destroying a logged-in worker sends Logout. The loop polls up to 5 s, then exactly one
    // Logout must have arrived.
    w.Reset();
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (server.Received("Logout", "user").empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.Received("Logout", "user").size(), 1u);
}

TEST_F(SessionProtocolTest, SixRefusedAttemptsEndTheCycleSwitchingSlotsEachTime) {
    // Nothing listens on 127.0.0.2 or 127.0.0.3 (loopback addresses the server does not use).
    test::WriteClientIni("127.0.0.2", "127.0.0.3", 5590, 5560);
    // Both slots point at addresses with no listener, so every attempt fails. After the sixth
    // failure event, the pump checks that no seventh follows and that both counters stop at 6.
    w.Make();
    w.worker->SetCredentials("user", "good");
    ASSERT_TRUE(w.worker->StartLogin());
    ASSERT_TRUE(w.sink->WaitUntil([&] { return w.sink->Count(kEventLogin, kLoginConnectFailed) == 6; }));
    w.sink->Pump(200ms);
    EXPECT_EQ(w.sink->Count(kEventLogin, kLoginConnectFailed), 6);
    EXPECT_EQ(w.worker->attemptCount(), 6);
    EXPECT_EQ(w.worker->failureCount(), 6);
    EXPECT_FALSE(w.worker->loggedIn());
}

TEST_F(SessionProtocolTest, AFailedSlotSwitchesToTheOtherServer) {
    // Started by hand because slot 0 names an address with no listener and only slot 1 names the
    // fake server. The first attempt fails and the second logs in: two attempts, one failure, one
    // failure event.
    ASSERT_TRUE(server.Start(StandardResponder()));
    test::WriteClientIni("127.0.0.2", "127.0.0.1", server.port(), server.port());
    w.Make();
    ASSERT_TRUE(w.Login("user", "good"));
    EXPECT_EQ(w.sink->Count(kEventLogin, kLoginConnectFailed), 1);
    EXPECT_EQ(w.worker->attemptCount(), 2);
    EXPECT_EQ(w.worker->failureCount(), 1);
}

// ---- Registration-port requests ---------------------------------------------------------------

TEST_F(SessionProtocolTest, ModifyUserSendsOnlyWhatChanged) {
    Start(StandardResponder());
    // ModifyUser uses the registration port and needs no login. Each call sends only the non-empty
    // new values, and the stored password changes only when a new one was sent.
    w.worker->SetCredentials("user", "old");
    ASSERT_TRUE(w.worker->ModifyUser("user", "old", "小明", ""));
    auto sent = server.Received("modify_user", "reg-s");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Section("nickname_new"), "小明");
    EXPECT_FALSE(sent[0].Has("password_new"));
    EXPECT_EQ(w.worker->password(), "old");

    ASSERT_TRUE(w.worker->ModifyUser("user", "old", "", "new"));
    sent = server.Received("modify_user", "reg-s");
    EXPECT_FALSE(sent[1].Has("nickname_new"));
    EXPECT_EQ(sent[1].Section("password_new"), "new");
    EXPECT_EQ(w.worker->password(), "new");
}

TEST_F(SessionProtocolTest, BindNeedsALoginAndAWellFormedIdentifier) {
    Start(StandardResponder());
    w.worker->SetCredentials("user", "good");
    // Binding is refused without a login and for the 14-character identifier, and neither refusal
    // reaches the server, while 12- and 16-character identifiers are sent. Empty user and password
    // take the session's; typed ones are sent as given.
    EXPECT_FALSE(w.worker->BindDevice("", "CAM000000001", ""));  // logged out
    ASSERT_TRUE(w.Login("user", "good"));
    EXPECT_FALSE(w.worker->BindDevice("", "CAM00000000001", ""));  // 14 characters
    EXPECT_TRUE(server.Received("bind", "reg-s").empty());

    EXPECT_TRUE(w.worker->BindDevice("", "CAM000000001", ""));  // the session's credentials
    EXPECT_TRUE(w.worker->BindDevice("typed", "CAM0000000000016", "typedpw"));
    EXPECT_FALSE(w.worker->BindDevice("", "BOUND0000001", ""));
    EXPECT_EQ(w.worker->lastReplyText(), "Dev already bind");
    const auto sent = server.Received("bind", "reg-s");
    // Two of the three binds were accepted. With the login's own request, they account for the
    // three all-dev requests awaited below.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].Section("username"), "user");
    EXPECT_EQ(sent[0].Section("password"), "good");
    EXPECT_EQ(sent[0].Section("hid"), "CAM000000001");
    EXPECT_EQ(sent[1].Section("username"), "typed");
    EXPECT_EQ(sent[1].Section("password"), "typedpw");
    // Each successful bind asks for the device list again.
    EXPECT_TRUE(WaitReceived("get", "all-dev", 3));
}

TEST_F(SessionProtocolTest, UnbindRemovesTheFirstOfTwoRecordsOnly) {
    Start(StandardResponder());
    ASSERT_TRUE(w.Login("user", "good"));
    {
        // Three zeroed records are added under the lock, two differing only in case. The unbind
        // identifier matches both ignoring case, yet only the first is removed, leaving
        // OTHER0000001 and TWICE0000001.
        auto lists = w.worker->LockLists();
        for (const char* id : {"OTHER0000001", "twice0000001", "TWICE0000001"}) {
            auto record = std::make_unique<DeviceInfo>();
            std::memset(record.get(), 0, sizeof(DeviceInfo));
            std::strcpy(record->deviceId, id);
            w.worker->accountList().push_back(std::move(record));
        }
    }
    ASSERT_TRUE(w.worker->UnbindDevice("", "Twice0000001", ""));
    // The lists are locked again before reading them.
    auto lists = w.worker->LockLists();
    ASSERT_EQ(w.worker->accountList().size(), 2u);
    EXPECT_STREQ(w.worker->accountList()[1]->deviceId, "TWICE0000001");
}

TEST_F(SessionProtocolTest, UnreachableRegistrationServerFailsWithEmptyReplyText) {
    test::WriteClientIni("127.0.0.2", "127.0.0.2", 5590, 5560);
    w.Make();
    EXPECT_FALSE(w.worker->RegisterUser("someone", "pw", ""));
    EXPECT_EQ(w.worker->lastReplyText(), "");
    EXPECT_EQ(w.worker->failureCount(), 1);
}

// ---- Telling the camera ---------------------------------------------------------------------

struct UdpListener {
    // A UDP socket plays the camera. Binding to port 0 lets the system pick a free port, which
    // getsockname reads back for the ini; broadcast is enabled on it.
    int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::uint16_t port = 0;
    UdpListener() {
        const int on = 1;
        setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        socklen_t size = sizeof address;
        bind(socket, reinterpret_cast<sockaddr*>(&address), size);
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~UdpListener() { ::close(socket); }
    // Waits up to timeoutMs for one datagram and accepts it only if it is exactly one
    // DeviceParamBlock long. A timeout or a short datagram gives false.
    bool Receive(DeviceParamBlock& block, int timeoutMs = 3000) {
        pollfd entry{socket, POLLIN, 0};
        if (poll(&entry, 1, timeoutMs) != 1) return false;
        return recv(socket, &block, sizeof block, 0) == ssize_t(sizeof block);
    }
};

TEST_F(SessionProtocolTest, BindAndUnbindTellTheCameraFoundOnTheLocalNetwork) {
    UdpListener camera;
    // DeviceSetPort in the ini points camera messages at the listener's port.
    Start(StandardResponder(), "DeviceSetPort=" + std::to_string(camera.port) + "\n");
    ASSERT_TRUE(w.Login("user", "good"));
    DeviceSettingsRecord found;
    std::memset(&found, 0, sizeof found);
    // The LAN record is a zeroed report with serial, camera password and account bytes all 0xAB,
    // so the test can see which bytes the worker rewrites.
    found.main.command = kParamReport;
    std::strcpy(found.main.serial, "LANCAM000001");
    std::strcpy(found.main.password, "123456");
    std::memset(found.main.accountData, 0xAB, sizeof found.main.accountData);
    w.worker->lanDevices().Put(found);

    // Typed credentials go to the service; the camera learns the session's user name.
    ASSERT_TRUE(w.worker->BindDevice("typed", "LANCAM000001", "typedpw"));
    // The camera gets a set-main block with its own serial and password, not the typed ones. Its
    // account part starts with the session user name, and bytes from 48 on stay as the camera gave
    // them.
    DeviceParamBlock block;
    ASSERT_TRUE(camera.Receive(block));
    EXPECT_EQ(block.command, kParamSetMain);
    EXPECT_STREQ(block.commandName, "VexaSetInfo");
    EXPECT_STREQ(block.serial, "LANCAM000001");
    EXPECT_STREQ(block.password, "123456");
    EXPECT_STREQ(reinterpret_cast<const char*>(block.accountData), "user");
    EXPECT_EQ(block.accountData[48], 0xAB);  // beyond the account part: as the camera gave it

    // The lower-case identifier still matches the LAN record, and the camera then gets the first
    // 48 account bytes zeroed.
    ASSERT_TRUE(w.worker->UnbindDevice("", "lancam000001", ""));
    ASSERT_TRUE(camera.Receive(block));
    for (int i = 0; i < 48; ++i) EXPECT_EQ(block.accountData[i], 0) << i;
    EXPECT_EQ(block.accountData[48], 0xAB);

    // A camera not on the local network, and a failed bind, send nothing.
    ASSERT_TRUE(w.worker->BindDevice("", "ELSEWHERE001", ""));
    EXPECT_FALSE(w.worker->BindDevice("", "BOUND0000001", ""));
    // A 300 ms wait with nothing received shows that neither the bind of a device not on the LAN
    // nor the refused bind sent a datagram.
    EXPECT_FALSE(camera.Receive(block, 300));
}

}  // namespace
}  // namespace vm
