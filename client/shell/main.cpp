// tamview: the camera client.
//   tamview [--connect-all] [--screenshot FILE [--screenshot-delay MS]]
//   tamview --add-local-device ID ADDRESS NAME PASSWORD
//   tamview --remember-login USER PASSWORD
//
//   --connect-all        runs "connect all" once the wall is shown (after an automatic login,
//                        once the account's devices have arrived online, at most 15 s later)
//   --screenshot FILE    grabs the main window to FILE and quits: once every occupied pane shows a
//                        picture (with --connect-all), at the latest after the delay (default 1,500 ms)
//   --add-local-device   adds (or updates) a camera of the local device list and quits; ADDRESS is
//                        the camera's address list, e.g. "ssp://127.0.0.1:5552"
//   --remember-login     remembers an account user with its password, turns automatic login on
//                        and quits: the next start logs that user in by itself
#include "client/account/CAppSettings.h"
#include "client/account/CKestrelWorker.h"
#include "client/account/CRememberedUsers.h"
#include "client/platform/CCodePage.h"
#include "client/shell/CDlgVedioShow.h"
#include "client/shell/CTamsinExpertApp.h"
#include "client/shell/CTamsinExpertDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

namespace {

struct Options {
    QString screenshot;
    int screenshotDelayMs = 1500;
    bool connectAll = false;
    QStringList addLocalDevice;  // ID ADDRESS NAME PASSWORD
    QStringList rememberLogin;   // USER PASSWORD
    bool valid = true;
};

Options ParseOptions(const QStringList& args) {
    Options options;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--screenshot") && i + 1 < args.size()) {
            options.screenshot = args.at(++i);
        } else if (arg == QLatin1String("--screenshot-delay") && i + 1 < args.size()) {
            bool ok = false;
            options.screenshotDelayMs = args.at(++i).toInt(&ok);
            options.valid = options.valid && ok && options.screenshotDelayMs >= 0;
        } else if (arg == QLatin1String("--connect-all")) {
            options.connectAll = true;
        } else if (arg == QLatin1String("--add-local-device") && i + 4 < args.size()) {
            options.addLocalDevice = args.mid(i + 1, 4);
            i += 4;
        } else if (arg == QLatin1String("--remember-login") && i + 2 < args.size()) {
            options.rememberLogin = args.mid(i + 1, 2);
            i += 2;
        }
        // Anything else (e.g. " /OnSysStart" of the start-with-system entry) is ignored.
    }
    return options;
}

// Adds the camera to LocalDevInfos.dat with its full address list.
int AddLocalDevice(const QStringList& fields) {
    vm::CKestrelWorker worker;
    const std::string id = fields.at(0).toStdString();
    worker.PutLocalDevice(id, "", fields.at(2).toStdString(), fields.at(3).toStdString(), 0);
    vm::DeviceInfo* record = worker.FindEntry(vm::kLocalList, id);
    if (!record) return 1;
    vm::CCodePage::CopyToField(record->address, sizeof record->address, fields.at(1).toStdString(), false);
    if (!worker.SaveStore()) {
        std::fprintf(stderr, "could not write %s\n", worker.storeFile().c_str());
        return 1;
    }
    std::printf("local device %s: %s\n", id.c_str(), qPrintable(fields.at(1)));
    return 0;
}

// Puts the user at the front of the remembered logins with its password and automatic login on.
int RememberLogin(const QStringList& fields) {
    auto& settings = vm::CAppSettings::Instance();
    settings.Load();
    settings.Record().autoLogin = 1;
    auto& users = vm::CRememberedUsers::Instance();
    users.LoadUsers();
    const std::string user = vm::CCodePage::Utf8ToAnsi(fields.at(0).toStdString());
    users.PrepareLogin(user, vm::CCodePage::Utf8ToAnsi(fields.at(1).toStdString()), true, true);
    if (!settings.Save() || !users.SaveUsers()) {
        std::fputs("could not write the settings\n", stderr);
        return 1;
    }
    std::printf("remembered login %s\n", qPrintable(fields.at(0)));
    return 0;
}

// True once an automatic login has brought the account's devices, or when there is none to wait
// for: connect-all then finds every device it should open.
bool ReadyToConnectAll() {
    vm::CKestrelWorker* worker = vm::CTamsinExpertDlg::Worker();
    if (!worker || !vm::CAppSettings::Instance().Record().autoLogin) return true;
    if (!worker->loggedIn()) return false;
    auto lock = worker->LockLists();
    for (const auto& record : worker->accountList()) {
        if (!record->isGroup && record->status == vm::kStatusOnline) return true;
    }
    return false;
}

bool AllOccupiedPanesLive(const vm::CTamsinExpertDlg& window) {
    int occupied = 0;
    for (int i = 0; i < vm::CTamsinExpertDlg::kPaneCount; ++i) {
        const vm::CDlgVedioShow* pane = window.Pane(i);
        if (!pane->IsOccupied()) continue;
        ++occupied;
        if (!pane->HasPicture()) return false;
    }
    return occupied > 0;
}

// Grabs the window to `file` when the wall is live (or the delay is over) and ends the window.
// `connectDone` turns true when connect-all has opened its last pane.
void ScheduleScreenshot(vm::CTamsinExpertDlg& window, const Options& options, const bool& connectDone, int& rc) {
    auto* clock = new QElapsedTimer;
    clock->start();
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, &rc, &connectDone, options, clock, poll] {
        const bool live = options.connectAll && connectDone && AllOccupiedPanesLive(window);
        if (!live && clock->elapsed() < options.screenshotDelayMs) return;
        poll->stop();
        delete clock;
        const bool saved = window.grab().save(options.screenshot);
        std::printf("%s %s\n", saved ? "screenshot:" : "could not write screenshot", qPrintable(options.screenshot));
        std::fflush(stdout);
        rc = saved ? 0 : 1;
        window.EndDialog(0);
    });
    poll->start(250);
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const Options options = ParseOptions(args);
    if (!options.valid) {
        std::fputs("usage: tamview [--connect-all] [--screenshot FILE [--screenshot-delay MS]]\n"
                   "       tamview --add-local-device ID ADDRESS NAME PASSWORD\n"
                   "       tamview --remember-login USER PASSWORD\n",
                   stderr);
        return 2;
    }
    if (!options.addLocalDevice.isEmpty() || !options.rememberLogin.isEmpty()) {
        QCoreApplication app(argc, argv);  // no display needed
        return options.addLocalDevice.isEmpty() ? RememberLogin(options.rememberLogin)
                                                : AddLocalDevice(options.addLocalDevice);
    }

    QApplication app(argc, argv);
    // The application object loads and saves the settings around the main window.
    int rc = 0;
    bool connectDone = false;
    vm::CTamsinExpertApp application;
    application.Run([&options, &rc, &connectDone](vm::CTamsinExpertDlg& window) {
        if (options.connectAll) {
            auto* waited = new QElapsedTimer;
            waited->start();
            auto* poll = new QTimer(&window);
            QObject::connect(poll, &QTimer::timeout, &window, [&window, &connectDone, waited, poll] {
                if (!ReadyToConnectAll() && waited->elapsed() < 15000) return;
                poll->stop();
                delete waited;
                window.ConnectAll();
                connectDone = true;
            });
            poll->start(300);
        }
        if (!options.screenshot.isEmpty()) ScheduleScreenshot(window, options, connectDone, rc);
    });
    return rc;
}
