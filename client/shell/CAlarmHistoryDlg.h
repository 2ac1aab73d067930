#pragma once
// The alarm history: the pop-up strip at the bottom of the main window listing the alarms received
// in this run, newest first ("设备ID", "标题", "内容", "接收时间"). The main window slides it up
// and down; its close button "X" asks for the slide down.
//
// Alarms reach it from the account worker's alarm event through OnAlarmNotice(), which owns the
// record from then on; the records are kept for the whole run, also after their row is deleted.
#include "client/account/AlarmMessage.h"
#include "client/shell/CAlarmHost.h"

#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QTableWidget;

namespace vm {

class CTamsinExpertDlg;

class CAlarmHistoryDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCloseButton = 1350;
    static constexpr int kCmdDelete = 8212;     // "删除"
    static constexpr int kCmdClearList = 8213;  // "清空列表"
    static constexpr const char* kAlarmFile = "KestrelAlarm.dba";
    static constexpr int kPopupHeight = 248;    // the main window shows it 250..2 pixels above its bottom

    CAlarmHistoryDlg(std::unique_ptr<CAlarmHost> host, QWidget* parent);
    ~CAlarmHistoryDlg() override;

    // Creates the pop-up over the main window (hidden) and hands it to the main window.
    static CAlarmHistoryDlg* Install(CTamsinExpertDlg& main);

    // The worker's alarm event: with the pop-up setting on, list the alarm, show the pop-up and
    // open the alarm's device when it is an account device (identifier equal byte for byte) that
    // the tree would open (not a group, not in view, online or local). With the setting off the
    // alarm is dropped.
    void OnAlarmNotice(std::unique_ptr<AlarmMessage> alarm);
    // Inserts a row at the top for `alarm` and keeps the record.
    void AddAlarm(std::unique_ptr<AlarmMessage> alarm);

    int RowCount() const;
    const AlarmMessage* AlarmAt(int row) const;
    // Column texts of a row as shown.
    QString Text(int row, int column) const;

    // The right-click menu of a row: "删除" (8212) and "清空列表" (8213).
    QMenu* CreateRowMenu(int row, QWidget* parent);
    void RunCommand(int command, int row);
    // Double-click: the alarm's device, looked up ignoring case in the local list and then the
    // account list, goes to the record manager; an unknown device opens nothing.
    void OpenRow(int row);

    QTableWidget* List() const { return list_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowRowMenu(const QPoint& position);
    void LayOut();

    std::unique_ptr<CAlarmHost> host_;
    std::vector<std::unique_ptr<AlarmMessage>> records_;
    QLabel* caption_ = nullptr;
    QWidget* closeButton_ = nullptr;
    QTableWidget* list_ = nullptr;
};

}  // namespace vm
