#pragma once
// Edits an account device on the service: identifier (1131, read-only), name (1133), hardware and
// software versions (1134, 1135, read-only), address (1136, hidden "数据链接："), and the hidden
// "公共设备" check box (1074) holding the record's type. The camera buttons "更多..." (1323),
// "RF设备" (1336) and "RTMP设置" (1337) open windows the client does not have yet and are
// disabled. OK sends the name and type; on success the record takes the new name.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace vm {

class CKestrelWorker;
struct DeviceInfo;

class CDlgDeviceEdit : public QDialog {
    Q_OBJECT
public:
    enum Control : int {
        kDeviceId = 1131, kName = 1133, kHardware = 1134, kSoftware = 1135, kAddress = 1136, kPublic = 1074,
        kMoreButton = 1323, kRfButton = 1336, kRtmpButton = 1337, kStatus = 1368,
    };

    CDlgDeviceEdit(CKestrelWorker& worker, DeviceInfo& record, QWidget* parent = nullptr);

    QLineEdit* NameEdit() const { return name_; }
    QLineEdit* DeviceIdEdit() const { return deviceId_; }
    QCheckBox* PublicBox() const { return public_; }

    void accept() override;

private:
    CKestrelWorker& worker_;
    DeviceInfo& record_;
    QLineEdit* deviceId_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* hardware_ = nullptr;
    QLineEdit* software_ = nullptr;
    QLineEdit* address_ = nullptr;
    QCheckBox* public_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace vm
