#pragma once
// The buttons of the device control panel and of the pane control strip, without widgets: id,
// caption, image, what each one does, and when it is enabled.
#include <cstdint>
#include <span>

namespace vm {

class CPanelButtons {
public:
    enum class Action {
        kCommand,     // send `code` to the pane's session
        kDisconnect,  // close the pane (the strip also leaves full screen)
        kSnapshot,    // TakeSnapshot, then the shutter sound
        kRecord,      // ToggleRecording
        kListen,      // toggle listening
        kTalk,        // toggle talk-back
        kQuality,     // the quality menu
        kBrowseCard,  // the record manager for the device chosen in the tree
        kArm,         // invert the armed flag, then code 101
        kAlarmLog,    // the alarm pop-up
    };

    // A window the button opens, when that window is not always there.
    enum class Needs { kNothing, kRecordManager, kAlarmPopup };

    struct Button {
        int id;
        const char* caption;  // UTF-8
        const char* image;    // normal image; the pressed one has "-02" in place of "-01"
        Action action;
        std::int32_t code;    // control code of kCommand buttons
        bool needsDevice;     // enabled only while the pane shows a device
        Needs needs;
    };

    static constexpr int kIdDisconnect = 1018;
    static constexpr int kIdListen = 1033;
    static constexpr int kIdTalk = 1066;
    static constexpr int kIdQuality = 1306;
    static constexpr int kIdArm = 1056;
    static constexpr int kIdIFrameOnly = 1098;  // the panel's hidden check box
    static constexpr std::int32_t kArmCode = 101;

    static std::span<const Button> ControlPanel();
    static std::span<const Button> ControlStrip();
    // The button of that id in `buttons`, or null.
    static const Button* Find(std::span<const Button> buttons, int id);

    // What windows exist now (later work adds the record manager).
    struct Available {
        bool recordManager = false;
        bool alarmPopup = false;
    };
    static bool Enabled(const Button& button, bool paneHasDevice, const Available& available);
};

}  // namespace vm
