// tamview: the camera client.
//   tamview [--screenshot FILE]   FILE: grab the window to an image after it has shown, then quit.
#include "client/account/CAppSettings.h"
#include "client/account/CKestrelWorker.h"
#include "client/shell/CStartWindow.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

QString ScreenshotArgument(const QStringList& args) {
    const auto at = args.indexOf(QStringLiteral("--screenshot"));
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    auto& settings = vm::CAppSettings::Instance();
    settings.Load();
    settings.LoadShowAlarm();

    int rc = 0;
    {
        vm::CKestrelWorker worker;
        vm::CStartWindow window(worker);
        window.show();
        const QString shot = ScreenshotArgument(app.arguments());
        if (!shot.isEmpty()) {
            QTimer::singleShot(1500, &window, [&window, shot] {
                const bool saved = window.grab().save(shot);
                std::printf("%s %s\n", saved ? "screenshot:" : "could not write screenshot", qPrintable(shot));
                std::fflush(stdout);
                QApplication::exit(saved ? 0 : 1);
            });
        }
        rc = app.exec();
    }
    settings.Save();
    settings.SaveShowAlarm();
    return rc;
}
