/*
 * Turns a PaneState into the pane's eight label and tooltip texts, and builds the main window's
 * account label. Compose keeps nothing between calls. It reads only the state and the tick it is
 * given, and takes the connection time and duration from the wall-clock time and tick stored when
 * the device was opened.
 */
#include "client/shell/CPanelStatus.h"

#include "client/account/DeviceInfo.h"
#include "client/platform/CCodePage.h"
#include "client/shell/CQualityMenu.h"

namespace vm {

namespace {

// localtime_r converts to local time into a caller-owned struct. tm_year counts from 1900 and
// tm_mon from 0, hence the +1900 and +1.
QString ConnectedAt(std::time_t opened) {
    std::tm local{};
    localtime_r(&opened, &local);
    return QString::asprintf("连接时间： %d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// The tick count wraps after 49.7 days; unsigned subtraction keeps the difference right across it.
QString Duration(std::uint32_t openedTick, std::uint32_t nowTick) {
    // Worked wrap example: opened 4294967000 and now 704 give a difference of 1000 ms, which is 1
    // s. The division then splits the total, so 3725 s reads 1 hour 2 minutes 5 seconds.
    const std::uint32_t seconds = (nowTick - openedTick) / 1000;
    return QString::asprintf("持续时间： %u 小时 %u 分钟 %u 秒", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace

QString CPanelStatus::DeviceName(const DeviceInfo& device) {
    // FromField reads no further than the field's size, and nameCoding decides whether the bytes
    // need conversion from the ANSI code page.
    const std::string raw = CCodePage::FromField(device.name, sizeof device.name);
    return QString::fromStdString(device.nameCoding == kNameCodingUtf8 ? raw : CCodePage::AnsiToUtf8(raw));
}

CPanelStatus::Texts CPanelStatus::Compose(const PaneState& pane, std::uint32_t nowTick) {
    Texts texts;
    if (pane.device) {
        const std::string id = CCodePage::FromField(pane.device->deviceId, sizeof pane.device->deviceId);
        texts.deviceLabel = QStringLiteral("设备ID号： ") + QString::fromStdString(CCodePage::AnsiToUtf8(id));
        texts.nameLabel = QStringLiteral("设备名称： ") + DeviceName(*pane.device);
    } else {
        texts.deviceLabel = QStringLiteral("设备ID号： 无");
        texts.nameLabel = QStringLiteral("设备名称： 无");
    }
    // The times depend only on `connected`, not on `device`, so a pane can show a device with the
    // times reading 无.
    if (pane.connected) {
        texts.connectedAt = ConnectedAt(pane.openedTime);
        texts.duration = Duration(pane.openedTick, nowTick);
    } else {
        texts.connectedAt = QStringLiteral("连接时间： 无");
        texts.duration = QStringLiteral("持续时间： 无");
    }
    texts.listenTip = pane.listening ? QStringLiteral("声音:开启") : QStringLiteral("静音");
    texts.talkTip = pane.talking ? QStringLiteral("语音对讲:开启") : QStringLiteral("语音对讲:关闭");
    texts.qualityTip = QString::fromUtf8(CQualityMenu::Tooltip(pane.qualityLevel));
    // Without a session there is no armed flag to report, so the tooltip is just the button's
    // name.
    if (!pane.hasSession)
        texts.armTip = QStringLiteral("布防撤防");
    else
        texts.armTip = pane.armed ? QStringLiteral("布防状态") : QStringLiteral("撤防状态");
    return texts;
}

QString CPanelStatus::AccountText(bool loggedIn, const QString& userName, const QString& nickname) {
    // The login check comes first, so names passed with loggedIn false are ignored.
    if (!loggedIn) return QStringLiteral("无登陆用户");
    if (nickname.isEmpty()) return QStringLiteral("用户：") + userName;
    return QStringLiteral("用户：%1(%2)").arg(nickname, userName);
}

}  // namespace vm
