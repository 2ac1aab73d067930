/*
 * Runs the device tree pane: a search box with a drop-down result list, and a tree with an account
 * branch, a local branch and an optional public branch. Local devices can be dragged between
 * groups. Each item stores its record pointer and a numeric handle; the handle is also written
 * into record->treeItem, and handles_ maps it back to the item. A rebuild clears a branch and
 * refills it from a CDeviceTreeModel node tree. Worker and probe events arrive as registered
 * messages at OnMessage. Local records are guarded by treeLock_, account records by the worker's
 * LockLists.
 */
#include "client/shell/CDlgDeviceList.h"

#include "client/account/AlarmMessage.h"
#include "client/account/CAppSettings.h"
#include "client/account/CKestrelWorker.h"
#include "client/account/CRememberedUsers.h"
#include "client/platform/CCodePage.h"
#include "client/platform/CWindowRegistry.h"
#include "client/shell/CAlarmHistoryDlg.h"
#include "client/shell/CDeviceFindDlg.h"
#include "client/shell/CDeviceSyncDlg.h"
#include "client/shell/CDeviceTreeProbe.h"
#include "client/shell/CDlgAddLocalInfo.h"
#include "client/shell/CDlgDevAllCtrl.h"
#include "client/shell/CDlgDeviceBind.h"
#include "client/shell/CDlgDeviceEdit.h"
#include "client/shell/CDlgTamsinLogin.h"
#include "client/shell/CDlgUserInfo.h"
#include "client/shell/CDlgVedioShow.h"
#include "client/shell/CLoopDriver.h"
#include "client/shell/CPanelStatus.h"
#include "client/shell/CPrompt.h"
#include "client/shell/CSkinButton.h"
#include "client/shell/CSkinImage.h"
#include "client/shell/CTamsinExpertDlg.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

namespace vm {

namespace {

const QColor kBackground(25, 107, 191);
// Item data roles in column 0: the DeviceInfo pointer, and the handle number that is also the key
// in handles_.
constexpr int kRecordRole = Qt::UserRole;
constexpr int kHandleRole = Qt::UserRole + 1;
constexpr int kSearchHeight = 24;
constexpr int kFindListHeight = 200;
// Offset of the floating drag label from the cursor in viewport coordinates: 30 right and 10 up.
const QPoint kDragImageOffset(30, -10);

// The one instance returned by Instance(). The constructor sets it; the destructor clears it only
// if it still points at that object.
CDlgDeviceList* g_tree = nullptr;

// The tree's images (20 x 20): branch, device online, device offline, group.
QIcon TreeIcon(const char* name) {
    // A missing image yields an empty icon instead of an icon built from a null pixmap.
    const QImage image = CSkinImage::Load(QString::fromLatin1(name));
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// Calling start() on a running QTimer restarts it. A burst of starts on a single-shot timer from
// this helper therefore fires once, one interval after the last start.
QTimer* MakeTimer(QObject* owner, int ms, bool once) {
    auto* timer = new QTimer(owner);
    timer->setInterval(ms);
    timer->setSingleShot(once);
    return timer;
}

}  // namespace

CDlgDeviceList::CDlgDeviceList(CTamsinExpertDlg* main, CKestrelWorker& worker, QWidget* parent)
    : QWidget(parent), main_(main), worker_(worker), dialogRunner_([](QDialog& dialog) { return dialog.exec(); }) {
    g_tree = this;
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);

    // The registered handle routes posted messages to OnMessage. It is handed to the worker as its
    // notify window and used by the probe's callback.
    handle_ = CWindowRegistry::Register(this, [this](unsigned msg, WPARAM w, LPARAM l) { return OnMessage(msg, w, l); });
    // The probe shares treeLock_ and the local list. After a pass it only posts kMsgProbePass, so
    // the local branch is rebuilt by OnMessage, not inside the callback.
    probe_ = std::make_unique<CDeviceTreeProbe>(treeLock_, worker_.localList(), [handle = handle_] {
        CWindowRegistry::PostMessage(handle, kMsgProbePass, 0, 0);
    });

    rebuildTimer_ = MakeTimer(this, kRebuildMs, true);
    connect(rebuildTimer_, &QTimer::timeout, this, &CDlgDeviceList::RebuildAll);
    autoConnectTimer_ = MakeTimer(this, kAutoConnectMs, true);
    // Started at the end of each RebuildAll, so auto-connect runs kAutoConnectMs after the last
    // full rebuild.
    connect(autoConnectTimer_, &QTimer::timeout, this, [this] {
        if (main_) CLoopDriver::StartAutoConnectIfEnabled(*main_);
    });
    searchTimer_ = MakeTimer(this, kSearchMs, true);
    connect(searchTimer_, &QTimer::timeout, this, &CDlgDeviceList::RunSearch);
    localTimer_ = MakeTimer(this, kLocalRebuildMs, true);
    connect(localTimer_, &QTimer::timeout, this, &CDlgDeviceList::RebuildLocal);
    dragTimer_ = MakeTimer(this, kDragWatchMs, false);
    connect(dragTimer_, &QTimer::timeout, this, &CDlgDeviceList::OnDragWatch);
    // The directory is complete: one full rebuild (the widgets are only touched on this thread).
    directoryTimer_ = MakeTimer(this, kDirectoryMs, true);
    connect(directoryTimer_, &QTimer::timeout, this, &CDlgDeviceList::RebuildAll);
    syncTimer_ = MakeTimer(this, kSyncMs, true);
    // Sync progress events restart this timer. A burst of them centres, shows and refreshes the
    // sync window once.
    connect(syncTimer_, &QTimer::timeout, this, [this] {
        syncWindow_->move((width() - syncWindow_->width()) / 2, (height() - syncWindow_->height()) / 2);
        syncWindow_->show();
        syncWindow_->raise();
        syncWindow_->Refresh();
    });

    CreateControls();
    // The worker is pointed at this handle only after CreateControls, because its events touch the
    // tree, the search list and the sync window.
    worker_.SetNotifyWindow(handle_);
    if (main_) {
        connect(main_, &CTamsinExpertDlg::SelectedPaneChanged, this,
                [this](CDlgVedioShow* pane) { OnPaneSelected(pane); });
        // The filter on the main window lets eventFilter reject an open login dialog when the main
        // window hides.
        main_->installEventFilter(this);
    }
    // Only the local branch is filled now; the account and public branches are filled by the
    // rebuilds that worker events trigger.
    RebuildLocal();
}

CDlgDeviceList::~CDlgDeviceList() {
    // The probe is stopped first, so no later pass posts to a handle that is about to be
    // unregistered.
    probe_->Stop();
    // The worker's notify window is cleared only if it still names this widget.
    if (worker_.notifyWindow() == handle_) worker_.SetNotifyWindow(0);
    CWindowRegistry::Unregister(handle_);
    if (g_tree == this) g_tree = nullptr;
}

CDlgDeviceList* CDlgDeviceList::Install(CTamsinExpertDlg& main) {
    // The tree is parented to the main window, so Qt deletes it with that window.
    auto* tree = new CDlgDeviceList(&main, *CTamsinExpertDlg::Worker(), &main);
    main.SetDeviceTree(tree);
    main.Toolbar()->SetAction(CDlgDevAllCtrl::kLogin, [tree] { tree->OnLoginButton(); });
    return tree;
}

CDlgDeviceList* CDlgDeviceList::Instance() { return g_tree; }

void CDlgDeviceList::CreateControls() {
    search_ = new QLineEdit(this);
    search_->setObjectName(QString::number(kSearchBox));
    search_->setPlaceholderText(QStringLiteral("搜索设备"));
    // Each edit restarts the search timer, so the search runs kSearchMs after the last keystroke.
    connect(search_, &QLineEdit::textChanged, this, [this] { searchTimer_->start(); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { searchTimer_->start(); });

    clearButton_ = new CSkinButton(QStringLiteral("S-Clear-01.png"), QStringLiteral("X"), this);
    clearButton_->setToolTip(QStringLiteral("清除"));
    connect(clearButton_, &QAbstractButton::clicked, this, [this] {
        search_->clear();
        searchTimer_->stop();
        // Besides emptying the text, the clear button cancels a pending search and hides the
        // results at once.
        findList_->Clear();
        findList_->hide();
    });
    advancedButton_ = new CSkinButton(QStringLiteral("S-Complex-01.png"), QStringLiteral("?"), this);
    advancedButton_->hide();  // the advanced search is hidden in this layout

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QString::number(kTree));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setIconSize(QSize(20, 20));
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Double-click is handled by the lambda below: groups and items without a record toggle,
    // devices open.
    tree_->setExpandsOnDoubleClick(false);
    tree_->setMouseTracking(true);
    // The viewport filter drives the manual drag. The tree filter only tracks whether Tab is held.
    tree_->viewport()->installEventFilter(this);
    tree_->installEventFilter(this);
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { OnCurrentItemChanged(current); });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (DeviceInfo* record = RecordOf(item)) {
            if (record->isGroup) item->setExpanded(!item->isExpanded());
            else OpenDevice(record);
        } else {
            item->setExpanded(!item->isExpanded());
        }
    });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, &CDlgDeviceList::ShowContextMenu);
    // Groups the user collapses are remembered by (isLocal, groupId) so AddItem can restore them.
    // These signals are ignored while rebuilding, so the states AddItem sets do not rewrite the
    // set.
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (rebuilding_) return;
        if (const DeviceInfo* record = RecordOf(item); record && record->isGroup)
            collapsedGroups_.insert({record->isLocal != 0, record->groupId});
    });
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (rebuilding_) return;
        if (const DeviceInfo* record = RecordOf(item); record && record->isGroup)
            collapsedGroups_.erase({record->isLocal != 0, record->groupId});
    });

    const QIcon branch = TreeIcon("TreeIcon-Branch.png");
    accountTop_ = new QTreeWidgetItem(tree_, QStringList(Utf8(CDeviceTreeModel::BranchCaption(CDeviceTreeModel::kAccountTitle, 0, 0))));
    localTop_ = new QTreeWidgetItem(tree_, QStringList(Utf8(CDeviceTreeModel::BranchCaption(CDeviceTreeModel::kLocalTitle, 0, 0))));
    for (QTreeWidgetItem* top : {accountTop_, localTop_}) {
        top->setIcon(0, branch);
        top->setExpanded(true);
    }
    // The public branch is created only if the setting is on at construction. Otherwise publicTop_
    // stays null, and each later use checks it.
    if (CAppSettings::Instance().Record().showPublicVideo) {
        publicTop_ = new QTreeWidgetItem(tree_, QStringList(Utf8(CDeviceTreeModel::BranchCaption(CDeviceTreeModel::kPublicTitle, 0, 0))));
        publicTop_->setIcon(0, branch);
    }

    findList_ = new CDeviceFindDlg([this](DeviceInfo* device) { OpenDevice(device); }, this);
    syncWindow_ = new CDeviceSyncDlg(worker_, this);
    // The drag label lives in the viewport, so MoveDrag can place it with viewport coordinates. It
    // is transparent to the mouse, so the moves keep reaching the viewport.
    dragImage_ = new QLabel(tree_->viewport());
    dragImage_->setStyleSheet(QStringLiteral("background: rgba(255,255,255,180); color: black; padding: 1px;"));
    dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dragImage_->hide();
    LayOut();
}

void CDlgDeviceList::LayOut() {
    const int w = width();
    const int buttonSize = kSearchHeight - 2;
    // With width 219, buttonSize is 22, the search box is 219-8-22-2 = 187 wide, and the clear
    // button sits at x = 193. The tree starts at top = 4+24+4 = 32.
    search_->setGeometry(4, 4, qMax(40, w - 8 - buttonSize - 2), kSearchHeight);
    clearButton_->setGeometry(w - 4 - buttonSize, 5, buttonSize, buttonSize);
    const int top = 4 + kSearchHeight + 4;
    tree_->setGeometry(2, top, qMax(10, w - 4), qMax(10, height() - top - 2));
    // The result list overlays the top of the tree, at most kFindListHeight high and at least 40.
    findList_->setGeometry(4, top, qMax(40, w - 8), qMin(kFindListHeight, qMax(40, height() - top - 4)));
    findList_->raise();
}

void CDlgDeviceList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void CDlgDeviceList::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Enter and Escape only leave full screen; otherwise they are swallowed.
        if (main_ && main_->IsFullScreen()) main_->ToggleFullScreen();
        return;
    default: QWidget::keyPressEvent(event);
    }
}

// ================================================================================ items

DeviceInfo* CDlgDeviceList::RecordOf(const QTreeWidgetItem* item) {
    // Top-level branch items carry no record, so they give null, as does a null item.
    return item ? static_cast<DeviceInfo*>(item->data(0, kRecordRole).value<void*>()) : nullptr;
}

QTreeWidgetItem* CDlgDeviceList::ItemOf(const DeviceInfo* record) const {
    if (!record) return nullptr;
    // The lookup goes through the record's handle. An item is returned only if it still holds this
    // same record, so a stale handle gives null.
    const auto found = handles_.find(record->treeItem);
    return found != handles_.end() && RecordOf(found->second) == record ? found->second : nullptr;
}

QTreeWidgetItem* CDlgDeviceList::AddItem(QTreeWidgetItem* parent, const CLoopDeviceTree::Node& node) {
    // The icons are loaded once, on the first call.
    static const QIcon online = TreeIcon("TreeIcon-Online.png");
    static const QIcon offline = TreeIcon("TreeIcon-Offline.png");
    static const QIcon group = TreeIcon("TreeIcon-Group.png");
    auto* item = new QTreeWidgetItem(parent, QStringList(Utf8(node.caption)));
    item->setIcon(0, node.isGroup ? group : (node.online ? online : offline));
    item->setData(0, kRecordRole, QVariant::fromValue(static_cast<void*>(node.record)));
    // Each item, children included, takes a fresh number from nextHandle_. The record's treeItem
    // is overwritten with it, so ItemOf finds the newest item.
    const std::uint32_t handle = nextHandle_++;
    item->setData(0, kHandleRole, handle);
    handles_[handle] = item;
    node.record->treeItem = handle;
    for (const CLoopDeviceTree::Node& child : node.children) AddItem(item, child);
    // A group is expanded unless the user collapsed it earlier.
    if (node.isGroup)
        item->setExpanded(!collapsedGroups_.count({node.record->isLocal != 0, node.record->groupId}));
    return item;
}

// Depth first: removes the subtree's handles and drops the press and drag pointers to it before
// the caller deletes it. A drag touching the subtree is cancelled.
void CDlgDeviceList::ForgetItem(QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i) ForgetItem(item->child(i));
    handles_.erase(item->data(0, kHandleRole).toUInt());
    if (item == pressItem_) pressItem_ = nullptr;
    if (item == dragItem_ || item == dropTarget_) CancelDrag();
}

void CDlgDeviceList::ClearBranch(QTreeWidgetItem* top) {
    // takeChildren detaches all children first; deleting each child then frees its whole subtree.
    for (QTreeWidgetItem* child : top->takeChildren()) {
        ForgetItem(child);
        delete child;
    }
}

void CDlgDeviceList::FillBranch(QTreeWidgetItem* top, const CLoopDeviceTree::Node& branch) {
    const DeviceInfo* selected = RecordOf(tree_->currentItem());
    // The parent() test excludes the top items themselves. Only a record selected somewhere under
    // this branch is re-selected after the refill.
    const bool selectionHere = selected && tree_->currentItem()->parent() && [&] {
        for (QTreeWidgetItem* up = tree_->currentItem(); up; up = up->parent())
            if (up == top) return true;
        return false;
    }();
    // The flag is saved and restored, not cleared, so a caller that had already set it keeps it
    // set.
    const bool wasRebuilding = rebuilding_;
    rebuilding_ = true;
    ClearBranch(top);
    top->setText(0, Utf8(branch.caption));
    for (const CLoopDeviceTree::Node& child : branch.children) AddItem(top, child);
    top->setExpanded(true);
    // Lets the selection survive a refill. `selected` points into the worker's list, not into a
    // deleted item, so ItemOf can find its new item.
    if (selectionHere)
        if (QTreeWidgetItem* again = ItemOf(selected)) tree_->setCurrentItem(again);
    rebuilding_ = wasRebuilding;
}

void CDlgDeviceList::RebuildLocal() {
    // The probe writes local device state, so the local list is read under treeLock_.
    std::lock_guard lock(treeLock_);
    FillBranch(localTop_, CDeviceTreeModel::BuildBranch(worker_.localList(), CDeviceTreeModel::kLocalTitle));
}

void CDlgDeviceList::RebuildAccount() {
    findList_->Clear();  // its rows may point at records the account list no longer holds
    // The list lock is held across both branches, so the account and public lists are read
    // together.
    auto lists = worker_.LockLists();
    FillBranch(accountTop_, CDeviceTreeModel::BuildBranch(worker_.accountList(), CDeviceTreeModel::kAccountTitle));
    if (publicTop_)
        FillBranch(publicTop_, CDeviceTreeModel::BuildBranch(worker_.publicList(), CDeviceTreeModel::kPublicTitle));
}

void CDlgDeviceList::RebuildAll() {
    // Repaints are off while the branches are cleared and refilled. At the end the auto-connect
    // timer is restarted.
    tree_->setUpdatesEnabled(false);
    RebuildLocal();
    RebuildAccount();
    tree_->setUpdatesEnabled(true);
    autoConnectTimer_->start();
}

// ================================================================================ wall

bool CDlgDeviceList::OpenDevice(DeviceInfo* device) {
    if (!device || !main_) return false;
    {
        // A copy of the record, with the probe's current status loaded, is checked under the lock.
        // CanOpen therefore sees one consistent status.
        std::lock_guard lock(treeLock_);  // a local device's state is written by the probe
        DeviceInfo view = *device;
        view.status = CDeviceTreeProbe::LoadStatus(*device);
        if (!CDeviceTreeModel::CanOpen(view)) return false;
    }
    // No free pane, or a record CanOpen rejects, returns false and opens nothing.
    CDlgVedioShow* pane = main_->PickFreePane();
    if (!pane) return false;
    main_->OpenInPane(pane, device);
    return true;
}

void CDlgDeviceList::SelectDevice(const DeviceInfo* device) {
    QTreeWidgetItem* item = ItemOf(device);
    if (!item) return;
    // followingPane_ makes OnCurrentItemChanged ignore this selection, so following a pane does
    // not select a pane again.
    followingPane_ = true;
    tree_->setCurrentItem(item);
    tree_->scrollToItem(item, QAbstractItemView::PositionAtTop);
    followingPane_ = false;
}

void CDlgDeviceList::OnPaneSelected(QWidget* paneWidget) {
    auto* pane = static_cast<CDlgVedioShow*>(paneWidget);
    if (pane && pane->Device()) SelectDevice(pane->Device());
}

void CDlgDeviceList::OnCurrentItemChanged(QTreeWidgetItem* item) {
    // Ignores changes made by rebuilds and by SelectDevice.
    if (rebuilding_ || followingPane_ || !main_) return;
    const DeviceInfo* record = RecordOf(item);
    // A record shown in a connected pane selects that pane. Any other item, or a record not on
    // screen, deselects the current pane.
    if (record) {
        for (int i = 0; i < CTamsinExpertDlg::kPaneCount; ++i) {
            CDlgVedioShow* pane = main_->Pane(i);
            if (pane && pane->IsConnected() && pane->Device() == record) {
                followingPane_ = true;
                main_->SelectPane(pane, true);
                followingPane_ = false;
                return;
            }
        }
    }
    if (CDlgVedioShow* selected = main_->SelectedPane()) main_->SelectPane(selected, false);
}

// ================================================================================ search

void CDlgDeviceList::RunSearch() {
    // Stopping the timer also cancels a pending run when this is called directly.
    searchTimer_->stop();
    findList_->Clear();
    const std::string text = search_->text().toStdString();
    if (text.empty()) {
        findList_->hide();
        return;
    }
    findList_->show();
    findList_->raise();
    {
        auto lists = worker_.LockLists();
        // Only the account list is searched, under the worker's list lock.
        findList_->SetResults(CDeviceTreeModel::Search(worker_.accountList(), text));
    }
    // Focus returns to the box, so typing can continue while the results are shown.
    search_->setFocus();
}

// ================================================================================ menu

CDeviceTreeModel::MenuContext CDlgDeviceList::ContextOf(QTreeWidgetItem* item) const {
    CDeviceTreeModel::MenuContext context;
    // liteMode is set even without an item, so the menu for empty space knows the mode too.
    context.liteMode = worker_.settings().liteMode();
    if (!item) return context;
    if (item == accountTop_) context.place = CDeviceTreeModel::Place::kAccountTop;
    else if (item == localTop_) context.place = CDeviceTreeModel::Place::kLocalTop;
    else if (item == publicTop_) context.place = CDeviceTreeModel::Place::kPublicTop;
    else if ((context.record = RecordOf(item))) context.place = CDeviceTreeModel::Place::kRecord;
    return context;
}

std::vector<CDeviceTreeModel::MenuEntry> CDlgDeviceList::MenuFor(QTreeWidgetItem* item) const {
    return CDeviceTreeModel::Menu(ContextOf(item));
}

void CDlgDeviceList::ShowContextMenu(const QPoint& position) {
    QTreeWidgetItem* item = tree_->itemAt(position);
    // A right-click selects the item under the cursor first, so the commands act on it and the
    // current item can be re-read after the menu.
    if (item) tree_->setCurrentItem(item);
    QMenu menu(this);
    for (const CDeviceTreeModel::MenuEntry& entry : MenuFor(item)) {
        if (entry.command == CDeviceTreeModel::kSeparator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(Utf8(entry.text));
        action->setData(entry.command);
        action->setEnabled(entry.enabled);
        if (!entry.enabled) action->setToolTip(QStringLiteral("此功能尚未提供"));
    }
    QAction* chosen = menu.exec(tree_->viewport()->mapToGlobal(position));
    if (!chosen) return;
    // The menu's own loop may have rebuilt the tree: take the item again by its record.
    QTreeWidgetItem* target = item;
    // The top items are never deleted by a rebuild, so they are kept. Any other item is replaced
    // by the current item, which FillBranch restores by record.
    if (item && item != accountTop_ && item != localTop_ && item != publicTop_) target = tree_->currentItem();
    RunCommand(chosen->data().toInt(), target);
}

std::int32_t CDlgDeviceList::GroupIdOf(QTreeWidgetItem* item) const {
    const DeviceInfo* record = RecordOf(item);
    // Gives 0 for devices, top items and empty space, so new entries go to the root.
    return record && record->isGroup ? record->groupId : 0;
}

void CDlgDeviceList::RunCommand(int command, QTreeWidgetItem* item) {
    using M = CDeviceTreeModel;
    DeviceInfo* record = RecordOf(item);
    switch (command) {
    case M::kCmdRefreshLocal: RefreshLocal(); return;
    case M::kCmdRefreshAccount: worker_.RequestDeviceList(); return;
    case M::kCmdRefreshStates:
        if (worker_.loggedIn()) {
            // Both queries are sent only while logged in; otherwise the command does nothing.
            worker_.QueryEntries(2);  // dev-list
            worker_.QueryEntries(3);  // dev-info follows
        }
        return;
    case M::kCmdConnectAll:
        if (main_) main_->ConnectAll();
        return;
    case M::kCmdDisconnectAll:
        if (main_) main_->DisconnectAll(true);
        return;
    case M::kCmdRecordAll:
        if (main_) main_->RecordAll();
        return;
    case M::kCmdCaptureAll:
        if (main_) main_->CaptureAll();
        return;
    case M::kCmdOpen: OpenDevice(record); return;
    case M::kCmdClose:
        // What the control panel's disconnect does for the pane showing the device.
        if (main_ && record)
            for (int i = 0; i < CTamsinExpertDlg::kPaneCount; ++i)
                if (CDlgVedioShow* pane = main_->Pane(i); pane && pane->IsOccupied() && pane->Device() == record) {
                    main_->ClosePaneFromUser(pane);
                    break;
                }
        return;
    case M::kCmdParameters:
        // Parameters apply only to account devices: not to groups and not to local entries.
        if (record && !record->isGroup && !record->isLocal) EditAccountDevice(record);
        return;
    case M::kCmdBind:
        if (!worker_.settings().liteMode()) RunBindDialog(record, false);
        return;
    case M::kCmdUnbind:
        if (record && !worker_.settings().liteMode()) RunBindDialog(record, true);
        return;
    case M::kCmdWebPage:
        if (record) QDesktopServices::openUrl(QUrl(Utf8(CDeviceTreeModel::WebPage(*record))));
        return;
    case M::kCmdAddGroup:
    // Both commands open the same dialog with no edited record, under the group from GroupIdOf.
    case M::kCmdAddDevice: RunAddDialog(item, nullptr); return;
    case M::kCmdDelete:
        if (record && record->isLocal) DeleteLocal(record);
        return;
    case M::kCmdEdit:
        if (record && record->isLocal) RunAddDialog(item, record);
        return;
    case M::kCmdClearList: ClearLocalList(); return;
    default: return;  // windows the client does not have yet
    }
}

void CDlgDeviceList::RefreshLocal() {
    {
        std::lock_guard lock(treeLock_);
        for (const auto& record : worker_.localList())
            if (!record->isGroup) CDeviceTreeProbe::StoreStatus(*record, 0);
    }
    worker_.lanDevices().Clear();
    probe_->Start();
    probe_->Request();
    RebuildLocal();
}

void CDlgDeviceList::EditAccountDevice(DeviceInfo* record) {
    CDlgDeviceEdit dialog(worker_, *record, this);
    if (dialogRunner_(dialog) != QDialog::Accepted) return;
    // After an accepted edit, panes showing the device are refreshed before the account branch is
    // rebuilt.
    if (main_) main_->RefreshPaneDevices(*record);
    RebuildAccount();
}

void CDlgDeviceList::RunBindDialog(DeviceInfo* record, bool unbind) {
    // Binding without a record sends an empty identifier. Unbinding also passes the record's tree
    // handle.
    const std::string id = record ? CDeviceTreeModel::Field(record->deviceId, sizeof record->deviceId) : std::string();
    CDlgDeviceBind dialog(worker_, unbind ? CDlgDeviceBind::Mode::kUnbind : CDlgDeviceBind::Mode::kBind, id,
                          unbind && record ? record->treeItem : 0, this);
    if (unbind) {
        // The unbind frees the account record: no pane may go on showing it.
        dialog.SetBeforeUnbind([this](const std::string& deviceId) {
            if (main_) main_->StopPanesOfDevice(deviceId);
        });
    }
    const int result = dialogRunner_(dialog);
    // Only an accepted unbind rebuilds the account branch.
    if (unbind && result == QDialog::Accepted) RebuildAccount();
}

void CDlgDeviceList::RunAddDialog(QTreeWidgetItem* item, DeviceInfo* edited) {
    // Editing keeps the record's own parent. A new entry goes under the clicked group, or 0.
    const std::int32_t parent = edited ? edited->parentId : GroupIdOf(item);
    // The dialog receives treeLock_, so its changes to the local list use the same lock as the
    // probe.
    CDlgAddLocalInfo dialog(worker_, parent, edited, &treeLock_, this);
    if (dialogRunner_(dialog) == QDialog::Accepted) RebuildLocal();
}

void CDlgDeviceList::DeleteLocal(DeviceInfo* record) {
    // Panes showing the device are stopped before the record is removed. Groups skip this step.
    if (!record->isGroup && main_)
        main_->StopPanesOfDevice(CDeviceTreeModel::Field(record->deviceId, sizeof record->deviceId));
    int removed = 0;
    {
        std::lock_guard lock(treeLock_);
        removed = worker_.RemoveLocalEntry(record);
    }
    // The branch is rebuilt only when RemoveLocalEntry reports a removal.
    if (removed) RebuildLocal();
}

void CDlgDeviceList::ClearLocalList() {
    if (!CPrompt::Ask(this, QStringLiteral("确定要清空列表吗？"))) return;
    // Panes are stopped before the lock is taken.
    if (main_)
        for (const auto& record : worker_.localList())
            if (!record->isGroup) main_->StopPanesOfDevice(CDeviceTreeModel::Field(record->deviceId, sizeof record->deviceId));
    {
        std::lock_guard lock(treeLock_);
        // The items are cleared before the records go, so no item keeps a pointer to a removed
        // record.
        ClearBranch(localTop_);
        // Devices first (as the list shows them), then whatever groups are left.
        DeviceList& local = worker_.localList();
        // Each pass first collects its pointers in `doomed`, so removal never changes the list
        // being iterated.
        for (bool groups : {false, true}) {
            std::vector<const DeviceInfo*> doomed;
            for (const auto& record : local)
                if ((record->isGroup != 0) == groups) doomed.push_back(record.get());
            for (const DeviceInfo* record : doomed) worker_.RemoveLocalEntry(record);
        }
        worker_.DeleteStoreFile();
    }
    RebuildLocal();
}

// ================================================================================ dragging

QTreeWidgetItem* CDlgDeviceList::DropTargetAt(const QPoint& position) const {
    return tree_->itemAt(position);
}

bool CDlgDeviceList::IsDropTarget(QTreeWidgetItem* target) const {
    const DeviceInfo* dragged = RecordOf(dragItem_);
    // Rejects an item without a record, empty space, and the dragged item itself.
    if (!dragged || !target || target == dragItem_) return false;
    // The local top item always accepts a drop; it moves the record to the root.
    if (target == localTop_) return true;
    const DeviceInfo* group = RecordOf(target);
    return group && CDeviceTreeModel::CanDrop(worker_.localList(), *dragged, group);
}

bool CDlgDeviceList::DropOn(QTreeWidgetItem* dragged, QTreeWidgetItem* target) {
    DeviceInfo* record = RecordOf(dragged);
    // Re-checks the drop under the lock. On success the record's parent becomes the group's id, or
    // 0 for the local top, and the store is saved.
    if (!record || !target || target == dragged) return false;
    {
        std::lock_guard lock(treeLock_);
        const DeviceInfo* group = target == localTop_ ? nullptr : RecordOf(target);
        if (target != localTop_ && !group) return false;
        if (!CDeviceTreeModel::CanDrop(worker_.localList(), *record, group)) return false;
        record->parentId = group ? group->groupId : 0;
        worker_.SaveStore();
    }
    RebuildLocal();
    return true;
}

void CDlgDeviceList::StartDrag(QTreeWidgetItem* item) {
    const DeviceInfo* record = RecordOf(item);
    // Only local records can be dragged; for any other item dragItem_ stays null and no drag
    // starts.
    if (!record || !record->isLocal) return;
    tree_->setCurrentItem(item);
    dragItem_ = item;
    dropTarget_ = nullptr;
    item->setExpanded(false);
    dragImage_->setText(item->text(0));
    dragImage_->adjustSize();
    dragImage_->show();
    dragImage_->raise();
    // The mouse is grabbed, so moves and the release still reach the viewport when the cursor
    // leaves it.
    tree_->viewport()->grabMouse();
    // The watch timer repeats, so CancelDrag stops it.
    dragTimer_->start();
}

void CDlgDeviceList::MoveDrag(const QPoint& position) {
    dragImage_->move(position + kDragImageOffset);
    QTreeWidgetItem* target = DropTargetAt(position);
    // Only the previous target loses its highlight. A target that stays under the cursor keeps its
    // colour.
    if (dropTarget_ && dropTarget_ != target) dropTarget_->setBackground(0, QBrush());
    dropTarget_ = target;
    const bool valid = IsDropTarget(target);
    if (target && valid) target->setBackground(0, QColor(120, 170, 230));
    tree_->viewport()->setCursor(valid ? Qt::ArrowCursor : Qt::ForbiddenCursor);
}

void CDlgDeviceList::CancelDrag() {
    dragTimer_->stop();
    // The timer is stopped even when no drag is active.
    if (!dragItem_) return;
    tree_->viewport()->releaseMouse();
    tree_->viewport()->unsetCursor();
    dragImage_->hide();
    if (dropTarget_) dropTarget_->setBackground(0, QBrush());
    dragItem_ = nullptr;
    dropTarget_ = nullptr;
}

void CDlgDeviceList::OnDragWatch() {
    // The drag is cancelled once the left button is no longer down or Tab is held.
    if (!leftDown_ || tabHeld_) CancelDrag();
}

bool CDlgDeviceList::HandleTreeMouse(QEvent* event) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint position = mouse->position().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton) {
            leftDown_ = true;
            pressItem_ = tree_->itemAt(position);
            pressPoint_ = position;
        }
        // The press is not consumed, so the tree still selects the item.
        return false;
    case QEvent::MouseMove:
        if (dragItem_) {
            MoveDrag(position);
            return true;
        }
        // The drag starts once the Manhattan distance reaches startDragDistance. With a distance
        // of 10, a press at (10,10) and a move to (16,15) gives 11 and starts it; a move to
        // (14,13) gives 7 and does not.
        if (leftDown_ && pressItem_ && (position - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
            StartDrag(pressItem_);
            // StartDrag refuses non-local items. The move then falls through to the tree.
            if (dragItem_) {
                MoveDrag(position);
                return true;
            }
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (mouse->button() != Qt::LeftButton) return false;
        leftDown_ = false;
        if (!dragItem_) return false;
        {
            QTreeWidgetItem* dragged = dragItem_;
            // The target is taken from the release point before CancelDrag resets the drag state.
            // A release outside the viewport ends the drag without a drop.
            QTreeWidgetItem* target = DropTargetAt(position);
            CancelDrag();
            if (tree_->viewport()->rect().contains(position)) DropOn(dragged, target);
        }
        return true;
    default: return false;
    }
}

bool CDlgDeviceList::eventFilter(QObject* watched, QEvent* event) {
    if (main_ && watched == main_ && event->type() == QEvent::Hide && loginDialog_) {
        loginDialog_->reject();  // the main window is ending: no login dialog outlives it
        return false;
    }
    if (watched == tree_->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: return HandleTreeMouse(event);
        default: return false;
        }
    }
    if (watched == tree_) {
        // Only the tree's own key events set or clear tabHeld_, which OnDragWatch reads.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) tabHeld_ = true;
        if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) tabHeld_ = false;
    }
    return QWidget::eventFilter(watched, event);
}

// ================================================================================ messages

LRESULT CDlgDeviceList::OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
    // Worker events come in as the worker's message id, with the event in wParam. Other messages
    // belong to this widget.
    if (msg == worker_.messageId()) {
        switch (wParam) {
        case kEventLogin: OnLoginResult(lParam); return 1;
        case kEventLogout:
            // The rebuild after logout is deferred through rebuildTimer_.
            rebuildTimer_->start();
            RefreshControlPanel();
            return 1;
        case kEventDirectoryComplete: directoryTimer_->start(); return 1;
        // lParam carries a heap AlarmMessage. Wrapping it in unique_ptr takes ownership here, so
        // OnAlarm deletes it unless it moves it on.
        case kEventAlarm: OnAlarm(std::unique_ptr<AlarmMessage>(reinterpret_cast<AlarmMessage*>(lParam))); return 1;
        case kEventRemoveTreeItem: {
            // An unknown handle is ignored. A known item is forgotten, then deleted with its
            // subtree.
            const auto found = handles_.find(static_cast<std::uint32_t>(lParam));
            if (found != handles_.end()) {
                QTreeWidgetItem* item = found->second;
                ForgetItem(item);
                delete item;
            }
            return 1;
        }
        case kEventSyncProgress: syncTimer_->start(); return 1;
        default: return 0;
        }
    }
    switch (msg) {
    case kMsgLanDevice: OnLanRecord(wParam, reinterpret_cast<const DeviceInfo*>(lParam)); return 1;
    case kMsgProbePass: RebuildLocal(); return 1;
    default: return 0;
    }
}

void CDlgDeviceList::OnLanRecord(WPARAM mode, const DeviceInfo* record) {
    if (!record) return;
    {
        std::lock_guard lock(treeLock_);
        // The merge runs under the lock, and the store is saved only when MergeLanRecord returns
        // true. The rebuild is deferred, so a burst of LAN records rebuilds once.
        if (CDeviceTreeModel::MergeLanRecord(worker_.localList(), *record, static_cast<int>(mode))) worker_.SaveStore();
    }
    localTimer_->start();
}

void CDlgDeviceList::OnAlarm(std::unique_ptr<AlarmMessage> alarm) {
    if (!alarm || !main_) return;
    // The alarm is dropped when the popup is not a CAlarmHistoryDlg.
    if (auto* popup = qobject_cast<CAlarmHistoryDlg*>(main_->AlarmPopup())) popup->OnAlarmNotice(std::move(alarm));
}

void CDlgDeviceList::RefreshControlPanel() {
    UpdateAccountText();
    // Re-emitting the main window's signal with the current pane makes its listeners refresh, this
    // tree's OnPaneSelected included.
    if (main_) emit main_->SelectedPaneChanged(main_->SelectedPane());
}

// ================================================================================ account

void CDlgDeviceList::UpdateAccountText() {
    if (!main_) return;
    const bool loggedIn = worker_.loggedIn();
    QString name;
    QString nickname;
    if (loggedIn) {
        name = QString::fromStdString(CCodePage::AnsiToUtf8(worker_.userName()));
        const std::vector<UserInfo> users = worker_.userEntries();
        // The nickname comes from the first user entry; with no entries it stays empty.
        if (!users.empty())
            nickname = QString::fromStdString(
                CCodePage::AnsiToUtf8(CCodePage::FromField(users.front().nickname, sizeof users.front().nickname)));
    }
    main_->SetAccountText(CPanelStatus::AccountText(loggedIn, name, nickname));
}

void CDlgDeviceList::OnLoginResult(LPARAM result) {
    // A result that arrives with no open login dialog is ignored.
    if (!loginDialog_) return;
    loginDialog_->OnLoginResult(static_cast<int>(result), worker_.attemptCount());
    if (result == kLoginAccepted) {
        RefreshControlPanel();
        loginDialog_->accept();
    }
}

bool CDlgDeviceList::RunLoginDialog(bool atStartup) {
    // Only one login dialog at a time. loginDialog_ points at the stack dialog only while it runs,
    // so OnLoginResult and eventFilter can reach it.
    if (loginDialog_) return false;
    CDlgTamsinLogin dialog(worker_, main_ ? static_cast<QWidget*>(main_) : this);
    loginDialog_ = &dialog;
    const bool accepted = dialogRunner_(dialog) == QDialog::Accepted;
    loginDialog_ = nullptr;
    // The remembered user's autoLogin flag is copied into the settings only after a startup login.
    if (accepted && atStartup)
        if (const UserLoginInfo* user = CRememberedUsers::Instance().current())
            CAppSettings::Instance().Record().autoLogin = user->autoLogin;
    UpdateAccountText();
    return accepted;
}

void CDlgDeviceList::ScheduleStartupLogin() {
    // A zero-delay single shot defers the dialog until the event loop is running.
    QTimer::singleShot(0, this, [this] {
        if (!worker_.loggedIn()) RunLoginDialog(true);
    });
}

void CDlgDeviceList::OnLoginButton() {
    if (!worker_.loggedIn()) {
        RunLoginDialog(false);
        return;
    }
    QMenu menu(this);
    menu.addAction(QStringLiteral("退出登陆"))->setData(kCmdLogout);
    menu.addAction(QStringLiteral("修改用户"))->setData(kCmdUserInfo);
    QWidget* anchor = main_ ? static_cast<QWidget*>(main_->Toolbar()->Button(CDlgDevAllCtrl::kLogin)) : this;
    // The menu opens under the login button, or under this widget without a main window.
    if (QAction* chosen = menu.exec(anchor->mapToGlobal(QPoint(0, anchor->height()))))
        RunAccountCommand(chosen->data().toInt());
}

void CDlgDeviceList::RunAccountCommand(int command) {
    if (command == kCmdUserInfo) {
        CDlgUserInfo dialog(worker_, this);
        dialogRunner_(dialog);
        return;
    }
    if (command != kCmdLogout) return;
    // If the session has ended meanwhile, the login dialog is shown instead of the logout
    // question.
    if (!worker_.loggedIn()) {
        RunLoginDialog(false);
        return;
    }
    if (!CPrompt::Ask(this, QStringLiteral("确定要注销吗？"))) return;
    Logout();
}

void CDlgDeviceList::Logout() {
    if (main_) {
        // Loop play and panes are stopped before any tree item or record is freed.
        main_->StopLoopPlay();
        if (CLoopDriver* loop = CLoopDriver::Of(*main_)) loop->ForgetDevices();
        main_->CloseAllPanes();
    }
    // Logout frees the account records before it returns: drop every pointer to them first.
    findList_->Clear();
    // rebuilding_ makes the collapse and selection handlers ignore the clearing.
    rebuilding_ = true;
    ClearBranch(accountTop_);
    if (publicTop_) ClearBranch(publicTop_);
    rebuilding_ = false;
    worker_.Logout();
    // The caption is reset with zero counts, matching the empty branch.
    accountTop_->setText(0, Utf8(CDeviceTreeModel::BranchCaption(CDeviceTreeModel::kAccountTitle, 0, 0)));
    UpdateAccountText();
}

}  // namespace vm
