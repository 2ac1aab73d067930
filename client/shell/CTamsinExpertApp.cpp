/*
 * Runs the client from start to finish. Run binds and initialises the cloud library, loads the
 * settings and remembered logins, builds the main window with its panels and runs it, then saves
 * the settings on the way out; the destructor releases the library. The other static methods are
 * pieces that Run, the settings dialog and the update notifier share.
 */
#include "client/shell/CTamsinExpertApp.h"

#include "client/account/CAppSettings.h"
#include "client/account/CKestrelWorker.h"
#include "client/account/CRememberedUsers.h"
#include "client/media/CRenderTarget.h"
#include "client/platform/CCodePage.h"
#include "client/platform/CProgramFolder.h"
#include "client/platform/CWindowRegistry.h"
#include "client/shell/CAlarmHistoryDlg.h"
#include "client/shell/CAutostartEntry.h"
#include "client/shell/CDlgDeviceCtrl.h"
#include "client/shell/CDlgDeviceList.h"
#include "client/shell/CDlgSystemSetting.h"
#include "client/shell/CDlgVideoCtrl.h"
#include "client/shell/CLoopDriver.h"
#include "client/shell/CLumoLibrary.h"
#include "client/shell/CTamsinExpertDlg.h"
#include "client/shell/CUpdateNotifier.h"

#include <QDebug>

namespace vm {

// Release happens here, after Run has returned, so the library stays bound for as long as the main
// window exists.
CTamsinExpertApp::~CTamsinExpertApp() { CLumoLibrary::Instance().Release(); }

void CTamsinExpertApp::SaveSettings() {
    CAppSettings& settings = CAppSettings::Instance();
    // The three writes do not depend on each other: a failure is only logged, and the later steps
    // still run.
    if (!settings.Save()) qDebug("the settings record could not be written");
    if (!CAutostartEntry::Apply(settings.Record().startWithSystem != 0))
        qDebug("the autostart entry %s could not be changed", CAutostartEntry::File().c_str());
    if (!settings.SaveShowAlarm()) qDebug("ShowAlarm could not be written");
}

UserLoginInfo* CTamsinExpertApp::LoggedInUser() {
    const CKestrelWorker* worker = CTamsinExpertDlg::Worker();
    if (!worker || !worker->loggedIn()) return nullptr;
    CRememberedUsers& users = CRememberedUsers::Instance();
    // The current remembered login is preferred; otherwise the worker's user name is looked up,
    // and Find can still yield null.
    return users.current() ? users.current() : users.Find(worker->userName());
}

void CTamsinExpertApp::AcceptUpdate(CTamsinExpertDlg& window) {
    window.SetUpdateAccepted(true);
    if (window.IsFullScreen()) window.ToggleFullScreen();  // command 2 in full screen only leaves it
    // The cancel command is posted, not sent, so the window closes only after the current handler
    // has returned.
    CWindowRegistry::PostMessage(window.Handle(), WM_COMMAND, CTamsinExpertDlg::kCmdCancel, 0);
}

CUpdateNotifier* CTamsinExpertApp::InstallInto(CTamsinExpertDlg& window) {
    CDlgDeviceList::Install(window);
    window.SetControlPanel(new CDlgDeviceCtrl(&window));
    window.SetControlStrip(new CDlgVideoCtrl(&window));
    window.SetSettingsRunner([](QWidget* parent) {
        CDlgSystemSetting dialog(LoggedInUser(), CTamsinExpertDlg::Worker(), parent);
        return dialog.exec() == QDialog::Accepted;
    });
    CLoopDriver::Install(window);
    CAlarmHistoryDlg::Install(window);
    // The lambda keeps a reference to the window. The notifier is the window's child, so it is
    // destroyed with the window and never calls through a dead reference.
    auto* notifier = new CUpdateNotifier([&window] { AcceptUpdate(window); }, &window);
    notifier->ListenOnSessionBus();
    return notifier;
}

int CTamsinExpertApp::Run(const BeforeExec& beforeExec) {
    // Sockets and OLE need no start-up here; a missing cloud-storage library only leaves cloud
    // recording search unavailable.
    CLumoLibrary& lumo = CLumoLibrary::Instance();
    if (!lumo.Bind()) qDebug("cloud-storage library %s not available", CLumoLibrary::kFileName);

    CAppSettings& settings = CAppSettings::Instance();
    settings.Load();
    // The settings dialog saves the remembered logins, so they are read before anything can.
    CRememberedUsers::Instance().LoadUsers();

    std::string programFolder = CProgramFolder::Data().string();
    // Ensures a trailing slash: "/opt/app" becomes "/opt/app/", and an empty path becomes "/".
    if (programFolder.empty() || programFolder.back() != '/') programFolder += '/';
    // Init is tried only on a bound library, with the path converted to the 8-bit ANSI text the
    // library takes.
    if (lumo.IsBound()) lumo.Init(CCodePage::Utf8ToAnsi(programFolder));

    settings.LoadShowAlarm();
    CRenderTarget::SetAlarmFlashing(settings.Record().alarmFlashing != 0);

    int rc = 0;
    {
        // The window lives only in this block. Settings are saved after Exec returns while the
        // window still exists, and the window is destroyed before Run returns.
        CTamsinExpertDlg window;
        InstallInto(window);
        if (beforeExec) beforeExec(window);
        // Start-up login: the login dialog once the window runs, unless somebody is logged in.
        if (CDlgDeviceList* tree = CDlgDeviceList::Instance()) tree->ScheduleStartupLogin();
        rc = window.Exec();
        SaveSettings();
    }
    return rc;
}

}  // namespace vm
