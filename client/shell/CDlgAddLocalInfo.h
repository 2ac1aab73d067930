#pragma once
// Adds or edits a local group or device. Add mode: the group radio "添加分组" (1168) or the device
// radio "添加设备" (1169), the group name (1131) or the device's identifier, host, name and
// password (1133..1136), and the group it goes to, chosen in a tree whose root is "本地设备根组"
// (1254; the choice is shown in 1137 100 ms later). Edit mode ("修改分组", "修改设备", OK "修改",
// "修改到分组") changes the given record; its identifier is fixed. The camera buttons "更多..."
// (1324), "RF设备" (1349) and "RTMP设置" (1325) open windows the client does not have yet and are
// disabled.
//
// The dialog changes the worker's local list under `listLock` (the device tree's lock) and saves
// the store; the caller rebuilds its tree after OK.
#include "client/account/DeviceInfo.h"

#include <QDialog>

#include <cstdint>
#include <mutex>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace vm {

class CKestrelWorker;

class CDlgAddLocalInfo : public QDialog {
    Q_OBJECT
public:
    enum Control : int {
        kGroupRadio = 1168, kDeviceRadio = 1169, kGroupName = 1131, kDeviceId = 1133, kHost = 1134,
        kName = 1135, kPassword = 1136, kChooser = 1254, kChosenLabel = 1137, kMoreButton = 1324,
        kRfButton = 1349, kRtmpButton = 1325, kStatus = 1369,
    };
    static constexpr int kChooseDelayMs = 100;
    static constexpr const char* kRootCaption = "本地设备根组";

    // `edited` none: add mode under `parentGroupId`.
    CDlgAddLocalInfo(CKestrelWorker& worker, std::int32_t parentGroupId, DeviceInfo* edited,
                     std::mutex* listLock, QWidget* parent = nullptr);

    bool EditMode() const { return edited_ != nullptr; }
    std::int32_t ParentGroup() const { return parentGroup_; }
    // Chooses the group item of `groupId` (0: the root) as a click would, and applies it at once.
    bool ChooseGroup(std::int32_t groupId);
    QString ChosenCaption() const;

    QRadioButton* GroupRadio() const { return groupRadio_; }
    QRadioButton* DeviceRadio() const { return deviceRadio_; }
    QLineEdit* GroupName() const { return groupName_; }
    QLineEdit* DeviceId() const { return deviceId_; }
    QLineEdit* Host() const { return host_; }
    QLineEdit* Name() const { return name_; }
    QLineEdit* Password() const { return password_; }
    QPushButton* MoreButton() const { return more_; }
    QTreeWidget* Chooser() const { return chooser_; }

    // OK: checks and stores; closes with Accepted on success.
    void accept() override;

private:
    void BuildChooser();
    void AddGroups(QTreeWidgetItem* parent, std::int32_t parentId, int depth);
    void ApplyChoice();
    void UpdateEnabling();
    bool StoreGroup();
    bool StoreDevice();
    bool Excluded(const DeviceInfo& group) const;

    CKestrelWorker& worker_;
    DeviceInfo* edited_;
    std::mutex* listLock_;
    std::int32_t parentGroup_;
    QRadioButton* groupRadio_ = nullptr;
    QRadioButton* deviceRadio_ = nullptr;
    QLineEdit* groupName_ = nullptr;
    QLineEdit* deviceId_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* password_ = nullptr;
    QTreeWidget* chooser_ = nullptr;
    QLabel* chosenLabel_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* more_ = nullptr;
    QPushButton* rf_ = nullptr;
    QPushButton* rtmp_ = nullptr;
    QPushButton* ok_ = nullptr;
    QTimer* chooseTimer_ = nullptr;
};

}  // namespace vm
