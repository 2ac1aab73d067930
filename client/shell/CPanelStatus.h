#pragma once
// The texts the control panel and the strip show for their pane, without widgets: the device and
// connection labels, the changing tooltips, and the main window's account label.
#include <QString>

#include <cstdint>
#include <ctime>

namespace vm {

struct DeviceInfo;

class CPanelStatus {
public:
    // What the panel reads from its pane and the pane's session.
    struct PaneState {
        const DeviceInfo* device = nullptr;
        bool hasSession = false;
        bool connected = false;
        std::time_t openedTime = 0;      // wall-clock time the device was opened
        std::uint32_t openedTick = 0;    // millisecond tick count at that moment
        bool listening = false;
        bool talking = false;
        bool armed = false;
        int qualityLevel = 0;
    };

    struct Texts {
        QString deviceLabel;   // "设备ID号： ..." 
        QString nameLabel;     // "设备名称： ..."
        QString connectedAt;   // "连接时间： ..."
        QString duration;      // "持续时间： ..."
        QString listenTip;     // button 1033
        QString talkTip;       // button 1066
        QString qualityTip;    // button 1306
        QString armTip;        // button 1056
    };

    static Texts Compose(const PaneState& pane, std::uint32_t nowTick);

    // The device's name as text: UTF-8 names as they are, others from the ANSI code page.
    static QString DeviceName(const DeviceInfo& device);
    // "无登陆用户"; "用户：<name>"; "用户：<nickname>(<name>)" when the account has a nickname.
    static QString AccountText(bool loggedIn, const QString& userName, const QString& nickname);
};

}  // namespace vm
