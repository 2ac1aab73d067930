/*
 * Builds a simple window once, in its constructor. A label shows the data folder and the record
 * folder, followed by a list of the worker's local devices. The list is filled only here, so later
 * changes to the local list do not appear.
 */
#include "client/shell/CStartWindow.h"

#include "client/account/CAppSettings.h"
#include "client/account/CKestrelWorker.h"
#include "client/platform/CCodePage.h"
#include "client/platform/CProgramFolder.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace vm {

namespace {

// Decodes the name the same way as the panel status texts: UTF-8 names as they are, other names
// from the ANSI code page.
QString DisplayName(const DeviceInfo& record) {
    const std::string raw = CCodePage::FromField(record.name, sizeof record.name);
    const std::string utf8 = record.nameCoding == kNameCodingUtf8 ? raw : CCodePage::AnsiToUtf8(raw);
    return QString::fromStdString(utf8);
}

}  // namespace

CStartWindow::CStartWindow(CKestrelWorker& worker, QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Vistamon"));
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    const auto folder = QString::fromStdString(CAppSettings::Instance().RecordFolder().string());
    layout->addWidget(new QLabel(QStringLiteral("程序目录: %1\n录像文件保存路径: %2")
                                     .arg(QString::fromStdString(CProgramFolder::Data().string()), folder)));
    layout->addWidget(new QLabel(QStringLiteral("本地设备")));
    auto* list = new QListWidget;
    // Group entries show only their name in brackets, and devices show their name with their id
    // after it. The id is taken from the field without code-page conversion, unlike the name.
    for (const auto& record : worker.localList()) {
        const QString id = QString::fromStdString(CCodePage::FromField(record->deviceId, sizeof record->deviceId));
        list->addItem(record->isGroup ? QStringLiteral("[%1]").arg(DisplayName(*record))
                                      : QStringLiteral("%1  (%2)").arg(DisplayName(*record), id));
    }
    // The layout gives the list and the labels, created without a parent, this window as parent,
    // so they are freed with it.
    layout->addWidget(list);
}

}  // namespace vm
