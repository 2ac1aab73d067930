// camsim's login, commands and settings blocks, through real sockets.
#include "client/device/DeviceParamBlock.h"
#include "client/device/MobileNetBlock.h"
#include "tests/support/CamsimProcess.h"
#include "tests/support/TempHome.h"
#include "tests/testbed/CamsimClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace vm::test {
namespace {

// Looks up a field's text in a reply. An absent field yields "<missing>", so a comparison against
// the expected value fails with a readable message instead of dereferencing null.
std::string Value(const COrvaneProtocolAX& m, const char* name) {
    const Field* f = m.Find(name);
    return f ? std::string(f->Value()) : std::string("<missing>");
}

// The repeated --name, --user and --password flags are taken in order, one per camera. Camera 0
// gets 客厅 with admin/123456 and camera 1 gets Front door with guest/pw2, as the checks and cases
// below rely on.
TEST(CamsimLogin, AcceptsEachCameraOnlyWithItsOwnCredentials) {
    CamsimProcess camsim;
    ASSERT_TRUE(camsim.Start({"--count", "2", "--port", "0", "--no-discovery", "--name", "客厅", "--name", "Front door",
                              "--user", "admin", "--user", "guest", "--password", "123456", "--password", "pw2"}))
        << camsim.Error();
    ASSERT_EQ(camsim.Cameras().size(), 2u);
    // A name in non-ASCII UTF-8 text must come back unchanged.
    EXPECT_EQ(camsim.At(0).name, "客厅");
    EXPECT_EQ(camsim.At(1).name, "Front door");
    // Each camera reports a 12-character serial, which every login below must send along with the
    // credentials.
    EXPECT_EQ(camsim.At(0).serial.size(), 12u);
    // Each camera has its own port, and the tests always connect through At(i).port rather than a
    // fixed number.
    EXPECT_NE(camsim.At(0).port, camsim.At(1).port);

    struct Case {
        int camera;
        const char* user;
        const char* password;
        bool accepted;
    } cases[] = {
        {0, "admin", "123456", true}, {0, "admin", "wrong", false}, {0, "nobody", "123456", false},
        {1, "guest", "pw2", true},    {1, "admin", "123456", false}, {1, "guest", "", false},
    };
    // Each case opens a fresh connection, so a refused attempt can't leave state for the next one.
    // Camera 1 must refuse camera 0's valid credentials, and it must also refuse guest with an
    // empty password.
    for (const Case& c : cases) {
        // Names the case in every failure message from this iteration.
        SCOPED_TRACE(std::string(c.user) + "/" + c.password + " on camera " + std::to_string(c.camera));
        CamsimClient client;
        ASSERT_TRUE(client.Connect(camsim.At(std::size_t(c.camera)).port));
        auto reply = client.Login(c.user, c.password, camsim.At(std::size_t(c.camera)).serial);
        ASSERT_TRUE(reply);
        // Ret is "1" on acceptance and "0" on refusal. Only a refusal carries ErrorInfo.
        EXPECT_EQ(Value(*reply, "Ret"), c.accepted ? "1" : "0");
        EXPECT_EQ(reply->Find("ErrorInfo") != nullptr, !c.accepted);
        // A refused client gets no stream and its commands fail.
        if (!c.accepted) {
            // 3300 asks for the parameter block. As in every ReplyTo call here, the awaited reply
            // code is one above the request, here 3301. A refused session is still answered, but
            // with Ret 0 and no DevInfo.
            auto refused = client.ReplyTo({{"Command_Param", "3300"}, {"Wait", "1"}}, 3301);
            ASSERT_TRUE(refused);
            EXPECT_EQ(Value(*refused, "Ret"), "0");
            EXPECT_EQ(refused->Find("DevInfo"), nullptr);
        }
    }
}

// Each test gets its own camsim with one camera named 客厅 and the --mobile option. Talk audio is
// dumped to a fresh directory, and client_ is already logged in as admin/123456.
class CamsimCommands : public ::testing::Test {
protected:
    void SetUp() override {
        talkDir_ = FreshDir("talk");
        ASSERT_TRUE(camsim_.Start({"--port", "0", "--no-discovery", "--name", "客厅", "--mobile", "--talk-dump",
                                   talkDir_.string()}))
            << camsim_.Error();
        LogIn(client_, "123456");
    }
    // A fatal assertion here returns only from LogIn, not from its caller. gtest still records the
    // failure and skips the test body when it happens during SetUp.
    void LogIn(CamsimClient& client, const std::string& password) {
        ASSERT_TRUE(client.Connect(camsim_.At(0).port));
        auto reply = client.Login("admin", password, camsim_.At(0).serial);
        ASSERT_TRUE(reply);
        ASSERT_EQ(Value(*reply, "Ret"), "1");
    }
    // Fetches the block with command 3300 and copies the DevInfo bytes over a DeviceParamBlock.
    // EXPECT is used instead of ASSERT because gtest's fatal assertions only work in void
    // functions. On any failure the zero-initialized block is returned.
    DeviceParamBlock Params() {
        DeviceParamBlock block{};
        auto reply = client_.ReplyTo({{"Command_Param", "3300"}, {"Wait", "1"}}, 3301);
        EXPECT_TRUE(reply);
        if (!reply) return block;
        EXPECT_EQ(Value(*reply, "Ret"), "1");
        const Field* info = reply->Find("DevInfo");
        EXPECT_TRUE(info && info->ValueLength() == sizeof block);
        // The copy happens only when the field is exactly sizeof block bytes; a field of any other
        // length leaves the block zeroed.
        if (info && info->ValueLength() == sizeof block) std::memcpy(&block, info->Value().data(), sizeof block);
        return block;
    }

    // Members are destroyed in reverse order: client_ first, then camsim_, with talkDir_ last.
    std::filesystem::path talkDir_;
    CamsimProcess camsim_;
    CamsimClient client_;
};

TEST_F(CamsimCommands, ReportsARealisticParameterBlock) {
    const DeviceParamBlock block = Params();
    EXPECT_EQ(block.command, kParamMobileCamera);  // a mobile-network model marks its block
    EXPECT_STREQ(block.deviceName, "客厅");
    EXPECT_STREQ(block.serial, camsim_.At(0).serial.c_str());
    EXPECT_STREQ(block.password, "123456");
    EXPECT_STREQ(block.wiredIp, "127.0.0.1");
    EXPECT_EQ(block.resolution, 8);  // 720P main stream with a CIF sub-stream
    EXPECT_EQ(block.stream1BitRate, 1000);
    EXPECT_EQ(block.stream2BitRate, 120);
    EXPECT_EQ(block.cardState, 3);
    // Only ranges are checked for the date fields, so the test holds for whatever date camsim
    // reports.
    EXPECT_GE(block.year, 2020);
    EXPECT_TRUE(block.month >= 1 && block.month <= 12);

    // 3304 returns the mobile-network block, answered with 3305. Its apn is "3gnet" before
    // anything sets it.
    auto mobile = client_.ReplyTo({{"Command_Param", "3304"}, {"Wait", "1"}}, 3305);
    ASSERT_TRUE(mobile);
    const Field* info = mobile->Find("DevInfo");
    // The size is checked before the memcpy, so the raw bytes match MobileNetBlock's layout
    // exactly.
    ASSERT_TRUE(info && info->ValueLength() == sizeof(MobileNetBlock));
    MobileNetBlock m;
    std::memcpy(&m, info->Value().data(), sizeof m);
    EXPECT_STREQ(m.apn, "3gnet");
}

TEST_F(CamsimCommands, HeadMirrorFlipAndArmingStick) {
    // These codes are sent without awaiting a reply, and only their combined result is checked
    // below. Mirror and flip both end up set, and sending 15 once more clears mirror alone.
    for (const char* code : {"15", "16", "2", "2", "5"}) ASSERT_TRUE(client_.Command({{"Command_Param", code}}));
    // 101 with AlertVal sets arming and echoes it in RetAlert. 100 only queries, and it still
    // reports On, so the state sticks between requests.
    auto armed = client_.ReplyTo({{"AlertVal", "On"}, {"Command_Param", "101"}}, 102);
    ASSERT_TRUE(armed);
    EXPECT_EQ(Value(*armed, "RetAlert"), "On");
    auto query = client_.ReplyTo({{"Wait", "1"}, {"Command_Param", "100"}}, 101);
    ASSERT_TRUE(query);
    EXPECT_EQ(Value(*query, "RetAlert"), "On");

    DeviceParamBlock block = Params();
    EXPECT_EQ(block.mirror, 1);
    EXPECT_EQ(block.flip, 1);
    // The block's oneKeyArming field reflects the arming set through 101.
    EXPECT_EQ(block.oneKeyArming, 1);

    // Toggling again turns them off; disarming is reported as "Off".
    ASSERT_TRUE(client_.Command({{"Command_Param", "15"}}));
    auto off = client_.ReplyTo({{"AlertVal", "Off"}, {"Command_Param", "101"}}, 102);
    ASSERT_TRUE(off);
    EXPECT_EQ(Value(*off, "RetAlert"), "Off");
    block = Params();
    EXPECT_EQ(block.mirror, 0);
    // flip stays 1, which shows that the extra 15 changed mirror alone.
    EXPECT_EQ(block.flip, 1);
}

TEST_F(CamsimCommands, SettingTheBlockChangesNameAndPassword) {
    DeviceParamBlock block = Params();
    std::strcpy(block.deviceName, "车库");
    block.passwordChange = 1;
    std::strcpy(block.newPassword, "s3cret");
    std::strcpy(block.serial, "ZZZZZZZZZZZZ");  // a camera never takes a new serial
    block.command = kParamSetMain;
    block.month |= 0x80;
    // The whole struct is sent as raw bytes in DevInfo, in the same layout that Params copies out.
    const std::string bytes(reinterpret_cast<const char*>(&block), sizeof block);
    // 3302 writes the block. Command yields only a bool here, so the next Params round trip is
    // what observes the change.
    ASSERT_TRUE(client_.Command({{"Command_Param", "3302"}, {"DevInfo", bytes}}));

    block = Params();
    EXPECT_STREQ(block.deviceName, "车库");
    EXPECT_STREQ(block.password, "s3cret");
    EXPECT_STREQ(block.serial, camsim_.At(0).serial.c_str());
    // passwordChange reads 0 again once the new password has taken effect.
    EXPECT_EQ(block.passwordChange, 0);

    CamsimClient second;
    ASSERT_TRUE(second.Connect(camsim_.At(0).port));
    // A new connection using the old password is now refused with Ret 0.
    auto old = second.Login("admin", "123456", camsim_.At(0).serial);
    ASSERT_TRUE(old);
    EXPECT_EQ(Value(*old, "Ret"), "0");
    CamsimClient third;
    LogIn(third, "s3cret");
    // camsim's own "status" control command reports the new name as well.
    EXPECT_NE(camsim_.Command("status").find("name 车库"), std::string::npos);
}

TEST_F(CamsimCommands, AccessoriesMobileBlockRtmpAndTalkBack) {
    // The accessory list is opaque text to this test. 3402 stores it, and 3400 must return it byte
    // for byte.
    const std::string accessories = "TAMSINRFID:0211223344;name:后门;status:off;####";
    ASSERT_TRUE(client_.Command({{"Command_Param", "3402"}, {"RfidInfo", accessories}}));
    auto rfid = client_.ReplyTo({{"Command_Param", "3400"}, {"Wait", "1"}}, 3401);
    ASSERT_TRUE(rfid);
    EXPECT_EQ(Value(*rfid, "RfidInfo"), accessories);

    MobileNetBlock mobile{};
    std::strcpy(mobile.apn, "cmnet");
    // 3306 writes a zeroed MobileNetBlock that carries only the new apn.
    ASSERT_TRUE(client_.Command({{"Command_Param", "3306"}, {"DevInfo", std::string(reinterpret_cast<const char*>(&mobile), sizeof mobile)}}));
    auto read = client_.ReplyTo({{"Command_Param", "3304"}, {"Wait", "1"}}, 3305);
    ASSERT_TRUE(read);
    // Reads the apn straight out of the raw DevInfo at byte 80, which ties this check to apn's
    // offset within MobileNetBlock.
    EXPECT_STREQ(read->Find("DevInfo")->Text() + 80, "cmnet");

    // After 3003 the block holds the URL and bit 0 of rtmpBits is set. 3005 clears that bit again.
    ASSERT_TRUE(client_.Command({{"Command_Param", "3003"}, {"url", "rtmp://127.0.0.1/live/cam"}}));
    DeviceParamBlock block = Params();
    EXPECT_STREQ(block.rtmpUrl, "rtmp://127.0.0.1/live/cam");
    EXPECT_EQ(block.rtmpBits & 1, 1);
    ASSERT_TRUE(client_.Command({{"Command_Param", "3005"}}));
    EXPECT_EQ(Params().rtmpBits & 1, 0);

    // Talk back is opened with 3001, answered by 3002 with Ret 1, before any audio goes out with
    // 3000.
    auto talk = client_.ReplyTo({{"Command_Param", "3001"}, {"Wait", "1"}}, 3002);
    ASSERT_TRUE(talk);
    EXPECT_EQ(Value(*talk, "Ret"), "1");
    // The literals are split after \xFC because a hex escape swallows every hex digit that follows
    // it, so "\xFCabc" would be a single escape. The explicit lengths keep exactly 10 and 7 bytes.
    const std::string first("\xFF\xF1\x50\x80\x01\x7F\xFC" "abc", 10), second("\xFF\xF1\x50\x80\x01\x1F\xFC", 7);
    ASSERT_TRUE(client_.Command({{"Command_Param", "3000"}, {"audiodata", first}}));
    ASSERT_TRUE(client_.Command({{"Command_Param", "3000"}, {"audiodata", second}}));
    Params();  // a round trip: both talk messages were handled before this reply
    // The dump file is the camera serial plus -talk.aac, inside the --talk-dump directory. It must
    // hold both payloads back to back, in sending order.
    std::ifstream dump(talkDir_ / (camsim_.At(0).serial + "-talk.aac"), std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, first + second);

    // An unknown command code is still answered, one above the request, but with Ret 0.
    auto unknown = client_.ReplyTo({{"Command_Param", "4242"}, {"Wait", "1"}}, 4243);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(Value(*unknown, "Ret"), "0");
}

// A heartbeat with no fields is answered by a heartbeat carrying Ret 1. ReadUntil skips any other
// message while it waits, with a bound of 5000.
TEST_F(CamsimCommands, HeartbeatIsAnswered) {
    ASSERT_TRUE(client_.Send(MSG_HEARTBEAT, {}));
    auto reply = client_.ReadUntil([](const COrvaneProtocolAX& m) { return m.Type() == MSG_HEARTBEAT; }, 5000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(Value(*reply, "Ret"), "1");
}

}  // namespace
}  // namespace vm::test
