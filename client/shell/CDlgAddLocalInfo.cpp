/*
 * A dialog that adds a local group or device, or edits one when edited_ is given. The radio
 * buttons pick the kind, and the chooser tree lists the local groups the entry may go under, read
 * from the worker's local list under listLock_ when one is given. A change of the current chooser
 * item applies after a short single-shot delay, while ChooseGroup and accept apply it at once.
 * accept then stores through StoreGroup or StoreDevice and stays open with an error prompt when
 * that fails.
 */
#include "client/shell/CDlgAddLocalInfo.h"

#include "client/account/CKestrelWorker.h"
#include "client/platform/CCodePage.h"
#include "client/shell/CDeviceTreeModel.h"
#include "client/shell/CLoopDeviceTree.h"
#include "client/shell/CPrompt.h"
#include "client/shell/DialogText.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <set>

namespace vm {

namespace {

constexpr int kGroupIdRole = Qt::UserRole;
constexpr int kMaxDepth = 64;  // a damaged store cannot make the chooser recurse without end

}  // namespace

CDlgAddLocalInfo::CDlgAddLocalInfo(CKestrelWorker& worker, std::int32_t parentGroupId, DeviceInfo* edited,
                                   std::mutex* listLock, QWidget* parent)
    : QDialog(parent), worker_(worker), edited_(edited), listLock_(listLock), parentGroup_(parentGroupId) {
    const bool edit = edited_ != nullptr;
    setWindowTitle(edit ? QStringLiteral("修改") : QStringLiteral("添加"));
    groupRadio_ = new QRadioButton(edit ? QStringLiteral("修改分组") : QStringLiteral("添加分组"), this);
    groupRadio_->setObjectName(QString::number(kGroupRadio));
    deviceRadio_ = new QRadioButton(edit ? QStringLiteral("修改设备") : QStringLiteral("添加设备"), this);
    deviceRadio_->setObjectName(QString::number(kDeviceRadio));
    groupName_ = dialog::LineEdit(this, kGroupName);
    deviceId_ = dialog::LineEdit(this, kDeviceId);
    host_ = dialog::LineEdit(this, kHost);
    name_ = dialog::LineEdit(this, kName);
    password_ = dialog::LineEdit(this, kPassword);
    password_->setEchoMode(QLineEdit::Password);

    chooser_ = new QTreeWidget(this);
    chooser_->setObjectName(QString::number(kChooser));
    chooser_->setHeaderHidden(true);
    chooser_->setMinimumHeight(120);
    chosenLabel_ = new QLabel(this);
    chosenLabel_->setObjectName(QString::number(kChosenLabel));
    status_ = new QLabel(this);
    status_->setObjectName(QString::number(kStatus));

    // The camera buttons open device windows the client does not have yet.
    auto cameraButton = [this](const char* text, int id) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        button->setObjectName(QString::number(id));
        button->setEnabled(false);
        button->setToolTip(QStringLiteral("此功能尚未提供"));
        return button;
    };
    more_ = cameraButton("更多...", kMoreButton);
    rf_ = cameraButton("RF设备", kRfButton);
    rtmp_ = cameraButton("RTMP设置", kRtmpButton);

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(edit ? QStringLiteral("修改") : QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgAddLocalInfo::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgAddLocalInfo::reject);

    auto* form = new QFormLayout;
    form->addRow(groupRadio_);
    form->addRow(QStringLiteral("分组名称："), groupName_);
    form->addRow(deviceRadio_);
    form->addRow(QStringLiteral("设备ID："), deviceId_);
    form->addRow(QStringLiteral("设备地址："), host_);
    form->addRow(QStringLiteral("设备名称："), name_);
    form->addRow(QStringLiteral("设备密码："), password_);
    auto* cameraRow = new QHBoxLayout;
    cameraRow->addWidget(more_);
    cameraRow->addWidget(rf_);
    cameraRow->addWidget(rtmp_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(edit ? QStringLiteral("修改到分组") : QStringLiteral("添加到分组"), this));
    layout->addWidget(chooser_);
    layout->addWidget(chosenLabel_);
    layout->addLayout(cameraRow);
    layout->addWidget(status_);
    layout->addWidget(buttons);

    chooseTimer_ = new QTimer(this);
    chooseTimer_->setSingleShot(true);
    connect(chooseTimer_, &QTimer::timeout, this, &CDlgAddLocalInfo::ApplyChoice);
    // Each change restarts the timer, so quick moves through the tree apply only the last item,
    // after kChooseDelayMs.
    connect(chooser_, &QTreeWidget::currentItemChanged, this, [this] { chooseTimer_->start(kChooseDelayMs); });
    connect(groupRadio_, &QRadioButton::toggled, this, &CDlgAddLocalInfo::UpdateEnabling);
    connect(deviceRadio_, &QRadioButton::toggled, this, &CDlgAddLocalInfo::UpdateEnabling);

    // Adding starts on a group; editing disables the radio of the other kind, and for a device
    // also makes the identifier read-only, so an edit cannot change the kind or the identifier.
    if (!edit) {
        groupRadio_->setChecked(true);
        more_->hide();
    } else if (edited_->isGroup) {
        groupRadio_->setChecked(true);
        deviceRadio_->setEnabled(false);
        groupName_->setText(dialog::FromAnsiField(edited_->name, sizeof edited_->name));
        more_->hide();
    } else {
        deviceRadio_->setChecked(true);
        groupRadio_->setEnabled(false);
        deviceId_->setReadOnly(true);
        deviceId_->setText(QString::fromStdString(CCodePage::FromField(edited_->deviceId, sizeof edited_->deviceId)));
        host_->setText(dialog::FromAnsiField(edited_->host, sizeof edited_->host));
        name_->setText(QString::fromStdString(CDeviceTreeModel::NameUtf8(*edited_)));
        password_->setText(dialog::FromAnsiField(edited_->password, sizeof edited_->password));
    }
    UpdateEnabling();
    BuildChooser();
}

void CDlgAddLocalInfo::UpdateEnabling() {
    const bool group = groupRadio_->isChecked();
    const bool editingGroup = edited_ && edited_->isGroup;
    const bool editingDevice = edited_ && !edited_->isGroup;
    // The editing flags keep the fields of the other kind disabled whichever radio is checked.
    groupName_->setEnabled(group && !editingDevice);
    for (QLineEdit* field : {deviceId_, host_, name_, password_}) field->setEnabled(!group && !editingGroup);
}

bool CDlgAddLocalInfo::Excluded(const DeviceInfo& group) const {
    // An edited group cannot move below itself.
    if (!edited_ || !edited_->isGroup) return false;
    if (&group == edited_) return true;
    // seen stops the climb when parent links form a loop; a parent missing from the list ends it
    // too.
    std::set<std::int32_t> seen;
    const DeviceList& local = worker_.localList();
    // Climbs from the candidate's parent: with edited group 5, a candidate whose parent 7 has
    // parent 5 meets 5 on the second step and is excluded.
    for (std::int32_t id = group.parentId; id != 0 && seen.insert(id).second;) {
        if (id == edited_->groupId) return true;
        const DeviceInfo* up = nullptr;
        for (const auto& record : local)
            if (record->isGroup && record->groupId == id) up = record.get();
        if (!up) break;
        id = up->parentId;
    }
    return false;
}

void CDlgAddLocalInfo::AddGroups(QTreeWidgetItem* parent, std::int32_t parentId, int depth) {
    if (depth > kMaxDepth) return;
    for (const auto& record : worker_.localList()) {
        // Removed groups (removed 1) and the edited group with its descendants are left out;
        // skipping a group here also skips its whole subtree.
        if (!record->isGroup || record->parentId != parentId || record->removed == 1 || Excluded(*record)) continue;
        auto* item = new QTreeWidgetItem(parent, QStringList(QString::fromStdString(CLoopDeviceTree::GroupName(*record))));
        item->setData(0, kGroupIdRole, record->groupId);
        // A group listing itself as parent is shown but not descended into, which would otherwise
        // repeat it up to the depth cap.
        if (record->groupId != parentId) AddGroups(item, record->groupId, depth + 1);
    }
}

void CDlgAddLocalInfo::BuildChooser() {
    // The root item stands for the top level and carries group id 0.
    auto* root = new QTreeWidgetItem(chooser_, QStringList(QString::fromUtf8(kRootCaption)));
    root->setData(0, kGroupIdRole, 0);
    {
        // Without listLock_ the unique_lock stays empty and the list is read unlocked; the lock is
        // released before expanding and choosing.
        std::unique_lock<std::mutex> lock;
        if (listLock_) lock = std::unique_lock(*listLock_);
        AddGroups(root, 0, 0);
    }
    chooser_->expandAll();
    // Falls back to the root when the wanted parent is not in the chooser, for instance a removed
    // or excluded group.
    if (!ChooseGroup(parentGroup_)) ChooseGroup(0);
}

bool CDlgAddLocalInfo::ChooseGroup(std::int32_t groupId) {
    QTreeWidgetItemIterator it(chooser_);
    // Walks every item in pre-order and takes the first with the id; applying at once updates
    // parentGroup_ and the label without waiting for the timer.
    for (; *it; ++it) {
        if ((*it)->data(0, kGroupIdRole).toInt() != groupId) continue;
        chooser_->setCurrentItem(*it);
        ApplyChoice();
        return true;
    }
    return false;
}

QString CDlgAddLocalInfo::ChosenCaption() const { return chosenLabel_->text(); }

void CDlgAddLocalInfo::ApplyChoice() {
    // Stopping the timer keeps a delayed apply from running again after this one; with no current
    // item parentGroup_ keeps its value.
    chooseTimer_->stop();
    const QTreeWidgetItem* item = chooser_->currentItem();
    if (!item) return;
    parentGroup_ = item->data(0, kGroupIdRole).toInt();
    chosenLabel_->setText(item->text(0));
}

bool CDlgAddLocalInfo::StoreGroup() {
    const QString name = groupName_->text().trimmed();
    if (name.isEmpty()) return false;  // an unnamed group would show as an empty line
    std::unique_lock<std::mutex> lock;
    if (listLock_) lock = std::unique_lock(*listLock_);
    // An edited group is changed in place under the lock, with its name in the ANSI code page and
    // nameCoding 0, and then the store is saved.
    if (edited_) {
        edited_->parentId = parentGroup_;
        CCodePage::CopyToField(edited_->name, sizeof edited_->name, dialog::Ansi(name), false);
        edited_->nameCoding = 0;
        worker_.SaveStore();
        return true;
    }
    return worker_.AddLocalGroup(name.toStdString(), parentGroup_) == 0;
}

bool CDlgAddLocalInfo::StoreDevice() {
    const std::string id = dialog::Ansi(deviceId_->text().trimmed());
    // An empty identifier would match the first group of the list (groups have none).
    if (id.empty()) return false;
    std::unique_lock<std::mutex> lock;
    if (listLock_) lock = std::unique_lock(*listLock_);
    // Identifier and host are trimmed, but the password is kept as typed; the name goes as UTF-8
    // while the other fields are converted by dialog::Ansi.
    if (!worker_.PutLocalDevice(id, dialog::Ansi(host_->text().trimmed()), name_->text().toStdString(),
                                dialog::Ansi(password_->text()), parentGroup_))
        return false;
    // When editing, the edited record is moved to the chosen group after the put, and the store is
    // saved again.
    if (edited_) {
        edited_->parentId = parentGroup_;
        worker_.SaveStore();
    }
    return true;
}

void CDlgAddLocalInfo::accept() {
    // Applied first so that a choice still waiting on the timer is the one stored.
    ApplyChoice();
    if (groupRadio_->isChecked()) {
        if (!StoreGroup()) {
            // Returning without QDialog::accept keeps the dialog open with the input intact.
            CPrompt::Error(this, QStringLiteral("添加分组信息失败！"));
            return;
        }
    } else if (!StoreDevice()) {
        CPrompt::Error(this, QStringLiteral("添加设备信息失败！"));
        return;
    }
    QDialog::accept();
}

}  // namespace vm
