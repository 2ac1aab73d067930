#pragma once
// The device-list synchronisation window ("设备列表同步"): a small child of the device tree panel,
// hidden until the worker reports elements of a device-information reply. Each refresh shows
// "同步进度： r/t,   p%" with a progress bar; when everything arrived, or when nothing more came for
// a second, it hides and asks the service for the online states ("get online-dev").
#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

namespace vm {

class CKestrelWorker;

class CDeviceSyncDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kProgressBar = 1396;
    static constexpr int kText = 1397;
    static constexpr int kQuietMs = 1000;

    CDeviceSyncDlg(CKestrelWorker& worker, QWidget* parent);

    // Reads the worker's expected total and received count and shows them (see above).
    void Refresh();
    // "同步进度： %d/%d,   %.2f%%".
    static QString ProgressText(int received, int total);

    QString Text() const;
    QProgressBar* Bar() const { return bar_; }

private:
    void Finish();

    CKestrelWorker& worker_;
    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QTimer* quiet_ = nullptr;
};

}  // namespace vm
