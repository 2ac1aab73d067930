// The command session against a loopback stand-in camera: login, follow-ups, replies, downloads,
// failures and the bound on Close.
#include "client/device/CKestrelDeviceOper.h"
#include "client/device/COrvaneProtocolAX.h"

#include "FakeCamera.h"
#include "MessageSink.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace vm {
namespace {

using test::FakeCamera;
using Clock = std::chrono::steady_clock;

// Fills fixed test credentials into a zeroed DeviceInfo; snprintf cuts the address to its field.
DeviceInfo CameraAt(const std::string& address) {
    DeviceInfo d;
    std::memset(&d, 0, sizeof d);
    std::strcpy(d.name, "Door");
    std::strcpy(d.deviceId, "SN1");
    std::strcpy(d.userName, "admin");
    std::strcpy(d.password, "pw");
    std::snprintf(d.address, sizeof d.address, "%s", address.c_str());
    return d;
}
// The ssp element carries the loopback port. The trailing tutkid element lies after the first ';'
// and is ignored for the command connection.
DeviceInfo CameraAt(std::uint16_t port) { return CameraAt("ssp://127.0.0.1:" + std::to_string(port) + ";tutkid://X"); }

std::string LoginReply(const char* ret = "1") { return FakeCamera::Reply(MSG_LOGIN_REPLY, {{"Ret", ret}}); }
std::string CommandReply(int code, std::vector<std::pair<std::string, std::string>> fields) {
    // Ret and Command_Param are inserted at the front, so every command reply starts with them.
    fields.insert(fields.begin(), {{"Ret", "1"}, {"Command_Param", std::to_string(code)}});
    return FakeCamera::Reply(MSG_COMMAND_REPLY, fields);
}
std::string CardReply(int type, std::vector<std::pair<std::string, std::string>> fields = {}) {
    // A card reply is a command reply with kReplyCard, with Type before the caller's fields.
    fields.insert(fields.begin(), {"Type", std::to_string(type)});
    return CommandReply(kReplyCard, fields);
}
int CommandOf(const COrvaneProtocolAX& m) {
    const Field* f = m.Find("Command_Param");
    // Returns -1 when the field is absent, so a message without it never matches a real command
    // code.
    return f ? static_cast<int>(f->IntValue()) : -1;
}
// Collects field names in wire order, which lets the tests pin the order of fields in each
// request.
std::vector<std::string> NamesOf(const COrvaneProtocolAX& m) {
    std::vector<std::string> names;
    for (const Field& f : m.Fields()) names.push_back(f.Name());
    return names;
}
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
long long MillisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(DeviceOperTest, ParamsModeLogsInReadsBothBlocksAndWritesBack) {
    // The blocks are turned into raw byte strings, so both the reply payload and the later
    // write-back can be compared byte for byte.
    DeviceParamBlock block{};
    block.command = kParamReport;
    std::strcpy(block.serial, "SN1");
    block.year = 2014;
    block.SetCloudRecordLength(7);
    MobileNetBlock ext{};
    std::strcpy(ext.apn, "cmnet");
    const std::string blockBytes(reinterpret_cast<const char*>(&block), sizeof block);
    const std::string extBytes(reinterpret_cast<const char*>(&ext), sizeof ext);

    // The camera answers the login and the two read commands. An empty string sends no reply.
    FakeCamera camera([&](const COrvaneProtocolAX& m, bool&) -> std::string {
        if (m.Type() == MSG_LOGIN) return LoginReply();
        if (CommandOf(m) == kCmdGetParams) return CommandReply(kReplyParams, {{"DevInfo", blockBytes}});
        if (CommandOf(m) == kCmdGetExtParams) return CommandReply(kReplyExtParams, {{"DevInfo", extBytes}});
        return {};
    });
    test::MessageSink sink;
    CKestrelDeviceOper oper;
    oper.SetOwner(sink.Handle());
    oper.SetMode(OPER_MODE_PARAMS);
    ASSERT_TRUE(oper.Connect(CameraAt(camera.Port())));
    EXPECT_TRUE(oper.LoggedIn());
    EXPECT_EQ(oper.Host(), "127.0.0.1");

    const auto posted = sink.WaitFor(WM_OPER_DEVICE_PARAMS);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->lParam, 3);
    EXPECT_NE(posted->wParam, 0u);
    // Once the params message is posted, both areas hold exactly the bytes the camera sent.
    const DeviceSettingsRecord main = oper.MainArea();
    EXPECT_EQ(std::memcmp(&main.main, &block, sizeof block), 0);
    const MobileNetBlock gotExt = oper.ExtArea();
    EXPECT_EQ(std::memcmp(&gotExt, &ext, sizeof ext), 0);

    const auto raw = camera.RawMessages();
    ASSERT_GE(raw.size(), 3u);
    // The raw text of the first three messages pins the exact wire form: login with UserName,
    // Password and DeviceSerial, then the two read requests, each with Wait set to 1.
    EXPECT_EQ(raw[0], "0100200100003E" "08000005UserNameadmin" "08000002Passwordpw" "0C000003DeviceSerialSN1");
    EXPECT_EQ(raw[1], "01000010000026" "0D000004Command_Param3300" "04000001Wait1");
    EXPECT_EQ(raw[2], "01000010000026" "0D000004Command_Param3304" "04000001Wait1");

    // Written back unchanged, then the mobile block.
    ASSERT_TRUE(oper.SetParams(&main.main));
    ASSERT_TRUE(oper.SetExtParams(&gotExt));
    ASSERT_TRUE(camera.WaitForMessages(5));
    const auto messages = camera.Messages();
    EXPECT_EQ(CommandOf(messages[3]), kCmdSetParams);
    EXPECT_EQ(messages[3].Find("DevInfo")->Value(), blockBytes);
    EXPECT_EQ(messages[3].Find("Wait"), nullptr);
    EXPECT_EQ(CommandOf(messages[4]), kCmdSetExtParams);
    EXPECT_EQ(messages[4].Find("DevInfo")->Value(), extBytes);
}

TEST(DeviceOperTest, OnlyRetOfExactlyOneSucceeds) {
    // Ret values "0", "01" and empty each count as a failed login. A reply with no Ret field posts
    // no failure at all.
    const struct { const char* ret; bool failed; } cases[] = {{"0", true}, {"01", true}, {"", true}, {nullptr, false}};
    for (const auto& c : cases) {
        FakeCamera camera([&](const COrvaneProtocolAX& m, bool&) -> std::string {
            if (m.Type() != MSG_LOGIN) return {};
            return c.ret ? LoginReply(c.ret) : FakeCamera::Reply(MSG_LOGIN_REPLY, {{"ErrorInfo", "x"}});
        });
        test::MessageSink sink;
        CKestrelDeviceOper oper;
        oper.SetOwner(sink.Handle());
        oper.SetMode(OPER_MODE_RFID);
        // Connect returns true once any whole login reply arrives; the verdict on Ret is reported
        // through the sink.
        EXPECT_TRUE(oper.Connect(CameraAt(camera.Port())));  // any whole reply counts as logged in
        // Collects everything posted within 300 ms, so an unexpected extra message would fail the
        // size check.
        const auto got = sink.Drain(300);
        ASSERT_EQ(got.size(), c.failed ? 1u : 0u) << (c.ret ? c.ret : "(no Ret)");
        if (c.failed) {
            EXPECT_EQ(got[0].msg, WM_OPER_COMMAND_FAILED);
            EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(OPER_MODE_RFID));
        }
        // In every case only the login reaches the camera, so the RFID request is never sent.
        EXPECT_EQ(camera.RawMessages().size(), 1u);  // no follow-up request after a failed login
    }
}

TEST(DeviceOperTest, CardModeListsDownloadsAndKeepsHostileNamesInsideTheFolder) {
    // The entry name climbs out of any folder, to check where the download really lands.
    const std::string fileName = "../../../evil/20140704153000.264";
    FakeCamera camera([&](const COrvaneProtocolAX& m, bool&) -> std::string {
        if (m.Type() == MSG_LOGIN) return LoginReply();
        const Field* type = m.Find("Type");
        switch (type ? type->IntValue() : 0) {
        case kCardDirList: return CardReply(kCardDirList, {{"DirList", "2|20140704,0|20140705,0|"}});
        case kCardFileList:
            // The file list and the status reply arrive in a single send, so the session must
            // split two replies out of one read.
            return CardReply(kCardFileList, {{"FileList", "2|20140704153000.264,6|15,0|"}}) + CardReply(kCardListStatus);
        case kCardFileData: {
            std::string upper = fileName;
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            // The chunks are the real name with an embedded NUL, a chunk for another file, the
            // name in upper case, then the end marker. The local file ends as "ab\0cde", so the
            // other file's chunk is dropped, the case-changed name still matches, and the NUL is
            // kept.
            return CardReply(kCardFileData, {{"FileName", fileName}, {"FileData", std::string("ab\0", 3)}}) +
                   CardReply(kCardFileData, {{"FileName", "other.264"}, {"FileData", "XX"}}) +
                   CardReply(kCardFileData, {{"FileName", upper}, {"FileData", "cde"}}) +
                   CardReply(kCardFileEnd);
        }
        case kCardHourDir: return CardReply(kCardHourDir);
        default: return {};
        }
    });
    const auto folder = test::FreshDir("card") / "records";
    test::MessageSink sink;
    CKestrelDeviceOper oper;
    oper.SetOwner(sink.Handle());
    oper.SetMode(OPER_MODE_CARD);
    oper.SetRecordFolder(folder);
    ASSERT_TRUE(oper.Connect(CameraAt(camera.Port())));
    ASSERT_TRUE(camera.WaitForMessages(2));
    // Card mode's automatic follow-up is the day-list request, with Type first.
    EXPECT_EQ(NamesOf(camera.Messages()[1]), (std::vector<std::string>{"Type", "Command_Param", "Wait"}));
    // Polls for at most 200 × 10 ms = 2 s until both days have arrived.
    for (int i = 0; i < 200 && oper.DirList().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(oper.DirList().size(), 2u);
    EXPECT_STREQ(oper.DirList()[1].szName, "20140705");

    // Giving a day and start and end times adds DirName, TimeStart and TimeEnd to the request, in
    // that order.
    ASSERT_TRUE(oper.RequestFileList("20140704", "150000", "160000"));
    ASSERT_TRUE(sink.WaitFor(WM_OPER_FILE_LIST));
    ASSERT_TRUE(sink.WaitFor(WM_OPER_LIST_STATUS));
    EXPECT_EQ(NamesOf(camera.Messages()[2]),
              (std::vector<std::string>{"Type", "Command_Param", "DirName", "TimeStart", "TimeEnd", "Wait"}));
    const auto files = oper.FileList();
    ASSERT_EQ(files.size(), 2u);
    // "20140704153000.264" is longer than ten characters and counts as a recording; "15" does not.
    EXPECT_EQ(files[0].bLongName, 1);
    EXPECT_EQ(files[1].bLongName, 0);

    ASSERT_TRUE(oper.RequestFile(fileName.c_str()));
    ASSERT_TRUE(sink.WaitFor(WM_OPER_TRANSFER_DONE));
    const auto local = oper.LocalPathFor(fileName);
    // The saved file stays inside the record folder, and no "evil" folder appears above it.
    const auto relative = local.lexically_normal().lexically_relative(folder);
    ASSERT_FALSE(relative.empty());
    EXPECT_NE(*relative.begin(), "..");
    EXPECT_EQ(ReadFile(local), std::string("ab\0cde", 6));
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path().parent_path() / "evil"));
    const auto request = camera.Messages()[3];
    EXPECT_EQ(NamesOf(request),
              (std::vector<std::string>{"Type", "Command_Param", "FileName", "nStartPos", "nOffSet", "Wait"}));
    // A full download is requested with nStartPos set to "-1".
    EXPECT_EQ(request.Find("nStartPos")->Value(), "-1");

    // An hour-directory reply also reports "done"; a Type 4 with no download open still does.
    ASSERT_TRUE(oper.RequestHourDir("15"));
    EXPECT_TRUE(sink.WaitFor(WM_OPER_TRANSFER_DONE));
    // Null arguments are refused before anything is sent.
    EXPECT_FALSE(oper.RequestFileList(nullptr, nullptr, nullptr));
    EXPECT_FALSE(oper.RequestFile(nullptr));
}

TEST(DeviceOperTest, AccessoryTextAndRtmpCommands) {
    const std::string rfid = "TAMSINRFID:0100001;name:gate;status:on;####";
    FakeCamera camera([&](const COrvaneProtocolAX& m, bool&) -> std::string {
        if (m.Type() == MSG_LOGIN) return LoginReply();
        if (CommandOf(m) == kCmdGetRfid) return CommandReply(kReplyRfid, {{"RfidInfo", rfid}});
        return {};
    });
    test::MessageSink sink;
    CKestrelDeviceOper oper;
    oper.SetOwner(sink.Handle());
    oper.SetMode(OPER_MODE_RFID);
    ASSERT_TRUE(oper.Connect(CameraAt(camera.Port())));
    const auto posted = sink.WaitFor(WM_OPER_RFID_INFO);
    ASSERT_TRUE(posted);
    // The posted text is a heap array that this test takes over.
    std::unique_ptr<char[]> text(reinterpret_cast<char*>(posted->wParam));
    EXPECT_STREQ(text.get(), rfid.c_str());

    EXPECT_TRUE(oper.SetRfidInfo(text.get()));
    EXPECT_TRUE(oper.SetRtmpOn("rtmp://127.0.0.1/live"));
    EXPECT_TRUE(oper.SetRtmpOff());
    EXPECT_FALSE(oper.SetRtmpOn(nullptr));
    ASSERT_TRUE(camera.WaitForMessages(5));
    const auto m = camera.Messages();
    EXPECT_EQ(CommandOf(m[2]), kCmdSetRfid);
    EXPECT_EQ(m[2].Find("RfidInfo")->Value(), rfid);
    EXPECT_EQ(CommandOf(m[3]), kCmdRtmpOn);
    EXPECT_EQ(m[3].Find("url")->Value(), "rtmp://127.0.0.1/live");
    EXPECT_EQ(CommandOf(m[4]), kCmdRtmpOff);
    // RtmpOff sends Command_Param alone.
    EXPECT_EQ(m[4].Fields().size(), 1u);

    // A session that never connected refuses every command.
    CKestrelDeviceOper idle;
    EXPECT_FALSE(idle.SetRtmpOn("rtmp://x"));
    EXPECT_FALSE(idle.SetRtmpOff());
    EXPECT_FALSE(idle.RequestParams());
}

TEST(DeviceOperTest, OversizedReplyIsRefusedAndTheSocketClosed) {
    // The camera answers every message with a reply the session refuses. Connect fails, nothing is
    // logged in, and the session closes its socket, which the camera sees as a peer close.
    FakeCamera camera([](const COrvaneProtocolAX&, bool&) { return std::string("0100200204FFFF"); });
    CKestrelDeviceOper oper;
    EXPECT_FALSE(oper.Connect(CameraAt(camera.Port())));
    EXPECT_FALSE(oper.LoggedIn());
    EXPECT_TRUE(camera.WaitForPeerClose(2000));
}

TEST(DeviceOperTest, ReconnectsAfterTheCameraDropsTheConnection) {
    std::atomic<int> logins{0};
    FakeCamera camera([&](const COrvaneProtocolAX& m, bool& close) -> std::string {
        if (m.Type() != MSG_LOGIN) return {};
        // Only the first connection is closed after its login reply. The session then reconnects
        // and logs in a second time by itself; the camera allows up to 9 s for that.
        close = ++logins == 1;  // the first connection ends right after the login reply
        return LoginReply();
    });
    CKestrelDeviceOper oper;
    ASSERT_TRUE(oper.Connect(CameraAt(camera.Port())));
    ASSERT_TRUE(camera.WaitForConnections(2, 9000));
    for (int i = 0; i < 300 && !oper.LoggedIn(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(oper.LoggedIn());
    EXPECT_EQ(logins.load(), 2);
}

// Each case catches the session in a different blocked state, and Close must return within 3 s in
// all of them.
TEST(DeviceOperTest, CloseEndsWithinItsBound) {
    // (a) logged in, receive thread blocked in a 60 s read
    {
        FakeCamera camera([](const COrvaneProtocolAX& m, bool&) {
            return m.Type() == MSG_LOGIN ? LoginReply() : std::string();
        });
        CKestrelDeviceOper oper;
        ASSERT_TRUE(oper.Connect(CameraAt(camera.Port())));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto start = Clock::now();
        oper.Close();
        EXPECT_LT(MillisSince(start), 3000);
    }
    // (b) nothing listens: receive thread in its 5 s pause
    {
        std::uint16_t port;
        {
            // The camera is destroyed as soon as its port is known, so nothing listens there and
            // Connect fails.
            FakeCamera gone(nullptr);
            port = gone.Port();
        }
        CKestrelDeviceOper oper;
        EXPECT_FALSE(oper.Connect(CameraAt(port)));
        const auto start = Clock::now();
        oper.Close();
        EXPECT_LT(MillisSince(start), 3000);
    }
    // (c) a camera that accepts and never answers, closed while Connect waits for the login reply
    {
        FakeCamera camera(nullptr);
        CKestrelDeviceOper oper;
        // Connect runs on another thread because the camera accepts and never replies. Once the
        // login has arrived, Close must unblock Connect, which then returns false.
        auto connected = std::async(std::launch::async, [&] { return oper.Connect(CameraAt(camera.Port())); });
        ASSERT_TRUE(camera.WaitForMessages(1));
        const auto start = Clock::now();
        oper.Close();
        EXPECT_LT(MillisSince(start), 3000);
        ASSERT_EQ(connected.wait_for(std::chrono::seconds(2)), std::future_status::ready);
        EXPECT_FALSE(connected.get());
    }
}

TEST(DeviceOperTest, AddressWithoutPortIsUnreachable) {
    CKestrelDeviceOper oper;
    const auto start = Clock::now();
    // Without a port the address is unreachable. Connect fails within 1 s, and Port() stays 0.
    EXPECT_FALSE(oper.Connect(CameraAt("ssp://127.0.0.1")));
    EXPECT_LT(MillisSince(start), 1000);
    EXPECT_EQ(oper.Port(), 0);
}

}  // namespace
}  // namespace vm
