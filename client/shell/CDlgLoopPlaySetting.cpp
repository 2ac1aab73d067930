/*
 * A modal dialog for picking devices from a checkable tree and setting the loop-play options, used
 * in two modes. In auto-connect mode the first checks come from the user's chosen devices, and
 * accepting writes the choice and the settings back into that user record. In loop mode the first
 * checks come from the caller's list, and the results are only kept in chosen_ and settings_. Tree
 * items hold a record pointer and a group flag in item data roles. A check spreads down to the
 * whole subtree and up to the parent. The updating_ flag stops the itemChanged handler from
 * reacting to the tree's own check changes.
 */
#include "client/shell/CDlgLoopPlaySetting.h"

#include "client/account/CRememberedUsers.h"
#include "client/shell/CLoopDeviceTree.h"
#include "client/shell/CPrompt.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vm {

namespace {

// Each item stores its record pointer as a quintptr under kRecordRole and its group flag under
// kGroupRole. A group can carry a record too, so IsDeviceItem tests both values.
constexpr int kRecordRole = Qt::UserRole;
constexpr int kGroupRole = Qt::UserRole + 1;

const char* const kGridTexts[] = {" 9 个摄像头", "16 个摄像头", "25 个摄像头", "36 个摄像头",
                                  "49 个摄像头"};

// Yields null when no pointer was stored, because the stored value is then 0.
DeviceInfo* RecordOf(const QTreeWidgetItem* item) {
    return reinterpret_cast<DeviceInfo*>(item->data(0, kRecordRole).value<quintptr>());
}

bool IsDeviceItem(const QTreeWidgetItem* item) {
    return RecordOf(item) && !item->data(0, kGroupRole).toBool();
}

// Every device item below `item` (groups recursively), in tree order.
void CollectChecked(const QTreeWidgetItem* item, std::vector<DeviceInfo*>& out) {
    // The recursion also goes into device items, so checked devices nested below a device are
    // collected too. The order is depth-first, parent before children.
    for (int i = 0; i < item->childCount(); ++i) {
        const QTreeWidgetItem* child = item->child(i);
        if (IsDeviceItem(child) && child->checkState(0) == Qt::Checked) out.push_back(RecordOf(child));
        CollectChecked(child, out);
    }
}

// Checks every device item whose record is in `checked`, then checks and expands all of its
// ancestors. Items not in the set keep their unchecked state from MakeItem. The caller has
// updating_ set, so these setCheckState calls do not cascade through OnItemChanged.
void SetChecked(QTreeWidgetItem* item, const std::set<const DeviceInfo*>& checked) {
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        if (IsDeviceItem(child) && checked.count(RecordOf(child))) {
            child->setCheckState(0, Qt::Checked);
            for (QTreeWidgetItem* up = child->parent(); up; up = up->parent()) {
                up->setCheckState(0, Qt::Checked);  // as a click on the device would
                up->setExpanded(true);              // and the choice is in sight
            }
        }
        SetChecked(child, checked);
    }
}

// Builds the item and all its children recursively. Every item is user-checkable and starts
// unchecked. Offline devices get the Disabled-mode 20x20 icon, the same size as the tree's icon
// size.
QTreeWidgetItem* MakeItem(const CLoopDeviceTree::Node& node) {
    auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(node.caption)});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    // Only the pointer is stored, so each record must stay alive for as long as the tree shows it.
    item->setData(0, kRecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(node.record)));
    item->setData(0, kGroupRole, node.isGroup);
    QStyle* style = QApplication::style();
    if (node.isGroup)
        item->setIcon(0, style->standardIcon(QStyle::SP_DirIcon));
    else
        item->setIcon(0, QIcon(style->standardIcon(QStyle::SP_ComputerIcon)
                                   .pixmap(20, 20, node.online ? QIcon::Normal : QIcon::Disabled)));
    for (const auto& child : node.children) item->addChild(MakeItem(child));
    return item;
}

}  // namespace

// BuildControls has to run before RebuildTree, because RebuildTree reads the branch check boxes
// and fills tree_. ShowValues comes last, once the radios and spin boxes exist. In auto-connect
// mode with no user, nothing starts checked.
CDlgLoopPlaySetting::CDlgLoopPlaySetting(Mode mode, const DeviceList& account,
                                         const DeviceList& local, UserLoginInfo* user,
                                         const std::vector<DeviceInfo*>& checked, QWidget* parent)
    : QDialog(parent), mode_(mode), account_(account), local_(local), user_(user) {
    setWindowTitle(mode_ == Mode::kAutoConnect ? QStringLiteral("开机自动连接设备管理")
                                               : QStringLiteral("Vistamon - 轮播设置"));
    if (mode_ == Mode::kAutoConnect) {
        if (user_)
            for (DeviceInfo* device : CLoopDeviceTree::ChosenDevices(*user_, account_, local_))
                initiallyChecked_.insert(device);
    } else {
        initiallyChecked_.insert(checked.begin(), checked.end());
    }
    BuildControls();
    RebuildTree();
    ShowValues(mode_ == Mode::kAutoConnect ? CLoopSettings::ForDialog(user_)
                                           : CLoopSettings::ForDialog(nullptr));
}

void CDlgLoopPlaySetting::BuildControls() {
    // Names each control ControlName(id), so the control can be found by its number.
    auto named = [](QWidget* widget, int id) {
        widget->setObjectName(ControlName(id));
        return widget;
    };

    tree_ = new QTreeWidget(this);
    named(tree_, kTree);
    tree_->setHeaderHidden(true);
    tree_->setMinimumSize(300, 380);
    tree_->setIconSize(QSize(20, 20));
    connect(tree_, &QTreeWidget::itemChanged, this, &CDlgLoopPlaySetting::OnItemChanged);

    showAccount_ = new QCheckBox(QStringLiteral("远程设备"), this);
    showLocal_ = new QCheckBox(QStringLiteral("本地设备"), this);
    named(showAccount_, kShowAccount);
    named(showLocal_, kShowLocal);
    showAccount_->setChecked(true);
    showLocal_->setChecked(true);
    // Toggling a branch or pressing "刷新" rebuilds the tree. RebuildTree carries over only the
    // checks of items the tree is showing at that moment, so the checks of a hidden branch are not
    // kept.
    connect(showAccount_, &QCheckBox::toggled, this, &CDlgLoopPlaySetting::RebuildTree);
    connect(showLocal_, &QCheckBox::toggled, this, &CDlgLoopPlaySetting::RebuildTree);

    auto* refresh = new QPushButton(QStringLiteral("刷新"), this);
    auto* checkAll = new QPushButton(QStringLiteral("全选"), this);
    auto* uncheckAll = new QPushButton(QStringLiteral("反选"), this);
    named(refresh, kRefresh);
    named(checkAll, kCheckAll);
    named(uncheckAll, kUncheckAll);
    connect(refresh, &QPushButton::clicked, this, &CDlgLoopPlaySetting::RebuildTree);
    connect(checkAll, &QPushButton::clicked, this, [this] { CheckAll(true); });
    // "反选" clears every check, the same as CheckAll(false).
    connect(uncheckAll, &QPushButton::clicked, this, [this] { CheckAll(false); });

    countLabel_ = new QLabel(this);
    named(countLabel_, kCountLabel);

    auto* treeColumn = new QVBoxLayout;
    auto* branchRow = new QHBoxLayout;
    branchRow->addWidget(showAccount_);
    branchRow->addWidget(showLocal_);
    branchRow->addStretch();
    treeColumn->addLayout(branchRow);
    treeColumn->addWidget(tree_);
    auto* treeButtons = new QHBoxLayout;
    treeButtons->addWidget(refresh);
    treeButtons->addWidget(checkAll);
    treeButtons->addWidget(uncheckAll);
    treeColumn->addLayout(treeButtons);
    treeColumn->addWidget(countLabel_);

    // Grid size per cycle.
    auto* gridBox = new QGroupBox(QStringLiteral("每组连接："), this);
    auto* gridLayout = new QVBoxLayout(gridBox);
    gridGroup_ = new QButtonGroup(this);
    // The radio ids run from kGridFirst to kGridLast, and id - kGridFirst indexes the five
    // kGridTexts. The grid size is id - kGridBase, both in ShowValues and in ReadValues.
    for (int id = kGridFirst; id <= kGridLast; ++id) {
        auto* radio = new QRadioButton(QString::fromUtf8(kGridTexts[id - kGridFirst]), gridBox);
        named(radio, id);
        gridGroup_->addButton(radio, id);
        gridLayout->addWidget(radio);
    }

    auto makeSpin = [this, &named](int id) {
        auto* spin = new QSpinBox(this);
        named(spin, id);
        spin->setRange(CLoopSettings::kMinSpin, CLoopSettings::kMaxSpin);
        spin->setSingleStep(1);
        spin->setWrapping(true);  // below 5 gives 30, above 30 gives 5
        return spin;
    };
    period_ = makeSpin(kPeriod);
    interval_ = makeSpin(kInterval);

    auto* periodRow = new QHBoxLayout;
    periodRow->addWidget(new QLabel(QStringLiteral("连接时长："), this));
    periodRow->addWidget(period_);
    periodRow->addWidget(new QLabel(QStringLiteral("分"), this));
    periodRow->addStretch();

    autoRecord_ = new QCheckBox(QStringLiteral("自动录像"), this);
    autoSnapshot_ = new QCheckBox(QStringLiteral("自动拍照"), this);
    wallMode_ = new QCheckBox(QStringLiteral("电视墙模式"), this);
    named(autoRecord_, kAutoRecord);
    named(autoSnapshot_, kAutoSnapshot);
    named(wallMode_, kWallMode);

    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(autoSnapshot_);
    intervalRow->addWidget(new QLabel(QStringLiteral("每"), this));
    intervalRow->addWidget(interval_);
    intervalRow->addWidget(new QLabel(QStringLiteral("秒钟"), this));
    intervalRow->addStretch();

    auto* optionColumn = new QVBoxLayout;
    optionColumn->addWidget(gridBox);
    optionColumn->addLayout(periodRow);
    optionColumn->addWidget(autoRecord_);
    optionColumn->addLayout(intervalRow);
    optionColumn->addWidget(wallMode_);
    optionColumn->addStretch();

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgLoopPlaySetting::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgLoopPlaySetting::reject);
    optionColumn->addWidget(buttons);

    // The tree column gets stretch 1, so it takes all extra width and the option column keeps its
    // natural width.
    auto* columns = new QHBoxLayout(this);
    columns->addLayout(treeColumn, 1);
    columns->addLayout(optionColumn);
}

void CDlgLoopPlaySetting::ShowValues(const CLoopSettings& values) {
    // A grid size outside 3..7 (2 from an empty user record) checks no radio button.
    gridGroup_->setExclusive(false);
    for (QAbstractButton* radio : gridGroup_->buttons())
        radio->setChecked(gridGroup_->id(radio) == kGridBase + values.gridSize);
    gridGroup_->setExclusive(true);
    autoRecord_->setChecked(values.autoRecord != 0);
    autoSnapshot_->setChecked(values.autoSnapshot != 0);
    wallMode_->setChecked(values.wallMode != 0);
    period_->setValue(values.period);
    interval_->setValue(values.snapshotInterval);
}

CLoopSettings CDlgLoopPlaySetting::ReadValues() const {
    CLoopSettings values;
    const int checkedId = gridGroup_->checkedId();
    // With no radio checked, checkedId() returns -1, and the grid size falls back to
    // CLoopSettings::kMinGrid.
    values.gridSize = checkedId >= kGridFirst ? checkedId - kGridBase : CLoopSettings::kMinGrid;
    values.autoRecord = autoRecord_->isChecked() ? 1 : 0;
    values.autoSnapshot = autoSnapshot_->isChecked() ? 1 : 0;
    values.period = period_->value();
    values.snapshotInterval = interval_->value();
    values.wallMode = wallMode_->isChecked() ? 1 : 0;
    return values;
}

void CDlgLoopPlaySetting::RebuildTree() {
    // On the first build the tree is empty and initiallyChecked_ keeps the constructor's set.
    // Later rebuilds replace that set with the checks shown now.
    if (tree_->topLevelItemCount() > 0) {
        const std::vector<DeviceInfo*> checked = CheckedDevices();
        initiallyChecked_ = std::set<const DeviceInfo*>(checked.begin(), checked.end());
    }
    // setCheckState and clear() during the build emit itemChanged, which updating_ makes
    // OnItemChanged ignore. The count is refreshed once, at the end.
    updating_ = true;
    tree_->clear();
    if (showAccount_->isChecked())
        tree_->addTopLevelItem(MakeItem(CLoopDeviceTree::BuildBranch(account_, "远程设备")));
    if (showLocal_->isChecked())
        tree_->addTopLevelItem(MakeItem(CLoopDeviceTree::BuildBranch(local_, "本地设备")));
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        SetChecked(tree_->topLevelItem(i), initiallyChecked_);
        tree_->topLevelItem(i)->setExpanded(true);
    }
    updating_ = false;
    RefreshCount();
}

void CDlgLoopPlaySetting::CheckAll(bool on) {
    updating_ = true;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        SetSubtree(tree_->topLevelItem(i), on ? Qt::Checked : Qt::Unchecked);
    updating_ = false;
    RefreshCount();
}

void CDlgLoopPlaySetting::OnItemChanged(QTreeWidgetItem* item, int column) {
    // itemChanged also fires for changes the code makes itself and for text or icon changes. The
    // guard and the column test drop those.
    if (updating_ || column != 0) return;
    // Holding updating_ during the cascade means only the item's subtree and its direct parent
    // change. For example, unchecking the last checked device of a group unchecks the group, but
    // the branch's top item keeps its state.
    updating_ = true;
    const Qt::CheckState state = item->checkState(0);
    SetSubtree(item, state);
    item->setExpanded(true);
    if (QTreeWidgetItem* parent = item->parent()) {
        if (state == Qt::Checked) {
            parent->setCheckState(0, Qt::Checked);
        } else {
            bool siblingChecked = false;
            for (int i = 0; i < parent->childCount(); ++i)
                siblingChecked = siblingChecked || parent->child(i)->checkState(0) == Qt::Checked;
            if (!siblingChecked) parent->setCheckState(0, Qt::Unchecked);
        }
    }
    updating_ = false;
    RefreshCount();
}

void CDlgLoopPlaySetting::SetSubtree(QTreeWidgetItem* item, Qt::CheckState state) {
    item->setCheckState(0, state);
    for (int i = 0; i < item->childCount(); ++i) SetSubtree(item->child(i), state);
}

std::vector<DeviceInfo*> CDlgLoopPlaySetting::CheckedDevices() const {
    std::vector<DeviceInfo*> devices;
    // CollectChecked looks only at children, so a top-level branch item is never collected as a
    // device itself.
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) CollectChecked(tree_->topLevelItem(i), devices);
    return devices;
}

int CDlgLoopPlaySetting::CheckedDeviceCount() const {
    // Walks the whole tree on every call and builds the full list just to count it.
    return static_cast<int>(CheckedDevices().size());
}

void CDlgLoopPlaySetting::RefreshCount() {
    countLabel_->setText(QStringLiteral("已选择 %1 个设备。").arg(CheckedDeviceCount()));
}

// With no device checked, a warning is shown and the dialog stays open. Otherwise the settings are
// read, and in auto-connect mode with a user they are stored into that user record with the chosen
// devices.
void CDlgLoopPlaySetting::accept() {
    std::vector<DeviceInfo*> devices = CheckedDevices();
    if (devices.empty()) {
        CPrompt::Exclamation(this, QStringLiteral("请至少选择 1 个设备！"));
        return;
    }
    settings_ = ReadValues();
    if (mode_ == Mode::kAutoConnect && user_) {
        const std::vector<const DeviceInfo*> ids(devices.begin(), devices.end());
        CLoopSettings::StoreChosenDevices(*user_, ids);
        settings_.StoreIn(*user_);
        CRememberedUsers& users = CRememberedUsers::Instance();
        const auto& list = users.users();
        // The remembered users are saved only when user_ is the same object as one of the list's
        // entries. A user record held elsewhere is changed in memory but not written out.
        if (std::any_of(list.begin(), list.end(), [this](const auto& u) { return u.get() == user_; }))
            users.SaveUsers();
    }
    chosen_ = std::move(devices);
    QDialog::accept();
}

}  // namespace vm
