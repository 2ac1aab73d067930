#pragma once
// The device messages a live session sends: login, heartbeat, stream control and the numbered
// commands, each built whole as the bytes that go on the wire.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vm {

class CPlayerMessages {
public:
    // Command codes with their own sections; a quality command is kQuality + level * 256.
    static constexpr std::int32_t kPtzToPoint = 14;
    static constexpr std::int32_t kQueryArming = 100;
    static constexpr std::int32_t kSetArming = 101;
    static constexpr std::int32_t kQuality = 103;
    static constexpr std::int32_t kTalkAudio = 3000;
    static constexpr std::int32_t kTalkStart = 3001;
    // The quality menu's codes.
    static constexpr std::int32_t kQualityHigh = 0x0167;
    static constexpr std::int32_t kQualityMiddle = 0x0367;
    static constexpr std::int32_t kQualityLow = 0x0567;

    // What a command carries besides its code.
    struct CommandArgs {
        bool armed = false;               // 101: "AlertVal"
        std::int32_t x = 0, y = 0;        // 14: "X_Axis", "Y_Axis"
        std::string_view audio;           // 3000: "audiodata"
    };

    static bool IsQuality(std::int32_t code) { return (code & 0xFF) == kQuality; }
    static std::int32_t QualityLevel(std::int32_t code) { return code >> 8; }

    static std::string Login(std::string_view user, std::string_view password, std::string_view serial);
    static std::string Heartbeat();
    // "Command" = command ("Start"/"Stop"), "Type" = type ("All"/"Video"/"Audio"), then "StreamID"
    // when one is given.
    static std::string StreamControl(std::string_view command, std::string_view type,
                                     std::optional<int> streamId);
    // MSG_COMMAND with the sections of `code`, in the camera's order.
    static std::string Command(std::int32_t code, const CommandArgs& args);
};

}  // namespace vm
