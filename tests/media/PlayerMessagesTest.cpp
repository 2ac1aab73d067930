// The bytes of every message the live session sends.
#include "client/media/CPlayerMessages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vm {
namespace {

// A field as the wire writes it: 2 hex digits of name length, 6 of value length, name, value.
std::string F(const std::string& name, const std::string& value) {
    // Example: F("Type", "Video") gives "04000005TypeVideo", with the name length 4 as two hex
    // digits and the value length 5 as six.
    char lengths[16];
    std::snprintf(lengths, sizeof lengths, "%02X%06X", unsigned(name.size()), unsigned(value.size()));
    return lengths + name + value;
}

std::string Msg(unsigned type, const std::string& body) {
    char header[16];
    // Example: Heartbeat is type 0x2003 with an empty body, so it is "0100" + "2003" + "000000".
    std::snprintf(header, sizeof header, "0100%04X%06X", type, unsigned(body.size()));
    return header + body;
}

TEST(PlayerMessages, FixedMessagesAreByteExact) {
    EXPECT_EQ(CPlayerMessages::Heartbeat(), "01002003000000");
    const std::string start = CPlayerMessages::StreamControl("Start", "Video", std::nullopt);
    // The body is 20 + 17 = 37 bytes, written as hex 000025, and with the 14-character header the
    // message is 51 bytes long.
    EXPECT_EQ(start, "01000008000025" "07000005CommandStart" "04000005TypeVideo");
    EXPECT_EQ(start.size(), 51u);
    // std::nullopt leaves StreamID out; with a value, the field comes last. Here the body is 19 +
    // 15 + 17 = 51 bytes, hex 33.
    EXPECT_EQ(CPlayerMessages::StreamControl("Stop", "All", 0),
              "01000008000033" "07000004CommandStop" "04000003TypeAll" "08000001StreamID0");
    // Login is type 0x2001. "DeviceSerial" is 12 characters, hex 0C, and the body is 21 + 22 + 32
    // = 75 bytes, hex 4B.
    EXPECT_EQ(CPlayerMessages::Login("admin", "123456", "VMCAM0000001"),
              "0100200100004B" "08000005UserNameadmin" "08000006Password123456" "0C00000CDeviceSerialVMCAM0000001");
}

TEST(PlayerMessages, EveryCommandCarriesItsSectionsInOrder) {
    struct Case {
        std::int32_t code;
        CPlayerMessages::CommandArgs args;
        std::string body;
    };
    const std::string binaryAudio("\xFF\xF1\x00\x50\x00", 5);
    CPlayerMessages::CommandArgs armedOn;
    armedOn.armed = true;
    CPlayerMessages::CommandArgs point;
    point.x = 176;
    point.y = -3;
    CPlayerMessages::CommandArgs audio;
    audio.audio = binaryAudio;
    std::vector<Case> cases;
    // Plain codes carry only Command_Param, with the code in decimal.
    for (int code : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 15, 16})
        cases.push_back({code, {}, F("Command_Param", std::to_string(code))});
    cases.push_back({14, point, F("Command_Param", "14") + F("X_Axis", "176") + F("Y_Axis", "-3")});
    cases.push_back({100, {}, F("Wait", "1") + F("Command_Param", "100")});
    cases.push_back({101, {}, F("AlertVal", "Off") + F("Command_Param", "101")});
    cases.push_back({101, armedOn, F("AlertVal", "On") + F("Command_Param", "101")});
    // The high byte picks the quality: 0x01 gives Max, 0x03 Mid and 0x05 Min, and on the wire the
    // code is always 103. A bare 103 and a high byte of 2 also give Min.
    cases.push_back({0x0167, {}, F("AVQVal", "Max") + F("Command_Param", "103")});
    cases.push_back({0x0367, {}, F("AVQVal", "Mid") + F("Command_Param", "103")});
    cases.push_back({0x0567, {}, F("AVQVal", "Min") + F("Command_Param", "103")});
    cases.push_back({103, {}, F("AVQVal", "Min") + F("Command_Param", "103")});
    cases.push_back({103 + 2 * 256, {}, F("AVQVal", "Min") + F("Command_Param", "103")});
    // binaryAudio was built with an explicit length of 5, so its NUL byte is kept and must reach
    // the field unchanged.
    cases.push_back({3000, audio, F("Command_Param", "3000") + F("audiodata", binaryAudio)});
    // Code 3001 puts Wait after Command_Param, the reverse of code 100.
    cases.push_back({3001, {}, F("Command_Param", "3001") + F("Wait", "1")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Every command goes out as message type 0x0010.
        EXPECT_EQ(CPlayerMessages::Command(c.code, c.args), Msg(0x0010, c.body));
    }
}

}  // namespace
}  // namespace vm
