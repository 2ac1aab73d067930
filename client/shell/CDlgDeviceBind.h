#pragma once
// Binds a camera to an account, or unbinds it: identifier (1131; "000000000001" when none is
// given), account (1133) and password (1134), the latter two preset to the session's credentials.
// Identifiers of other than 16 or 12 characters and empty credentials are refused before any
// request. A successful unbind posts the worker's tree-item removal event for the given item.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

namespace vm {

class CKestrelWorker;

class CDlgDeviceBind : public QDialog {
    Q_OBJECT
public:
    enum class Mode { kBind, kUnbind };
    enum Control : int { kDeviceId = 1131, kAccount = 1133, kPassword = 1134 };
    static constexpr const char* kDefaultId = "000000000001";

    CDlgDeviceBind(CKestrelWorker& worker, Mode mode, const std::string& deviceId, std::uint32_t treeItem,
                   QWidget* parent = nullptr);

    // Runs right before an unbind request with the identifier (the tree closes the panes of the
    // device there: the unbind frees its record).
    void SetBeforeUnbind(std::function<void(const std::string& deviceId)> hook) { beforeUnbind_ = std::move(hook); }

    QLineEdit* DeviceIdEdit() const { return deviceId_; }
    QLineEdit* AccountEdit() const { return account_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QPushButton* OkButton() const { return ok_; }

    void accept() override;

private:
    CKestrelWorker& worker_;
    Mode mode_;
    std::uint32_t treeItem_;
    std::function<void(const std::string&)> beforeUnbind_;
    QLineEdit* deviceId_ = nullptr;
    QLineEdit* account_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace vm
