/*
 * Shows device-list synchronisation progress read from the worker on each Refresh call. It
 * finishes when the received count equals the total, or when the one-second single-shot timer runs
 * out without another refresh. Finishing hides the window and sends a "get online-dev" request
 * with cseq 5 through the worker.
 */
#include "client/shell/CDeviceSyncDlg.h"

#include "client/account/CKestrelWorker.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace vm {

CDeviceSyncDlg::CDeviceSyncDlg(CKestrelWorker& worker, QWidget* parent) : QWidget(parent), worker_(worker) {
    setWindowTitle(QStringLiteral("设备列表同步"));
    setAutoFillBackground(true);
    setFixedSize(200, 64);
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("设备列表同步"), this);
    text_ = new QLabel(this);
    text_->setObjectName(QString::number(kText));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QString::number(kProgressBar));
    bar_->setTextVisible(false);
    layout->addWidget(caption);
    layout->addWidget(bar_);
    layout->addWidget(text_);
    quiet_ = new QTimer(this);
    quiet_->setSingleShot(true);
    connect(quiet_, &QTimer::timeout, this, &CDeviceSyncDlg::Finish);
    hide();
}

QString CDeviceSyncDlg::ProgressText(int received, int total) {
    // Example: ProgressText(3, 4) shows 3/4 and 75.00%; a total of 0 shows 0.00%.
    const double percent = total != 0 ? 100.0 * received / total : 0.0;
    return QString::asprintf("同步进度： %d/%d,   %.2f%%", received, total, percent);
}

QString CDeviceSyncDlg::Text() const { return text_->text(); }

void CDeviceSyncDlg::Refresh() {
    const int total = worker_.expectedTotal();
    // With no expected total yet, nothing is shown and the timer is left alone.
    if (total == 0) return;
    const int received = worker_.receivedCount();
    bar_->setRange(0, total);
    bar_->setValue(qBound(0, received, total));
    text_->setText(ProgressText(received, total));
    if (received == total) {
        // Stopping the timer keeps Finish from running a second time when it would have fired.
        quiet_->stop();
        Finish();
    } else {
        // Each refresh restarts the countdown, so Finish runs one second after the last refresh.
        quiet_->start(kQuietMs);
    }
}

void CDeviceSyncDlg::Finish() {
    hide();
    auto request = worker_.BeginRequest("get", "online-dev", false);
    request.Add("cseq", "5");
    worker_.SendRequest();
}

}  // namespace vm
