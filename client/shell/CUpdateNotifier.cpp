/*
 * Receives update notifications as a D-Bus signal and answers them with dialogs. Listen subscribes
 * OnBroadcast to the signal. OnBroadcast keeps only our message name and passes its wParam to
 * Handle, which either asks whether to install or reports that no new version exists. A Yes runs
 * the accept callback; a No creates a named mutex kept in declineMutex_ for the rest of the
 * object's life. Ask and Tell use the injected callbacks when they are set, otherwise real message
 * boxes.
 */
#include "client/shell/CUpdateNotifier.h"

#include "client/platform/CWindowRegistry.h"
#include "client/shell/CPrompt.h"

#include <QDBusConnection>
#include <QMessageBox>

namespace vm {

CUpdateNotifier::CUpdateNotifier(std::function<void()> accept, QObject* parent)
    : QObject(parent), accept_(std::move(accept)) {
    // The main window's registered message, so the name has its number in this process too.
    CWindowRegistry::RegisterWindowMessage(kMessageName);
}

bool CUpdateNotifier::Listen(const QDBusConnection& bus) {
    if (!bus.isConnected()) return false;
    // QDBusConnection::connect is a non-const member, so the passed connection is copied to call
    // it.
    QDBusConnection connection(bus);
    // The empty service matches the signal from any sender on the bus; the result is false when
    // the subscription cannot be made.
    return connection.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                              QString::fromLatin1(kMember), this, SLOT(OnBroadcast(QString, uint, qlonglong)));
}

bool CUpdateNotifier::ListenOnSessionBus() { return Listen(QDBusConnection::sessionBus()); }

void CUpdateNotifier::OnBroadcast(const QString& name, uint wParam, qlonglong) {
    // lParam is not used.
    if (name == QLatin1String(kMessageName)) Handle(wParam);
}

void CUpdateNotifier::Handle(WPARAM wParam) {
    if (wParam == kDownloaded) {
        if (Ask(QStringLiteral("自动更新提示"), QStringLiteral("新版本程序已经下载完毕，您需要立即安装吗？"))) {
            if (accept_) accept_();
            return;
        }
        // Only the first decline creates the mutex; later declines keep it, so Declined() stays
        // true.
        if (!declineMutex_) {
            auto mutex = std::make_unique<CNamedMutex>(kDeclineMutex);
            // A second client that declined already holds it: the update program sees it either way.
            mutex->TryLock();
            declineMutex_ = std::move(mutex);
        }
    } else if (wParam == kNoNewVersion) {
        Tell(QStringLiteral("没有发现新版本程序！"));
    }
}

bool CUpdateNotifier::Ask(const QString& caption, const QString& text) const {
    if (question_) return question_(caption, text);
    return QMessageBox::question(nullptr, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
           QMessageBox::Yes;
}

void CUpdateNotifier::Tell(const QString& text) const {
    if (note_)
        note_(text);
    else
        CPrompt::Information(nullptr, text);
}

}  // namespace vm
