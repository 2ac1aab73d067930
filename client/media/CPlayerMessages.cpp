/*
 * Builds each wire message by filling a COrvaneProtocolAX with a message type and named fields,
 * then returning its built text as a std::string. Field order is fixed per message. Command
 * handles quality codes first, because they carry a level in their upper bits. It then switches on
 * the remaining codes to add each one's own sections.
 */
#include "client/media/CPlayerMessages.h"

#include "client/device/COrvaneProtocolAX.h"

namespace vm {
namespace {

// Copies the build result into an owned string, so the returned text no longer depends on the
// local message object.
std::string Built(COrvaneProtocolAX& message) { return std::string(message.Build()); }

// "Max" for level 1, "Mid" for level 3, "Min" for any other level.
const char* QualityText(std::int32_t level) {
    // Levels come from QualityLevel: the quality menu's codes give 1, 3 and 5.
    if (level == 1) return "Max";
    if (level == 3) return "Mid";
    return "Min";
}

}  // namespace

std::string CPlayerMessages::Login(std::string_view user, std::string_view password, std::string_view serial) {
    COrvaneProtocolAX message;
    message.SetType(MSG_LOGIN);
    message.AddField("UserName", user);
    message.AddField("Password", password);
    message.AddField("DeviceSerial", serial);
    return Built(message);
}

std::string CPlayerMessages::Heartbeat() {
    COrvaneProtocolAX message;
    message.SetType(MSG_HEARTBEAT);
    return Built(message);
}

std::string CPlayerMessages::StreamControl(std::string_view command, std::string_view type,
                                           std::optional<int> streamId) {
    COrvaneProtocolAX message;
    message.SetType(MSG_STREAM_CONTROL);
    message.AddField("Command", command);
    message.AddField("Type", type);
    if (streamId) message.AddInt("StreamID", *streamId);
    return Built(message);
}

std::string CPlayerMessages::Command(std::int32_t code, const CommandArgs& args) {
    COrvaneProtocolAX message;
    message.SetType(MSG_COMMAND);
    // Quality codes keep kQuality in their low byte and the level above it. For example,
    // kQualityMiddle 0x0367 has low byte 0x67 = 103 and level 3, which gives "AVQVal" = "Mid" and
    // "Command_Param" = 103. The sent parameter is the bare kQuality, not the full code.
    if (IsQuality(code)) {
        message.AddField("AVQVal", QualityText(QualityLevel(code)));
        message.AddInt("Command_Param", kQuality);
        return Built(message);
    }
    switch (code) {
    case kQueryArming:
        // The field order differs per code: here "Wait" comes before "Command_Param", while
        // kTalkStart adds "Wait" after it.
        message.AddField("Wait", "1");
        message.AddInt("Command_Param", code);
        break;
    case kSetArming:
        message.AddField("AlertVal", args.armed ? "On" : "Off");
        message.AddInt("Command_Param", code);
        break;
    case kPtzToPoint:
        message.AddInt("Command_Param", code);
        // Coordinates follow the code, taken from args; other args fields are ignored for this
        // code.
        message.AddInt("X_Axis", args.x);
        message.AddInt("Y_Axis", args.y);
        break;
    case kTalkAudio:
        message.AddInt("Command_Param", code);
        message.AddField("audiodata", args.audio);
        break;
    case kTalkStart:
        message.AddInt("Command_Param", code);
        message.AddField("Wait", "1");
        break;
    // Codes without their own section send only the code as "Command_Param".
    default:  // pan, tilt, zoom, scans, stop, reset, mirror, flip
        message.AddInt("Command_Param", code);
        break;
    }
    return Built(message);
}

}  // namespace vm
