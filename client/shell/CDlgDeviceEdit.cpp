/*
 * Shows one account device record in a form dialog and, on OK, sends the edited name and the
 * hidden type check box to the service through the worker. Each read or write of the record
 * happens inside a short block holding the worker's list lock; the receive thread also updates
 * account records. The lock is released before the service call and before any message box.
 * Fixed-size ANSI fields are converted to UTF-8 for display, and an accepted name is stored back
 * as ANSI.
 */
#include "client/shell/CDlgDeviceEdit.h"

#include "client/account/CKestrelWorker.h"
#include "client/platform/CCodePage.h"
#include "client/shell/CDeviceTreeModel.h"
#include "client/shell/CPrompt.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vm {

namespace {

// Gives the edit its control number as object name, the same numbering the check box and status
// label get below.
QLineEdit* Field(QWidget* parent, int id, const std::string& textUtf8, bool readOnly) {
    auto* edit = new QLineEdit(QString::fromStdString(textUtf8), parent);
    edit->setObjectName(QString::number(id));
    edit->setReadOnly(readOnly);
    return edit;
}

// FromField reads the fixed-size field within its `size` bytes; AnsiToUtf8 then converts that ANSI
// text for display.
std::string AnsiField(const char* field, std::size_t size) {
    return CCodePage::AnsiToUtf8(CCodePage::FromField(field, size));
}

}  // namespace

CDlgDeviceEdit::CDlgDeviceEdit(CKestrelWorker& worker, DeviceInfo& record, QWidget* parent)
    : QDialog(parent), worker_(worker), record_(record) {
    setWindowTitle(QStringLiteral("设备参数"));
    {
        auto lists = worker_.LockLists();  // the receive thread updates account records
        // Unlike the version and address fields, the identifier is shown without ANSI conversion.
        deviceId_ = Field(this, kDeviceId, CCodePage::FromField(record_.deviceId, sizeof record_.deviceId), true);
        name_ = Field(this, kName, CDeviceTreeModel::NameUtf8(record_), false);
        hardware_ = Field(this, kHardware, AnsiField(record_.hardwareVersion, sizeof record_.hardwareVersion), true);
        software_ = Field(this, kSoftware, AnsiField(record_.softwareVersion, sizeof record_.softwareVersion), true);
        address_ = Field(this, kAddress, AnsiField(record_.address, sizeof record_.address), true);
        public_ = new QCheckBox(QStringLiteral("公共设备"), this);
        // Any nonzero type checks the box; accept writes back exactly 1 or 0.
        public_->setChecked(record_.deviceType != 0);
    }
    public_->setObjectName(QString::number(kPublic));
    public_->hide();
    address_->hide();
    status_ = new QLabel(this);
    status_->setObjectName(QString::number(kStatus));

    auto* cameraRow = new QHBoxLayout;
    // All three camera buttons are built disabled with a tooltip, so no click handler is
    // connected.
    for (const auto& [text, id] : {std::pair{"更多...", int(kMoreButton)}, std::pair{"RF设备", int(kRfButton)},
                                   std::pair{"RTMP设置", int(kRtmpButton)}}) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        button->setObjectName(QString::number(id));
        button->setEnabled(false);
        button->setToolTip(QStringLiteral("此功能尚未提供"));
        cameraRow->addWidget(button);
    }
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgDeviceEdit::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgDeviceEdit::reject);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("设备ID："), deviceId_);
    form->addRow(QStringLiteral("设备名称："), name_);
    form->addRow(QStringLiteral("硬件版本："), hardware_);
    form->addRow(QStringLiteral("软件版本："), software_);
    form->addRow(public_);
    form->addRow(cameraRow);
    form->addRow(status_);
    form->addRow(buttons);
}

void CDlgDeviceEdit::accept() {
    const QString id = deviceId_->text().trimmed();
    const QString name = name_->text().trimmed();
    const int type = public_->isChecked() ? 1 : 0;
    {
        auto lists = worker_.LockLists();
        record_.deviceType = type;
    }
    // The identifier travels as ANSI, the name as UTF-8 and the type as 0 or 1. On failure the
    // dialog stays open and the stored name is unchanged.
    if (!worker_.ModifyDevice(CCodePage::Utf16ToAnsi(id.toStdU16String()), name.toStdString(), type)) {
        CPrompt::Error(this, QStringLiteral("设备参数修改失败！"));
        return;
    }
    {
        auto lists = worker_.LockLists();
        const std::string ansi = CCodePage::Utf16ToAnsi(name.toStdU16String());
        // CopyToField fits the ANSI name into the record's fixed buffer. nameCoding is set to 0
        // together with it, under the same lock.
        CCodePage::CopyToField(record_.name, sizeof record_.name, ansi, false);
        record_.nameCoding = 0;
    }
    CPrompt::Information(this, QStringLiteral("设备参数修改成功！"));
    QDialog::accept();
}

}  // namespace vm
