#pragma once
// The picture-quality menu of the control panel and the control strip, without widgets: three
// radio items, which one is checked for the session's quality level, and the control code an item
// sends (103 with the level in its second byte: 1 high, 3 medium, 5 low).
#include <array>
#include <cstdint>

namespace vm {

class CQualityMenu {
public:
    static constexpr int kHighCommand = 16407;    // "视频质量:高"
    static constexpr int kMediumCommand = 16405;  // "视频质量:中"
    static constexpr int kLowCommand = 16403;     // "视频质量:低"
    static constexpr std::int32_t kQualityCode = 103;

    struct Item {
        int command;
        const char* text;  // UTF-8
    };
    static const std::array<Item, 3>& Items();

    // The item checked for a session's QualityLevel(): 2 high, 1 medium, anything else low.
    static int CheckedCommand(int qualityLevel);
    // The control code of a menu command: 103 + 256 x (16408 - command); 0 for any other command.
    static std::int32_t CodeForCommand(int command);
    // The quality button's tooltip for a QualityLevel(): "高画质", "中画质" or "低画质" (UTF-8).
    static const char* Tooltip(int qualityLevel);
};

}  // namespace vm
