#pragma once
// The device tree panel on the left of the main window: a search box over a tree with the
// account's devices ("远程设备(online/total)", with their groups) and the local devices
// ("本地设备(online/total)"). It opens devices into the wall (double-click, menu, search results,
// alarms), follows and sets the wall's selection, offers the context menu of device commands,
// lets local entries be regrouped by dragging, probes the local devices for reachability, and is
// the window the account worker posts its events to (login results, logout, directory progress,
// alarms, tree item removal). It also runs the login dialog (at start-up and from the toolbar's
// login button) and the account menu ("退出登陆", "修改用户").
//
// Records belong to the worker's lists; items point at them, and each record's `treeItem` holds
// the handle of its item. The local list is changed only under TreeLock(), which the probe thread
// takes too. Everything here runs on the user-interface thread.
#include "client/platform/WindowTypes.h"
#include "client/shell/CDeviceTreeModel.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class QDialog;
class QLabel;
class QLineEdit;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace vm {

class CDeviceFindDlg;
class CDeviceSyncDlg;
class CDeviceTreeProbe;
class CDlgTamsinLogin;
class CKestrelWorker;
class CSkinButton;
class CTamsinExpertDlg;
struct AlarmMessage;

class CDlgDeviceList : public QWidget {
    Q_OBJECT
public:
    enum Control : int { kTree = 1255, kSearchBox = 1143, kClearButton = 1015, kAdvancedButton = 1062 };
    // Private window messages: a camera record from the local network (sent, wParam mode,
    // lParam DeviceInfo*), and the probe's end of a pass (posted).
    static constexpr unsigned kMsgLanDevice = 13331;
    static constexpr unsigned kMsgProbePass = 0x3501;
    static constexpr int kCmdLogout = 0x4000;    // "退出登陆"
    static constexpr int kCmdUserInfo = 0x4001;  // "修改用户"

    // Timers (ids as the panel numbers them) and their periods in ms.
    static constexpr int kRebuildMs = 100;        // 1: full rebuild
    static constexpr int kAutoConnectMs = 1000;   // 3: auto-connect after a rebuild
    static constexpr int kSearchMs = 300;         // 5: search
    static constexpr int kLocalRebuildMs = 500;   // 33: local branch after a merged record
    static constexpr int kDragWatchMs = 20;       // 200: drag watch
    static constexpr int kDirectoryMs = 1000;     // 212: rebuild after a complete directory
    static constexpr int kSyncMs = 1;             // 213: show the synchronisation window

    // Runs a modal dialog; tests put their own in place. Returns the dialog's result.
    using DialogRunner = std::function<int(QDialog& dialog)>;

    // `main` may be none (tests): wall operations are then skipped.
    CDlgDeviceList(CTamsinExpertDlg* main, CKestrelWorker& worker, QWidget* parent = nullptr);
    ~CDlgDeviceList() override;

    // Creates the panel for `main`, hands it to the main window and wires the toolbar's login
    // button. The start-up login runs once the main window's loop runs (ScheduleStartupLogin).
    static CDlgDeviceList* Install(CTamsinExpertDlg& main);
    static CDlgDeviceList* Instance();

    WindowHandle Handle() const { return handle_; }
    QTreeWidget* Tree() const { return tree_; }
    QLineEdit* SearchBox() const { return search_; }
    CDeviceFindDlg* FindList() const { return findList_; }
    CDeviceSyncDlg* SyncWindow() const { return syncWindow_; }
    QTreeWidgetItem* AccountTop() const { return accountTop_; }
    QTreeWidgetItem* LocalTop() const { return localTop_; }
    std::mutex& TreeLock() { return treeLock_; }
    CDeviceTreeProbe& Probe() { return *probe_; }
    void SetDialogRunner(DialogRunner runner) { dialogRunner_ = std::move(runner); }

    QTreeWidgetItem* ItemOf(const DeviceInfo* record) const;
    static DeviceInfo* RecordOf(const QTreeWidgetItem* item);

    // Timer 1: local branch (under the tree lock), account branch, public branch when shown;
    // then timer 3.
    void RebuildAll();
    void RebuildLocal();
    void RebuildAccount();

    // Opens the device in a free pane when the tree may open it (CDeviceTreeModel::CanOpen).
    bool OpenDevice(DeviceInfo* device);
    // Selects the device's item and makes it the first visible one (the wall's pane selection).
    void SelectDevice(const DeviceInfo* device);

    // The context menu for `item` (none: the empty area) and its commands.
    std::vector<CDeviceTreeModel::MenuEntry> MenuFor(QTreeWidgetItem* item) const;
    void RunCommand(int command, QTreeWidgetItem* item);

    // Dragging a local entry onto `target` (a local group or the local top-level item): the
    // entry's parent group becomes the target's group and the local branch is rebuilt. False
    // when the target is not a valid drop place.
    bool DropOn(QTreeWidgetItem* dragged, QTreeWidgetItem* target);
    bool Dragging() const { return dragItem_ != nullptr; }

    // Runs the search now (what timer 5 does).
    void RunSearch();

    // --- account ---
    // Runs the login dialog modally; true when it ended with a successful login. At start-up an
    // accepted login also sets "开机后自动登陆" from the remembered user's auto-login.
    bool RunLoginDialog(bool atStartup);
    // The login dialog the worker's login results go to (RunLoginDialog sets it; tests may).
    void SetLoginDialog(CDlgTamsinLogin* dialog) { loginDialog_ = dialog; }
    CDlgTamsinLogin* LoginDialog() const { return loginDialog_; }
    // Start-up step: the login dialog once the event loop runs, unless somebody is logged in.
    void ScheduleStartupLogin();
    // The toolbar's login button: the login dialog, or when logged in the account menu.
    void OnLoginButton();
    // "退出登陆" (0x4000) and "修改用户" (0x4001).
    void RunAccountCommand(int command);
    // The main window's account label from the worker's state.
    void UpdateAccountText();

    // The worker's registered message and the private ones.
    LRESULT OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void LayOut();
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const CLoopDeviceTree::Node& node);
    void FillBranch(QTreeWidgetItem* top, const CLoopDeviceTree::Node& branch);
    void ClearBranch(QTreeWidgetItem* top);
    void ForgetItem(QTreeWidgetItem* item);
    void OnCurrentItemChanged(QTreeWidgetItem* item);
    void OnPaneSelected(QWidget* pane);
    void ShowContextMenu(const QPoint& position);
    CDeviceTreeModel::MenuContext ContextOf(QTreeWidgetItem* item) const;
    std::int32_t GroupIdOf(QTreeWidgetItem* item) const;
    void RefreshLocal();
    void EditAccountDevice(DeviceInfo* record);
    void RunBindDialog(DeviceInfo* record, bool unbind);
    void RunAddDialog(QTreeWidgetItem* item, DeviceInfo* edited);
    void DeleteLocal(DeviceInfo* record);
    void ClearLocalList();
    void OnLoginResult(LPARAM result);
    void OnAlarm(std::unique_ptr<AlarmMessage> alarm);
    void OnLanRecord(WPARAM mode, const DeviceInfo* record);
    void RefreshControlPanel();
    void Logout();
    // Dragging.
    bool HandleTreeMouse(QEvent* event);
    void StartDrag(QTreeWidgetItem* item);
    void MoveDrag(const QPoint& position);
    void CancelDrag();
    void OnDragWatch();
    QTreeWidgetItem* DropTargetAt(const QPoint& position) const;
    bool IsDropTarget(QTreeWidgetItem* target) const;

    CTamsinExpertDlg* main_;
    CKestrelWorker& worker_;
    WindowHandle handle_ = 0;
    std::mutex treeLock_;
    std::unique_ptr<CDeviceTreeProbe> probe_;
    DialogRunner dialogRunner_;

    QLineEdit* search_ = nullptr;
    CSkinButton* clearButton_ = nullptr;
    CSkinButton* advancedButton_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QTreeWidgetItem* accountTop_ = nullptr;
    QTreeWidgetItem* localTop_ = nullptr;
    QTreeWidgetItem* publicTop_ = nullptr;
    CDeviceFindDlg* findList_ = nullptr;
    CDeviceSyncDlg* syncWindow_ = nullptr;
    CDlgTamsinLogin* loginDialog_ = nullptr;

    // Item handles (the records' treeItem) and the groups the user folded.
    std::map<std::uint32_t, QTreeWidgetItem*> handles_;
    std::uint32_t nextHandle_ = 1;
    std::set<std::pair<bool, std::int32_t>> collapsedGroups_;  // (local, groupId)
    bool rebuilding_ = false;
    bool followingPane_ = false;

    QTimer* rebuildTimer_ = nullptr;      // 1
    QTimer* autoConnectTimer_ = nullptr;  // 3
    QTimer* searchTimer_ = nullptr;       // 5
    QTimer* localTimer_ = nullptr;        // 33
    QTimer* dragTimer_ = nullptr;         // 200
    QTimer* directoryTimer_ = nullptr;    // 212
    QTimer* syncTimer_ = nullptr;         // 213

    // Drag state.
    QTreeWidgetItem* pressItem_ = nullptr;
    QPoint pressPoint_;
    bool leftDown_ = false;
    bool tabHeld_ = false;
    QTreeWidgetItem* dragItem_ = nullptr;
    QTreeWidgetItem* dropTarget_ = nullptr;
    QLabel* dragImage_ = nullptr;
};

}  // namespace vm
