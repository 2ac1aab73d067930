// The command session against the camera simulator over real sockets: login, parameters, memory
// card download, accessories, RTMP, restarts and the simulator's faults.
#include "client/device/CKestrelDeviceOper.h"

#include "MessageSink.h"
#include "testbed/camsim/CSimCard.h"
#include "tests/support/CamsimProcess.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>

namespace vm {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the camsim process, builds a DeviceInfo from its first camera, and opens sessions that post
// their results to one MessageSink.
class CamsimSession : public ::testing::Test {
protected:
    bool StartCamsim(std::vector<std::string> extra = {}) {
        // Port 0 lets the simulator pick a free port. The fixed card date lets
        // RecordingDownloadsWhole rebuild the same card with "20240704".
        std::vector<std::string> args{"--port", "0", "--no-discovery", "--card-date", "20240704"};
        args.insert(args.end(), extra.begin(), extra.end());
        const bool ok = camsim_.Start(args);
        // EXPECT rather than ASSERT, so the helper can return a result; each caller asserts on
        // that result.
        EXPECT_TRUE(ok) << camsim_.Error();
        return ok;
    }
    DeviceInfo Device(const char* password = nullptr) const {
        const auto& cam = camsim_.At(0);
        DeviceInfo d;
        std::memset(&d, 0, sizeof d);
        d.nameCoding = kNameCodingUtf8;
        // snprintf with "%s" cuts each value to its fixed field and always terminates it. A
        // non-null password overrides the camera's own, as the wrong-password test needs.
        std::snprintf(d.name, sizeof d.name, "%s", cam.name.c_str());
        std::snprintf(d.deviceId, sizeof d.deviceId, "%s", cam.serial.c_str());
        std::snprintf(d.userName, sizeof d.userName, "%s", cam.user.c_str());
        std::snprintf(d.password, sizeof d.password, "%s", password ? password : cam.password.c_str());
        std::snprintf(d.address, sizeof d.address, "%s", cam.Address().c_str());
        return d;
    }
    std::unique_ptr<CKestrelDeviceOper> Session(OperMode mode, bool expectLogin = true) {
        auto oper = std::make_unique<CKestrelDeviceOper>();
        // The owner and mode are set before Connect, because the mode's follow-up request and its
        // posted messages start as soon as login succeeds.
        oper->SetOwner(sink_.Handle());
        oper->SetMode(mode);
        oper->SetRecordFolder(folder_);
        EXPECT_EQ(oper->Connect(Device()), expectLogin);
        return oper;
    }
    // Reads both parameter blocks through a fresh session.
    DeviceParamBlock ReadParams() {
        auto oper = Session(OPER_MODE_PARAMS);
        // Waiting for WM_OPER_DEVICE_PARAMS ensures the main area is filled before it is copied
        // out. The session is destroyed when it leaves scope on return.
        EXPECT_TRUE(sink_.WaitFor(WM_OPER_DEVICE_PARAMS, 10000));
        return oper->MainArea().main;
    }

    test::CamsimProcess camsim_;
    test::MessageSink sink_;
    std::filesystem::path folder_ = test::FreshDir("camsim-records");
};

TEST_F(CamsimSession, ParametersAreReadAndWrittenBack) {
    ASSERT_TRUE(StartCamsim());
    DeviceParamBlock block = ReadParams();
    EXPECT_STREQ(block.serial, camsim_.At(0).serial.c_str());
    // Both fields are flipped, so the change shows whatever the camera started with. Setting
    // command and commandName turns the reported block into a set request.
    block.mirror = block.mirror ? 0 : 1;
    block.motionOn = block.motionOn ? 0 : 1;
    block.command = kParamSetMain;
    std::strcpy(block.commandName, kParamNameSet);
    {
        auto oper = Session(OPER_MODE_PLAIN);
        ASSERT_TRUE(oper->SetParams(&block));
        // The pause gives the camera time to apply the write before this session is destroyed and
        // a new one reads it back.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const DeviceParamBlock after = ReadParams();
    EXPECT_EQ(after.mirror, block.mirror);
    EXPECT_EQ(after.motionOn, block.motionOn);
}

TEST_F(CamsimSession, RecordingDownloadsWhole) {
    ASSERT_TRUE(StartCamsim());
    auto oper = Session(OPER_MODE_CARD);
    // Card mode requests the day list after login. This polls for at most 500 × 10 ms = 5 s.
    for (int i = 0; i < 500 && oper->DirList().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto days = oper->DirList();
    ASSERT_FALSE(days.empty());
    ASSERT_TRUE(oper->RequestFileList(days.back().szName, nullptr, nullptr));
    ASSERT_TRUE(sink_.WaitFor(WM_OPER_FILE_LIST, 10000));
    const auto files = oper->FileList();
    // A long name marks a recording; ten-character names are hour directories.
    const auto recording = std::find_if(files.begin(), files.end(), [](const struFileItem& f) { return f.bLongName; });
    ASSERT_NE(recording, files.end());
    ASSERT_TRUE(oper->RequestFile(recording->szName));
    ASSERT_TRUE(sink_.WaitFor(WM_OPER_TRANSFER_DONE, 30000));

    const auto local = oper->LocalPathFor(recording->szName);
    // Three hops up, from file to day folder to device folder, must reach the record folder
    // itself.
    EXPECT_EQ(local.parent_path().parent_path().parent_path(), folder_);
    std::ifstream in(local, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), recording->nSize);  // the size the camera listed
    // The card is generated deterministically: the same card built here holds the same bytes.
    camsim::CSimCard card(camsim_.At(0).serial, camsim_.At(0).name, "20240704", 3);
    const auto expected = card.Content(recording->szName);
    ASSERT_NE(expected, nullptr);
    EXPECT_TRUE(bytes == *expected) << "the download differs from the camera's file";

    // A second download of the same entry gives the same bytes.
    ASSERT_TRUE(oper->RequestFile(recording->szName));
    ASSERT_TRUE(sink_.WaitFor(WM_OPER_TRANSFER_DONE, 30000));
    std::ifstream again(local, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), bytes);
}

TEST_F(CamsimSession, AccessoryTextRoundTrips) {
    ASSERT_TRUE(StartCamsim());
    std::string text;
    {
        auto oper = Session(OPER_MODE_RFID);
        const auto posted = sink_.WaitFor(WM_OPER_RFID_INFO, 10000);
        ASSERT_TRUE(posted);
        // The posted wParam is a heap char array that the receiver takes over; unique_ptr<char[]>
        // frees it with delete[].
        std::unique_ptr<char[]> owned(reinterpret_cast<char*>(posted->wParam));
        text = owned.get();
        ASSERT_NE(text.find("TAMSINRFID:"), std::string::npos);
        // Appends one more accessory record, so the read-back must equal the whole changed text.
        text += "TAMSINRFID:10C0FFEE;name:plug;status:off;####";
        ASSERT_TRUE(oper->SetRfidInfo(text));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    auto oper = Session(OPER_MODE_RFID);
    const auto posted = sink_.WaitFor(WM_OPER_RFID_INFO, 10000);
    ASSERT_TRUE(posted);
    std::unique_ptr<char[]> owned(reinterpret_cast<char*>(posted->wParam));
    EXPECT_EQ(std::string(owned.get()), text);
}

TEST_F(CamsimSession, RtmpPushSwitchesOnAndOff) {
    ASSERT_TRUE(StartCamsim());
    const char* url = "rtmp://127.0.0.1/live/cam";
    {
        auto oper = Session(OPER_MODE_PLAIN);
        ASSERT_TRUE(oper->SetRtmpOn(url));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    DeviceParamBlock on = ReadParams();
    EXPECT_STREQ(on.rtmpUrl, url);
    // Bit 0 of rtmpBits is the push switch; the URL is stored alongside it.
    EXPECT_EQ(on.rtmpBits & 1, 1);
    {
        auto oper = Session(OPER_MODE_PLAIN);
        ASSERT_TRUE(oper->SetRtmpOff());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(ReadParams().rtmpBits & 1, 0);
}

TEST_F(CamsimSession, ReconnectsAfterTheCameraRestarts) {
    ASSERT_TRUE(StartCamsim());
    auto oper = Session(OPER_MODE_PLAIN);
    ASSERT_TRUE(camsim_.RestartCamera(0));
    // Waits up to 3 s for the restart to show as a lost login, then up to 15 s for the session to
    // log in again by itself.
    for (int i = 0; i < 300 && oper->LoggedIn(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(oper->LoggedIn());
    for (int i = 0; i < 1500 && !oper->LoggedIn(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(oper->LoggedIn());
    EXPECT_TRUE(oper->SetRtmpOff());  // the new connection carries commands
}

TEST_F(CamsimSession, WrongPasswordIsReportedAsFailure) {
    ASSERT_TRUE(StartCamsim());
    CKestrelDeviceOper oper;
    oper.SetOwner(sink_.Handle());
    oper.SetMode(OPER_MODE_PARAMS);
    // Connect reports only that a reply came. The rejected login arrives as WM_OPER_COMMAND_FAILED
    // carrying the mode, and no parameters follow it.
    EXPECT_TRUE(oper.Connect(Device("not-the-password")));  // a reply came
    const auto failed = sink_.WaitFor(WM_OPER_COMMAND_FAILED, 5000);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->wParam, static_cast<WPARAM>(OPER_MODE_PARAMS));
    EXPECT_FALSE(sink_.WaitFor(WM_OPER_DEVICE_PARAMS, 500));
}

TEST_F(CamsimSession, MuteCameraClosesWithinTheBound) {
    ASSERT_TRUE(StartCamsim({"--fault", "mute"}));
    CKestrelDeviceOper oper;
    const DeviceInfo device = Device();
    // In mute mode the camera never answers, so Connect blocks on another thread. Close from this
    // thread must return within 3 s and make Connect return false.
    auto connected = std::async(std::launch::async, [&] { return oper.Connect(device); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto start = Clock::now();
    oper.Close();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 3000);
    ASSERT_EQ(connected.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_FALSE(connected.get());
}

TEST_F(CamsimSession, OversizedReplyIsRefused) {
    ASSERT_TRUE(StartCamsim({"--fault", "oversize"}));
    CKestrelDeviceOper oper;
    // The simulator sends a reply the session refuses, so Connect fails and no login is recorded.
    EXPECT_FALSE(oper.Connect(Device()));
    EXPECT_FALSE(oper.LoggedIn());
}

}  // namespace
}  // namespace vm
