#include "client/media/CAudioDeviceThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <mutex>

namespace vm {

namespace {
constexpr int kStopBoundMs = 2000;

// g_mutex serialises starting, stopping and every hand-over, so the thread cannot be stopped
// while a caller waits for its work.
std::mutex g_mutex;
std::atomic<QThread*> g_thread{nullptr};
QObject* g_context = nullptr;
bool g_stopping = false;

void StopDeviceThread() {
    std::lock_guard lock(g_mutex);
    g_stopping = true;
    QThread* thread = g_thread.load();
    if (thread == nullptr) return;
    thread->quit();
    // A thread that overruns its bound is left running (never terminated); its objects leak.
    if (thread->wait(QDeadlineTimer(kStopBoundMs))) {
        delete g_context;
        delete thread;
    }
    g_context = nullptr;
    g_thread = nullptr;
}

bool StartLocked() {
    if (g_thread.load() != nullptr) return true;
    if (g_stopping || QCoreApplication::instance() == nullptr) return false;
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("audio devices"));
    g_context = new QObject;
    g_context->moveToThread(thread);
    thread->start();
    g_thread = thread;
    qAddPostRoutine(StopDeviceThread);
    return true;
}
}  // namespace

bool CAudioDeviceThread::Run(const std::function<void()>& work) {
    if (QThread::currentThread() == g_thread.load()) {
        work();
        return true;
    }
    std::lock_guard lock(g_mutex);
    if (!StartLocked()) return false;
    return QMetaObject::invokeMethod(g_context, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

}  // namespace vm
