/*
 * Builds the alarm pop-up widget (caption, close button, four-column table) and fills it from
 * alarm records handed in through OnAlarmNotice or AddAlarm. Each row's first cell carries the raw
 * address of its AlarmMessage, and the owning unique_ptr moves into records_, which nothing here
 * shrinks, so that address stays valid for the dialog's lifetime. The CAlarmHost interface
 * supplies the worker's device lists, the show and hide actions and device opening, so apart from
 * Install the dialog reaches the main window only through it. The right-click menu and the
 * double-click read a row's record back through AlarmAt.
 */
#include "client/shell/CAlarmHistoryDlg.h"

#include "client/account/CKestrelWorker.h"
#include "client/platform/CCodePage.h"
#include "client/platform/CProgramFolder.h"
#include "client/shell/CAlarmMainWindowHost.h"
#include "client/shell/CSkinImage.h"
#include "client/shell/CTamsinExpertDlg.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStringDecoder>
#include <QTableWidget>

#include <cstring>
#include <filesystem>
#include <strings.h>

namespace vm {

namespace {

// Item data role on column 0 that holds the AlarmMessage address as a quintptr.
constexpr int kAlarmRole = Qt::UserRole;
const QColor kBackground(0, 102, 153);

// The close button "X": "FCancel01.png", "FCancel02.png" while pressed; a plain "X" without them.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent)
        : QAbstractButton(parent),
          normal_(CSkinImage::Load(QStringLiteral("FCancel01.png"))),
          pressed_(CSkinImage::Load(QStringLiteral("FCancel02.png"))) {
        setFixedSize(42, 20);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The pressed image is used only while the button is down and it loaded; otherwise the
        // normal image, and if that failed to load too, a painted box with an X.
        const QImage& face = isDown() && !pressed_.isNull() ? pressed_ : normal_;
        if (!face.isNull()) {
            painter.drawImage(rect(), face);
            return;
        }
        painter.fillRect(rect(), isDown() ? QColor(200, 40, 40) : QColor(0, 80, 120));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("X"));
    }

private:
    QImage normal_;
    QImage pressed_;
};

std::string FieldText(const char* field, std::size_t size) { return CCodePage::FromField(field, size); }

QString FromAnsi(const std::string& text) { return QString::fromStdString(CCodePage::AnsiToUtf8(text)); }

// UTF-8 when the bytes are valid UTF-8 (the service sends UTF-8), else the ANSI code page.
QString FromUtf8OrAnsi(const std::string& text) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    // Any invalid UTF-8 sequence sends the whole text through the ANSI conversion, so a field is
    // never partly decoded each way.
    return decoder.hasError() ? FromAnsi(text) : decoded;
}

// Returns the first non-group record whose identifier matches, using strcasecmp when ignoreCase
// and exact bytes otherwise; an empty id matches nothing, so records with empty identifiers are
// never found.
DeviceInfo* FindDevice(DeviceList& list, const std::string& id, bool ignoreCase) {
    if (id.empty()) return nullptr;
    for (const auto& record : list) {
        if (record->isGroup) continue;
        const std::string candidate = FieldText(record->deviceId, sizeof(record->deviceId));
        const bool same = ignoreCase ? ::strcasecmp(candidate.c_str(), id.c_str()) == 0 : candidate == id;
        if (same) return record.get();
    }
    return nullptr;
}

}  // namespace

CAlarmHistoryDlg::CAlarmHistoryDlg(std::unique_ptr<CAlarmHost> host, QWidget* parent)
    : QWidget(parent), host_(std::move(host)) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);

    caption_ = new QLabel(QStringLiteral("报警历史"), this);
    caption_->setStyleSheet(QStringLiteral("color: white;"));
    caption_->move(20, 4);

    auto* close = new CloseButton(this);
    // The object name is "ctl" followed by kCloseButton, e.g. "ctl1350".
    close->setObjectName(QStringLiteral("ctl%1").arg(kCloseButton));
    connect(close, &QAbstractButton::clicked, this, [this] { host_->HidePopup(); });
    closeButton_ = close;

    list_ = new QTableWidget(0, 4, this);
    list_->setHorizontalHeaderLabels({QStringLiteral("设备ID"), QStringLiteral("标题"),
                                      QStringLiteral("内容"), QStringLiteral("接收时间")});
    list_->verticalHeader()->hide();
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->setWordWrap(false);
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setColumnWidth(0, 130);
    list_->setColumnWidth(1, 100);
    // Column 2 gets no width here; LayOut gives it what is left after 390 pixels, the other three
    // columns' 370 plus 20.
    list_->setColumnWidth(3, 140);
    connect(list_, &QWidget::customContextMenuRequested, this, &CAlarmHistoryDlg::ShowRowMenu);
    connect(list_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OpenRow(row); });
    // Stays hidden until the host's ShowPopup reveals it.
    hide();
}

CAlarmHistoryDlg::~CAlarmHistoryDlg() = default;

CAlarmHistoryDlg* CAlarmHistoryDlg::Install(CTamsinExpertDlg& main) {
    // The pop-up is parented to the main window, so Qt deletes it with that window; the host keeps
    // a reference back to the same window.
    auto* popup = new CAlarmHistoryDlg(std::make_unique<CAlarmMainWindowHost>(main), &main);
    main.SetAlarmPopup(popup);
    return popup;
}

void CAlarmHistoryDlg::OnAlarmNotice(std::unique_ptr<AlarmMessage> alarm) {
    // A null alarm, or the pop-up setting off, drops the alarm; the unique_ptr frees it on return.
    if (!alarm || !host_->PopupEnabled()) return;
    // The identifier is copied before the move, since alarm is empty afterwards.
    const std::string id = FieldText(alarm->deviceId, sizeof(alarm->deviceId));
    AddAlarm(std::move(alarm));
    host_->ShowPopup();
    CKestrelWorker* worker = host_->Worker();
    if (!worker) return;
    // Only the account list is searched here, matching exactly; OpenRow also looks in the local
    // list and ignores case.
    DeviceInfo* device = FindDevice(worker->accountList(), id, false);
    if (device && !device->inView && (device->status == kStatusOnline || device->isLocal))
        host_->OpenDevice(*device);
}

void CAlarmHistoryDlg::AddAlarm(std::unique_ptr<AlarmMessage> alarm) {
    if (!alarm) return;
    const AlarmMessage& record = *alarm;
    const QString texts[4] = {
        FromAnsi(FieldText(record.deviceId, sizeof(record.deviceId))),
        FromUtf8OrAnsi(FieldText(record.title, sizeof(record.title))),
        FromUtf8OrAnsi(FieldText(record.message, sizeof(record.message))),
        QString::fromLatin1(FieldText(record.received, sizeof(record.received))),
    };
    // Inserting at row 0 keeps the newest alarm at the top.
    list_->insertRow(0);
    for (int column = 0; column < 4; ++column) {
        auto* item = new QTableWidgetItem(texts[column]);
        // Only column 0 carries the record pointer; AlarmAt reads it back from there.
        if (column == 0) item->setData(kAlarmRole, QVariant::fromValue(reinterpret_cast<quintptr>(alarm.get())));
        list_->setItem(0, column, item);
    }
    records_.push_back(std::move(alarm));
}

int CAlarmHistoryDlg::RowCount() const { return list_->rowCount(); }

const AlarmMessage* CAlarmHistoryDlg::AlarmAt(int row) const {
    const QTableWidgetItem* item = list_->item(row, 0);
    // A row outside the table has no item and gives null.
    return item ? reinterpret_cast<const AlarmMessage*>(item->data(kAlarmRole).value<quintptr>()) : nullptr;
}

QString CAlarmHistoryDlg::Text(int row, int column) const {
    const QTableWidgetItem* item = list_->item(row, column);
    return item ? item->text() : QString();
}

QMenu* CAlarmHistoryDlg::CreateRowMenu(int row, QWidget* parent) {
    auto* menu = new QMenu(parent);
    const std::pair<int, QString> entries[] = {{kCmdDelete, QStringLiteral("删除")},
                                               {kCmdClearList, QStringLiteral("清空列表")}};
    for (const auto& [command, text] : entries) {
        QAction* action = menu->addAction(text);
        action->setData(command);
        // The row index is captured when the menu is built; RunCommand checks it against the
        // current row count before deleting.
        connect(action, &QAction::triggered, this, [this, command = command, row] { RunCommand(command, row); });
    }
    return menu;
}

void CAlarmHistoryDlg::ShowRowMenu(const QPoint& position) {
    // A click below the last row gives -1 and shows no menu.
    const int row = list_->rowAt(position.y());
    if (row < 0) return;
    list_->selectRow(row);
    QMenu* menu = CreateRowMenu(row, this);
    // The menu deletes itself when it closes, so each right-click frees its own menu.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(list_->viewport()->mapToGlobal(position));
}

void CAlarmHistoryDlg::RunCommand(int command, int row) {
    switch (command) {
    case kCmdDelete:
        // Removes only the table row; the AlarmMessage stays in records_.
        if (row >= 0 && row < list_->rowCount()) list_->removeRow(row);
        break;
    case kCmdClearList: {
        // Clears every row and deletes the alarm file in the program folder; the records stay in
        // records_.
        list_->setRowCount(0);
        std::error_code ignored;  // no file, or one that cannot be removed: nothing to tell
        std::filesystem::remove(CProgramFolder::File(kAlarmFile), ignored);
        break;
    }
    default:
        break;
    }
}

void CAlarmHistoryDlg::OpenRow(int row) {
    const AlarmMessage* alarm = AlarmAt(row);
    CKestrelWorker* worker = host_->Worker();
    if (!alarm || !worker) return;
    const std::string id = FieldText(alarm->deviceId, sizeof(alarm->deviceId));
    // The local list is searched first, so a local device wins over an account device with the
    // same identifier.
    DeviceInfo* device = FindDevice(worker->localList(), id, true);
    if (!device) device = FindDevice(worker->accountList(), id, true);
    if (device) host_->OpenRecordManager(*device);
}

void CAlarmHistoryDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void CAlarmHistoryDlg::LayOut() {
    const int w = width();
    const int h = height();
    closeButton_->move(w - closeButton_->width(), 0);
    // Margins are 20 pixels left and right, 25 at the top below the caption and close button, and
    // 20 at the bottom; the sizes are clamped to 0 when the widget is smaller.
    list_->setGeometry(20, 25, std::max(0, w - 40), std::max(0, h - 45));
    // Example: an 800-pixel-wide pop-up gives a 760-pixel list and 370 pixels for the content
    // column.
    list_->setColumnWidth(2, std::max(0, list_->width() - 390));
}

}  // namespace vm
