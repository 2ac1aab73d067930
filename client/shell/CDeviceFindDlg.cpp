/*
 * Shows search results in a list whose items keep a raw DeviceInfo pointer in Qt::UserRole, and
 * hands the pointer of an activated row to the opener callback. The list does not own the devices,
 * so its pointers are only usable while the lists they came from keep those records.
 */
#include "client/shell/CDeviceFindDlg.h"

#include "client/account/DeviceInfo.h"
#include "client/shell/CLoopDeviceTree.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace vm {

CDeviceFindDlg::CDeviceFindDlg(Opener opener, QWidget* parent) : QWidget(parent), opener_(std::move(opener)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new QListWidget(this);
    layout->addWidget(list_);
    // itemActivated covers both the double-click and Enter on a row.
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { OpenRow(list_->row(item)); });
    hide();
}

void CDeviceFindDlg::SetResults(const std::vector<DeviceInfo*>& devices) {
    list_->clear();
    for (DeviceInfo* device : devices) {
        auto* item = new QListWidgetItem(QString::fromStdString(CLoopDeviceTree::DeviceCaption(*device)), list_);
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(device)));
    }
}

void CDeviceFindDlg::Clear() { list_->clear(); }

int CDeviceFindDlg::Count() const { return list_->count(); }

DeviceInfo* CDeviceFindDlg::At(int row) const {
    const QListWidgetItem* item = list_->item(row);
    return item ? static_cast<DeviceInfo*>(item->data(Qt::UserRole).value<void*>()) : nullptr;
}

QString CDeviceFindDlg::Caption(int row) const {
    const QListWidgetItem* item = list_->item(row);
    return item ? item->text() : QString();
}

void CDeviceFindDlg::OpenRow(int row) {
    // A row out of range, a row whose stored pointer is null, or an empty opener does nothing.
    if (DeviceInfo* device = At(row); device && opener_) opener_(device);
}

}  // namespace vm
