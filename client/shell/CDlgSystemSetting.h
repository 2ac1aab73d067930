#pragma once
// The settings dialog "Vistamon - 设置": the settings record's controls, the alarm pop-up switch,
// the auto-connect device list and the program's version. OK reads every control back, saves the
// record (with the autostart entry), the remembered logins and "ShowAlarm"; "返回(&C)" closes
// without saving. Each control's objectName is ControlName(id).
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace vm {

class CKestrelWorker;
struct UserLoginInfo;

class CDlgSystemSetting : public QDialog {
    Q_OBJECT
public:
    enum Control : int {
        kOk = 1,
        kCancel = 2,
        kAutoConnectList = 1010,  // "自动连接设备列表.."
        kBrowse = 1069,           // "..."
        kAlarmFlashing = 1082,
        kAutoLogin = 1087,
        kAutoConnect = 1089,
        kStartWithSystem = 1091,
        kCheckNewVersions = 1093,
        kIFrameOnly = 1094,
        kLocalMainStream = 1099,
        kRemoteMainStream = 1103,  // hidden
        kLanguageList = 1124,      // hidden
        kAreaCode = 1140,          // hidden
        kCountryCode = 1149,       // hidden
        kSegmentMinutes = 1153,
        kRecordFolder = 1154,
        kLanguageLabel = 1192,     // hidden
        kShowAlarm = 1351,
        kAutoPage = 1400,          // "播放多画面时自动翻页": shown, its value is not used
        kHomepage = 1401,          // product homepage link, hidden
        kVersion = 1402,
    };
    static QString ControlName(int id) { return QStringLiteral("ctl%1").arg(id); }
    static constexpr int kMaxCodeChars = 64;     // country and area code
    static constexpr int kMaxFolderChars = 255;  // fits the 512-byte field in any code page we use

    // `loggedInUser` is the remembered login of the user logged in now (none: nobody is); its
    // auto-login flag is shown and takes the auto-login and auto-connect values at OK. `worker`
    // gives the device lists of the auto-connect list (none: the list button stays disabled).
    CDlgSystemSetting(UserLoginInfo* loggedInUser, CKestrelWorker* worker, QWidget* parent = nullptr);

    // "Vistamon5.1 (Build <date> <time>)" with this program's build date and time.
    static QString VersionText();

    template <class T>
    T* Control(int id) const { return findChild<T*>(ControlName(id)); }

    void accept() override;

private:
    void BuildControls();
    void Fill();
    void ReadBack();
    void Browse();
    void OpenAutoConnectList();

    UserLoginInfo* user_;
    CKestrelWorker* worker_;
    QLineEdit* folder_ = nullptr;
    QSpinBox* segment_ = nullptr;
};

}  // namespace vm
