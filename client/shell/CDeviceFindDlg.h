#pragma once
// The device tree's search results: a list under the search box with one row per found device
// (captioned like its tree item). A double-click or Enter on a row asks for that device to be
// opened in the wall.
#include <QWidget>

#include <functional>
#include <vector>

class QListWidget;

namespace vm {

struct DeviceInfo;

class CDeviceFindDlg : public QWidget {
    Q_OBJECT
public:
    using Opener = std::function<void(DeviceInfo* device)>;

    CDeviceFindDlg(Opener opener, QWidget* parent);

    void SetResults(const std::vector<DeviceInfo*>& devices);
    void Clear();
    int Count() const;
    DeviceInfo* At(int row) const;
    QString Caption(int row) const;
    // Opens the device of `row` (what a double-click does).
    void OpenRow(int row);
    QListWidget* List() const { return list_; }

private:
    Opener opener_;
    QListWidget* list_ = nullptr;
};

}  // namespace vm
