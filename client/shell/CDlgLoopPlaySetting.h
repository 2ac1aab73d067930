#pragma once
// The loop-play dialog ("Vistamon - 轮播设置"), also used for the auto-connect list
// ("开机自动连接设备管理"): a tree of the account's and the local devices with check boxes, the grid
// size per cycle, the period, automatic recording and snapshots and the wall mode.
//
// In loop-play mode OK leaves the checked devices and the values in ChosenDevices() and Settings()
// for the caller to start loop play with. In auto-connect mode OK writes the checked identifiers
// (at most 500) and the values into the user's remembered login and saves the remembered logins.
#include "client/account/CStoreFile.h"
#include "client/account/UserLoginInfo.h"
#include "client/shell/CLoopSettings.h"

#include <QDialog>

#include <set>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QRadioButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace vm {

class CDlgLoopPlaySetting : public QDialog {
    Q_OBJECT
public:
    enum class Mode { kLoopPlay, kAutoConnect };

    // Control ids; each control's objectName is ControlName(id).
    enum Control : int {
        kTree = 1307,
        kShowAccount = 1074,
        kShowLocal = 1076,
        kRefresh = 1053,
        kCheckAll = 1059,
        kUncheckAll = 1060,
        kCountLabel = 1243,
        kGridBase = 1165,   // radio button of grid size N is kGridBase + N
        kGridFirst = 1168,  // 3 x 3
        kGridLast = 1172,   // 7 x 7
        kPeriod = 1131,
        kAutoRecord = 1090,
        kAutoSnapshot = 1086,
        kInterval = 1133,
        kWallMode = 1092,
    };
    static QString ControlName(int id) { return QStringLiteral("ctl%1").arg(id); }

    // `user` is the logged-in user (auto-connect reads and writes its record; none: defaults and
    // nothing stored). `checked` are the devices shown checked at opening in loop-play mode (the
    // current loop list); in auto-connect mode the user's chosen devices are checked instead.
    CDlgLoopPlaySetting(Mode mode, const DeviceList& account, const DeviceList& local,
                        UserLoginInfo* user, const std::vector<DeviceInfo*>& checked,
                        QWidget* parent = nullptr);

    Mode DialogMode() const { return mode_; }
    // Valid after OK.
    const CLoopSettings& Settings() const { return settings_; }
    const std::vector<DeviceInfo*>& ChosenDevices() const { return chosen_; }
    // Checked devices (groups not counted) as the count label shows them.
    int CheckedDeviceCount() const;

    // Rebuilds the tree from the lists, keeping what was checked.
    void RebuildTree();
    void CheckAll(bool on);

    void accept() override;

private:
    void BuildControls();
    void ShowValues(const CLoopSettings& values);
    CLoopSettings ReadValues() const;
    void OnItemChanged(QTreeWidgetItem* item, int column);
    void SetSubtree(QTreeWidgetItem* item, Qt::CheckState state);
    void RefreshCount();
    std::vector<DeviceInfo*> CheckedDevices() const;

    Mode mode_;
    const DeviceList& account_;
    const DeviceList& local_;
    UserLoginInfo* user_;
    std::set<const DeviceInfo*> initiallyChecked_;
    CLoopSettings settings_;
    std::vector<DeviceInfo*> chosen_;
    bool updating_ = false;

    QTreeWidget* tree_ = nullptr;
    QCheckBox* showAccount_ = nullptr;
    QCheckBox* showLocal_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QButtonGroup* gridGroup_ = nullptr;
    QSpinBox* period_ = nullptr;
    QSpinBox* interval_ = nullptr;
    QCheckBox* autoRecord_ = nullptr;
    QCheckBox* autoSnapshot_ = nullptr;
    QCheckBox* wallMode_ = nullptr;
};

}  // namespace vm
