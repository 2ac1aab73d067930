// The worker against kestrel-server (and camsim cameras for the online states) over real sockets.
#include "SessionFixture.h"

#include "client/platform/CCodePage.h"
#include "tests/support/CamsimProcess.h"
#include "tests/support/KestrelServerProcess.h"

#include <chrono>
#include <string>

namespace vm {
namespace {

using namespace std::chrono_literals;

// Converts a fixed-size char field of a record to std::string, bounded by the size passed in, so
// it can be compared with expected text.
std::string Text(const char* field, std::size_t size) { return CCodePage::FromField(field, size); }

struct SessionEndToEndTest : ::testing::Test {
    test::KestrelServerProcess server;
    test::WorkerHolder w;

    // Every server gets --probe-ms 200 so online changes are noticed quickly; the worker is made
    // only after the server has written client settings into the data folder.
    void StartServer(std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--probe-ms", "200"});
        ASSERT_TRUE(server.Start(args)) << server.Error();
        ASSERT_TRUE(server.WriteClientSettings(CProgramFolder::Data()));
        ASSERT_TRUE(server.AddUser("alice", "wonder", "爱丽丝"));
        w.Make();
    }
    // The worker is reset here, before the server member is destroyed, so the worker goes away
    // while the server process still runs.
    void TearDown() override { w.Reset(); }

    // A copy of the account record, read under the list lock.
    std::optional<DeviceInfo> Account(const std::string& id) {
        // The lock from LockLists is held for the whole scan, and the matching record is copied
        // out before it is released.
        auto lists = w.worker->LockLists();
        for (const auto& r : w.worker->accountList())
            if (Text(r->deviceId, sizeof r->deviceId) == id) return *r;
        return std::nullopt;
    }
    // Waits up to 15 s, not the 10 s default, so the server's probe and the worker's follow-up
    // request have time to change the status.
    bool WaitStatus(const std::string& id, int status) {
        return w.sink->WaitUntil([&] {
            const auto r = Account(id);
            return r && r->status == status;
        }, 15s);
    }
};

TEST_F(SessionEndToEndTest, LoginBringsGroupsDevicesOnlineStatesAndTheProfile) {
    test::CamsimProcess cameras;
    ASSERT_TRUE(cameras.Start({"--count", "2", "--port", "0", "--no-discovery"})) << cameras.Error();
    const auto& front = cameras.At(0);
    const auto& back = cameras.At(1);
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const int group = server.AddGroup("alice", "客厅区");
    ASSERT_GT(group, 0);
    ASSERT_TRUE(server.AddDevice(front.serial, "前门", front.Address()));
    ASSERT_TRUE(server.AddDevice(back.serial, "Back", back.Address()));
    ASSERT_TRUE(server.Bind("alice", front.serial, group));
    ASSERT_TRUE(server.Bind("alice", back.serial));
    // Camera 1 is stopped before login, so the first list shows one device online and one offline.
    ASSERT_TRUE(cameras.StopCamera(1));
    ASSERT_TRUE(server.WaitOnline(front.serial, true));
    ASSERT_TRUE(server.WaitOnline(back.serial, false));

    ASSERT_TRUE(w.Login("alice", "wonder"));
    ASSERT_TRUE(w.sink->WaitUntil([&] { return w.sink->Has(kEventDirectoryComplete, 0); }));
    // Three entries are one group and two devices, each reported by its own progress event.
    EXPECT_EQ(w.worker->expectedTotal(), 3);
    EXPECT_EQ(w.worker->receivedCount(), 3);
    EXPECT_EQ(w.sink->Count(kEventSyncProgress), 3);

    const auto groupRecord = Account(std::to_string(group));
    ASSERT_TRUE(groupRecord);
    EXPECT_EQ(groupRecord->isGroup, 1);
    EXPECT_EQ(Text(groupRecord->name, sizeof groupRecord->name), CCodePage::Utf8ToAnsi("客厅区"));
    ASSERT_TRUE(WaitStatus(front.serial, kStatusOnline));
    const auto frontRecord = Account(front.serial);
    EXPECT_EQ(frontRecord->isGroup, 0);
    EXPECT_EQ(frontRecord->isLocal, 0);
    EXPECT_EQ(frontRecord->parentId, group);
    EXPECT_EQ(Text(frontRecord->name, sizeof frontRecord->name), CCodePage::Utf8ToAnsi("前门"));
    EXPECT_EQ(Text(frontRecord->address, sizeof frontRecord->address), front.Address());
    // The stopped camera keeps status 0, not kStatusOnline.
    EXPECT_EQ(Account(back.serial)->status, 0);
    {
        auto lists = w.worker->LockLists();
        EXPECT_EQ(Text(w.worker->accountList().front()->deviceId, 128), front.serial);  // online first
    }
    ASSERT_TRUE(w.sink->WaitUntil([&] {
        const auto users = w.worker->userEntries();
        return !users.empty() && users[0].nickname[0] != 0;
    }));
    EXPECT_EQ(Text(w.worker->userEntries()[0].nickname, 128), CCodePage::Utf8ToAnsi("爱丽丝"));

    // The camera comes back: the server's probe notices, the worker asks again and sees it online.
    ASSERT_TRUE(cameras.StartCamera(1));
    // Restarting camera 1 and then stopping camera 0 checks that status changes after login reach
    // the list in both directions.
    EXPECT_TRUE(WaitStatus(back.serial, kStatusOnline));
    ASSERT_TRUE(cameras.StopCamera(0));
    EXPECT_TRUE(WaitStatus(front.serial, 0));
}

// The pushed alarm arrives as an AlarmMessage that EventSink takes over, so its fields can be read
// here after the event.
TEST_F(SessionEndToEndTest, AlarmPushedByTheServerReachesTheWindow) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_TRUE(server.Bind("alice", "ALARMCAM0001"));
    ASSERT_TRUE(w.Login("alice", "wonder"));
    // Waiting for the server to count the session makes sure the alarm has a logged-in receiver.
    ASSERT_TRUE(server.WaitSessions(1));
    ASSERT_EQ(server.Alarm("ALARMCAM0001", "移动侦测", "有人经过"), 1);
    ASSERT_TRUE(w.sink->WaitUntil([&] { return !w.sink->alarms().empty(); }));
    const AlarmMessage& alarm = *w.sink->alarms().front();
    EXPECT_STREQ(alarm.deviceId, "ALARMCAM0001");
    EXPECT_STREQ(alarm.title, "移动侦测");
    EXPECT_STREQ(alarm.message, "有人经过");
}

TEST_F(SessionEndToEndTest, WrongPasswordIsReportedAsRefused) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    EXPECT_FALSE(w.Login("alice", "wrong"));
    EXPECT_TRUE(w.sink->Has(kEventLogin, kLoginRefused));
    EXPECT_FALSE(w.worker->loggedIn());
}

TEST_F(SessionEndToEndTest, SessionComesBackAfterAServerRestartAndLogsOut) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_TRUE(w.Login("alice", "wonder"));
    ASSERT_TRUE(server.WaitSessions(1));
    // The database path and both ports are kept so the restarted server has the same accounts at
    // the ports the worker already uses.
    const auto database = server.Database();
    const std::string loginPort = std::to_string(server.LoginPort());
    const std::string registerPort = std::to_string(server.RegisterPort());

    server.Stop();
    // The stored credentials are used again for every attempt; failures are reported, the session
    // stays logged in.
    ASSERT_TRUE(w.sink->WaitUntil([&] { return w.sink->Has(kEventLogin, kLoginConnectFailed); }));
    EXPECT_TRUE(w.worker->loggedIn());
    ASSERT_TRUE(server.Start({"--db", database.string(), "--login-port", loginPort, "--register-port", registerPort}))
        << server.Error();
    ASSERT_TRUE(server.WaitSessions(1, 15s));
    // Clearing events here means the kLoginAccepted check below only sees events from after the
    // restart.
    w.sink->Clear();
    ASSERT_TRUE(server.Bind("alice", "AFTERCAM0001"));
    // A delivered alarm shows the worker is back in session after the restart.
    ASSERT_EQ(server.Alarm("AFTERCAM0001", "t", "m"), 1);
    EXPECT_TRUE(w.sink->WaitUntil([&] { return !w.sink->alarms().empty(); }));
    EXPECT_FALSE(w.sink->Has(kEventLogin, kLoginAccepted));  // a reconnection is silent

    // Logout ends the session on the server and reports kEventLogout with 0.
    w.worker->Logout();
    EXPECT_TRUE(server.WaitSessions(0));
    EXPECT_TRUE(w.sink->WaitUntil([&] { return w.sink->Has(kEventLogout, 0); }));
}

TEST_F(SessionEndToEndTest, RegisterAndModifyUser) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    EXPECT_TRUE(w.worker->RegisterUser("bob", "builder", "鲍勃"));
    // A second registration of the same name fails, and lastReplyText holds the server's reply
    // text.
    EXPECT_FALSE(w.worker->RegisterUser("bob", "other", ""));
    EXPECT_EQ(w.worker->lastReplyText(), "User already exist");

    // A wrong password makes the change fail; the next call sets the nickname, and its empty new
    // password leaves the password as it was, as the later login with builder shows.
    EXPECT_FALSE(w.worker->ModifyUser("bob", "wrong", "", "x"));
    EXPECT_TRUE(w.worker->ModifyUser("bob", "builder", "Bob", ""));
    ASSERT_TRUE(w.Login("bob", "builder"));
    ASSERT_TRUE(w.sink->WaitUntil([&] { return w.worker->userEntries()[0].nickname[0] != 0; }));
    EXPECT_STREQ(w.worker->userEntries()[0].nickname, "Bob");

    EXPECT_TRUE(w.worker->ModifyUser("bob", "builder", "", "fixit"));
    // Changing the password also updates the one the worker stores, and the new one logs in after
    // logout.
    EXPECT_EQ(w.worker->password(), "fixit");
    w.worker->Logout();
    w.sink->Clear();
    EXPECT_TRUE(w.Login("bob", "fixit"));
}

TEST_F(SessionEndToEndTest, BindModifyAndUnbindADevice) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_TRUE(w.Login("alice", "wonder"));
    const std::string id = "NEWCAM000001";
    // With empty user and password the bind goes through the logged-in session; the device shows
    // up once the worker lists it.
    ASSERT_TRUE(w.worker->BindDevice("", id, ""));
    ASSERT_TRUE(w.sink->WaitUntil([&] { return Account(id).has_value(); }));
    EXPECT_FALSE(w.worker->BindDevice("", id, ""));
    EXPECT_EQ(w.worker->lastReplyText(), "Dev already bind");
    EXPECT_FALSE(w.worker->BindDevice("alice", id + "XX", "wonder"));  // 14 characters

    ASSERT_TRUE(w.worker->ModifyDevice(id, "车库", 1));
    EXPECT_TRUE(w.sink->WaitUntil([&] {
        const auto r = Account(id);
        return r && Text(r->name, sizeof r->name) == CCodePage::Utf8ToAnsi("车库") && r->deviceType == 1;
    }));
    // A device not bound to this account cannot be modified.
    EXPECT_FALSE(w.worker->ModifyDevice("NOTMINE00001", "x", 0));
    // The change also makes the server push "notify dev-info", which the worker answers with a
    // dev-info request; let that round trip end so its reply cannot re-list the device after the
    // unbind below.
    w.sink->Pump(std::chrono::milliseconds(500));

    ASSERT_TRUE(w.worker->UnbindDevice("alice", id, "wonder"));
    // The record is gone right after UnbindDevice returns, without waiting for an event.
    EXPECT_FALSE(Account(id).has_value());
    // A second unbind fails, and lastReplyText holds the server's reply text.
    EXPECT_FALSE(w.worker->UnbindDevice("", id, ""));
    EXPECT_EQ(w.worker->lastReplyText(), "Dev not bind");
    EXPECT_FALSE(w.worker->BindDevice("alice", id, "wrong"));  // the typed password is what counts
}

}  // namespace
}  // namespace vm
