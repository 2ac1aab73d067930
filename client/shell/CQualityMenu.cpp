/*
 * Maps the three quality menu commands to their texts and control codes, and chooses the checked
 * item and the tooltip for a session's quality level.
 */
#include "client/shell/CQualityMenu.h"

namespace vm {

const std::array<CQualityMenu::Item, 3>& CQualityMenu::Items() {
    static const std::array<Item, 3> items{{
        {kHighCommand, "视频质量:高"},
        {kMediumCommand, "视频质量:中"},
        {kLowCommand, "视频质量:低"},
    }};
    return items;
}

// Only 1 and 2 are recognised; 0, negative or larger levels all fall to low.
int CQualityMenu::CheckedCommand(int qualityLevel) {
    if (qualityLevel == 2) return kHighCommand;
    if (qualityLevel == 1) return kMediumCommand;
    return kLowCommand;
}

std::int32_t CQualityMenu::CodeForCommand(int command) {
    if (command != kHighCommand && command != kMediumCommand && command != kLowCommand) return 0;
    // Worked values: high 16407 gives 103 + 256×1 = 359, medium 16405 gives 103 + 768 = 871, and
    // low 16403 gives 103 + 1280 = 1383.
    return kQualityCode + 256 * (16408 - command);
}

const char* CQualityMenu::Tooltip(int qualityLevel) {
    if (qualityLevel == 2) return "高画质";
    if (qualityLevel == 1) return "中画质";
    return "低画质";
}

}  // namespace vm
