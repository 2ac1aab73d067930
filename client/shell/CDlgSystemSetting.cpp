/*
 * Builds the settings dialog whose controls mirror the app-wide settings record and the logged-in
 * user's remembered login. The constructor lays out the controls, naming each by its id, then Fill
 * copies the record into them. OK runs ReadBack, which writes every control back into the record
 * and the user, then saves settings and remembered users before closing. The flag check boxes come
 * from one table of member pointers, so Fill and ReadBack loop over the same entries and stay in
 * step. Hidden controls such as the country and area codes are still filled and read back, so
 * their stored values survive a save.
 */
#include "client/shell/CDlgSystemSetting.h"

#include "client/account/CAppSettings.h"
#include "client/account/CKestrelWorker.h"
#include "client/account/CRememberedUsers.h"
#include "client/account/UserLoginInfo.h"
#include "client/platform/CCodePage.h"
#include "client/shell/CDlgLoopPlaySetting.h"
#include "client/shell/CTamsinExpertApp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdint>

namespace vm {

namespace {

constexpr int kMinSegment = 1;      // a segment of no minutes would start a new file on every frame
// One day in minutes (1440) is the spin box's upper limit, so ReadBack never stores a segment
// outside 1..1440.
constexpr int kMaxSegment = 24 * 60;

// The check boxes that mirror a flag of the record.
struct FlagBox {
    int id;
    const char* text;
    // Pointer to the record's int32 flag that this box shows; Fill and ReadBack both dereference
    // it through the record.
    std::int32_t SettingsRecord::*field;
    // A box with false is created and round-tripped like the others but stays hidden, so its
    // stored value is kept unchanged unless set elsewhere.
    bool visible;
};
constexpr FlagBox kFlags[] = {
    {CDlgSystemSetting::kStartWithSystem, "开机自动启动", &SettingsRecord::startWithSystem, true},
    {CDlgSystemSetting::kAutoLogin, "开机后自动登陆", &SettingsRecord::autoLogin, true},
    {CDlgSystemSetting::kAutoConnect, "登陆后自动连接设备", &SettingsRecord::autoConnect, true},
    {CDlgSystemSetting::kCheckNewVersions, "自动检查新版本", &SettingsRecord::checkNewVersions, true},
    {CDlgSystemSetting::kLocalMainStream, "本地大码流", &SettingsRecord::localMainStream, true},
    {CDlgSystemSetting::kRemoteMainStream, "远程大码流优先", &SettingsRecord::remoteMainStream, false},
    {CDlgSystemSetting::kIFrameOnly, "本地设备只播 I 帧", &SettingsRecord::localIFrameOnly, true},
    {CDlgSystemSetting::kAlarmFlashing, "报警闪烁", &SettingsRecord::alarmFlashing, true},
};

// Reads a fixed-size ANSI char field of the record and converts it through UTF-8 into a QString
// for display.
QString FromAnsiField(const char* field, std::size_t size) {
    return QString::fromStdString(CCodePage::AnsiToUtf8(CCodePage::FromField(field, size)));
}

// Converts the text back to ANSI and copies it into the fixed-size field, bounded by `size`.
void ToAnsiField(char* field, std::size_t size, const QString& text) {
    CCodePage::CopyToField(field, size, CCodePage::Utf8ToAnsi(text.toStdString()), false);
}

// Sets the objectName that Control<T>(id) later searches for, and returns the widget so it can be
// created, named and placed in one expression.
template <class W>
W* Named(W* widget, int id) {
    widget->setObjectName(CDlgSystemSetting::ControlName(id));
    return widget;
}

}  // namespace

CDlgSystemSetting::CDlgSystemSetting(UserLoginInfo* loggedInUser, CKestrelWorker* worker, QWidget* parent)
    : QDialog(parent), user_(loggedInUser), worker_(worker) {
    setWindowTitle(QStringLiteral("Vistamon - 设置"));
    // BuildControls must run first: Fill finds controls through findChild by name, which yields
    // null for a control not yet created.
    BuildControls();
    Fill();
}

QString CDlgSystemSetting::VersionText() {
    // __DATE__ and __TIME__ are fixed when this source file is compiled, so the text changes only
    // when this file is rebuilt.
    return QString::asprintf("Vistamon5.1 (Build %s %s)", __DATE__, __TIME__);
}

void CDlgSystemSetting::BuildControls() {
    auto* grid = new QGridLayout;
    int row = 0;

    grid->addWidget(new QLabel(QStringLiteral("录像文件保存路径:"), this), row, 0);
    folder_ = Named(new QLineEdit(this), kRecordFolder);
    folder_->setMaxLength(kMaxFolderChars);
    folder_->setMinimumWidth(280);
    auto* browse = Named(new QPushButton(QStringLiteral("..."), this), kBrowse);
    browse->setFixedWidth(32);
    connect(browse, &QPushButton::clicked, this, &CDlgSystemSetting::Browse);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_);
    folderRow->addWidget(browse);
    grid->addLayout(folderRow, row++, 1);

    grid->addWidget(new QLabel(QStringLiteral("录像分段时长:"), this), row, 0);
    segment_ = Named(new QSpinBox(this), kSegmentMinutes);
    segment_->setRange(kMinSegment, kMaxSegment);
    auto* segmentRow = new QHBoxLayout;
    segmentRow->addWidget(segment_);
    segmentRow->addWidget(new QLabel(QStringLiteral("分钟"), this));
    segmentRow->addStretch();
    grid->addLayout(segmentRow, row++, 1);

    // Present in the layout but not shown: country and area code, interface language, homepage.
    auto hiddenRow = [this, grid, &row](const QString& label, QWidget* field) {
        auto* text = new QLabel(label, this);
        grid->addWidget(text, row, 0);
        grid->addWidget(field, row++, 1);
        text->hide();
        field->hide();
        return text;
    };
    auto* country = Named(new QLineEdit(this), kCountryCode);
    country->setMaxLength(kMaxCodeChars - 1);
    hiddenRow(QStringLiteral("国家代码:"), country);
    auto* area = Named(new QLineEdit(this), kAreaCode);
    area->setMaxLength(kMaxCodeChars - 1);
    hiddenRow(QStringLiteral("城市区号:"), area);
    auto* language = Named(new QComboBox(this), kLanguageList);
    language->addItem(QStringLiteral("简体中文"));
    Named(hiddenRow(QStringLiteral("界面语言:"), language), kLanguageLabel);
    auto* homepage = Named(new QLabel(QStringLiteral("产品主页"), this), kHomepage);
    // Spans both columns; hidden like the rows above, so the layout gives it no space.
    grid->addWidget(homepage, row++, 0, 1, 2);
    homepage->hide();

    for (const FlagBox& flag : kFlags) {
        auto* box = Named(new QCheckBox(QString::fromUtf8(flag.text), this), flag.id);
        grid->addWidget(box, row++, 0, 1, 2);
        // Visibility is set after adding the box to the grid, so a hidden flag keeps its grid row
        // but takes no space.
        box->setVisible(flag.visible);
    }
    grid->addWidget(Named(new QCheckBox(QStringLiteral("播放多画面时自动翻页"), this), kAutoPage), row++, 0, 1, 2);
    grid->addWidget(Named(new QCheckBox(QStringLiteral("报警弹窗(启用/禁用)"), this), kShowAlarm), row++, 0, 1, 2);

    auto* autoConnectList = Named(new QPushButton(QStringLiteral("自动连接设备列表.."), this), kAutoConnectList);
    // Disabled without a worker because the auto-connect list needs its device lists;
    // OpenAutoConnectList checks again.
    autoConnectList->setEnabled(worker_ != nullptr);
    connect(autoConnectList, &QPushButton::clicked, this, &CDlgSystemSetting::OpenAutoConnectList);
    grid->addWidget(autoConnectList, row++, 0, 1, 2, Qt::AlignLeft);

    grid->addWidget(Named(new QLabel(VersionText(), this), kVersion), row++, 0, 1, 2);

    auto* ok = Named(new QPushButton(QStringLiteral("确定(&O)"), this), kOk);
    ok->setDefault(true);
    auto* cancel = Named(new QPushButton(QStringLiteral("返回(&C)"), this), kCancel);
    connect(ok, &QPushButton::clicked, this, &CDlgSystemSetting::accept);
    connect(cancel, &QPushButton::clicked, this, &CDlgSystemSetting::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

void CDlgSystemSetting::Fill() {
    const CAppSettings& settings = CAppSettings::Instance();
    const SettingsRecord& record = settings.Record();
    folder_->setText(FromAnsiField(record.recordFolder, sizeof record.recordFolder));
    segment_->setValue(record.segmentMinutes);
    Control<QLineEdit>(kCountryCode)->setText(FromAnsiField(record.countryCode, sizeof record.countryCode));
    Control<QLineEdit>(kAreaCode)->setText(FromAnsiField(record.areaCode, sizeof record.areaCode));
    // Any nonzero flag checks its box.
    for (const FlagBox& flag : kFlags) Control<QCheckBox>(flag.id)->setChecked(record.*flag.field != 0);

    auto* autoLogin = Control<QCheckBox>(kAutoLogin);
    const QString autoLoginText = QStringLiteral("启动后自动登录 ");
    if (user_) {
        const QString name = FromAnsiField(user_->userName, sizeof user_->userName);
        autoLogin->setText(QStringLiteral("%1 到 (%2)").arg(autoLoginText, name));
        // Runs after the flag loop above, so the user's own auto-login flag overrides the record's
        // value for this box. With a user named "abc" the text reads "启动后自动登录  到 (abc)", with two
        // spaces because the base text ends in one.
        autoLogin->setChecked(user_->autoLogin != 0);
    } else {
        autoLogin->setText(autoLoginText);
    }
    // The alarm pop-up switch is a separate setting and not part of the record.
    Control<QCheckBox>(kShowAlarm)->setChecked(settings.ShowAlarm());
}

void CDlgSystemSetting::ReadBack() {
    CAppSettings& settings = CAppSettings::Instance();
    SettingsRecord& record = settings.Record();
    ToAnsiField(record.recordFolder, sizeof record.recordFolder, folder_->text());
    ToAnsiField(record.countryCode, sizeof record.countryCode, Control<QLineEdit>(kCountryCode)->text());
    ToAnsiField(record.areaCode, sizeof record.areaCode, Control<QLineEdit>(kAreaCode)->text());
    record.segmentMinutes = segment_->value();
    // Boxes are stored as exactly 1 or 0.
    for (const FlagBox& flag : kFlags) record.*flag.field = Control<QCheckBox>(flag.id)->isChecked() ? 1 : 0;
    if (user_) {
        // Copied after the flag loop so the user's flags equal the boxes just read back.
        user_->autoLogin = record.autoLogin;
        user_->autoConnect = record.autoConnect;
    }
    settings.SetShowAlarm(Control<QCheckBox>(kShowAlarm)->isChecked());
}

void CDlgSystemSetting::accept() {
    // The record is updated before it is saved, and the dialog closes only after both saves have
    // run.
    ReadBack();
    CTamsinExpertApp::SaveSettings();
    CRememberedUsers::Instance().SaveUsers();
    QDialog::accept();
}

void CDlgSystemSetting::Browse() {
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), folder_->text());
    // An empty result means the folder chooser was cancelled, so the current path is kept.
    if (!folder.isEmpty()) folder_->setText(folder);
}

// The loop-play dialog in auto-connect mode writes the user's chosen devices and saves the
// remembered logins itself; the record is saved as it stands.
void CDlgSystemSetting::OpenAutoConnectList() {
    if (!worker_) return;
    // Passes no checked devices, since auto-connect mode checks the user's chosen devices itself.
    CDlgLoopPlaySetting dialog(CDlgLoopPlaySetting::Mode::kAutoConnect, worker_->accountList(),
                               worker_->localList(), user_, {}, this);
    // Saves the record as it stands now; edits still pending in this dialog's controls are not
    // read back here and are written only at OK.
    if (dialog.exec() == QDialog::Accepted) CTamsinExpertApp::SaveSettings();
}

}  // namespace vm
