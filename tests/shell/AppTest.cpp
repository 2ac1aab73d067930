// The application's pieces: the cloud-storage library binding and the update notifications, alone
// and against a main window.
#include "client/platform/CNamedMutex.h"
#include "client/shell/CLumoLibrary.h"
#include "client/shell/CPrompt.h"
#include "client/shell/CTamsinExpertApp.h"
#include "client/shell/CTamsinExpertDlg.h"
#include "client/shell/CUpdateNotifier.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <dlfcn.h>

namespace vm {
namespace {

// Looks up the fake library's exported FakeLumo_Log function by name with dlsym and calls it. It
// returns "no log" when the symbol is not there.
std::string FakeLog(void* library) {
    using LogFn = const char* (*)();
    const auto log = reinterpret_cast<LogFn>(::dlsym(library, "FakeLumo_Log"));
    return log ? log() : "no log";
}

// Bind resolves all fourteen entry points. Init reaches the library only once. Destroying the
// wrapper calls fini. The fake's log therefore holds exactly one Init carrying the given path, the
// Create call and Fini; the refused second Init never reaches the library.
TEST(LumoLibrary, BindsAllFourteenInitialisesAndCleansUp) {
    // Our own handle keeps the library loaded, so its log can be read after Release.
    void* own = ::dlopen(FAKE_LUMO_FULL, RTLD_NOW);
    ASSERT_NE(own, nullptr) << ::dlerror();
    {
        CLumoLibrary lumo;
        ASSERT_TRUE(lumo.Bind(FAKE_LUMO_FULL));
        EXPECT_TRUE(lumo.IsBound());
        // Calls exposes the table of bound function pointers, and each one is checked to be set.
        const CLumoLibrary::Functions& f = lumo.Calls();
        for (const void* fn : {(void*)f.init, (void*)f.fini, (void*)f.create, (void*)f.destroy, (void*)f.connect,
                               (void*)f.isConnect, (void*)f.disconnect, (void*)f.queryCountEvent,
                               (void*)f.queryDataEvent, (void*)f.queryCountVideo, (void*)f.queryDataVideo,
                               (void*)f.downloadInfoVideo, (void*)f.downloadDataVideo, (void*)f.releaseData})
            EXPECT_NE(fn, nullptr);
        EXPECT_TRUE(lumo.Init("/home/u/vistamon/"));
        EXPECT_FALSE(lumo.Init("/again/")) << "initialised once";
        CLumoLibrary::Handle client = nullptr;
        // The bound create is called directly. It returns 0 and fills in a non-null client handle.
        EXPECT_EQ(f.create(&client), 0);
        EXPECT_NE(client, nullptr);
    }  // the destructor cleans up and releases
    EXPECT_EQ(FakeLog(own), "Init(/home/u/vistamon/,0);Create;Fini;");
    ::dlclose(own);
}

// Bind fails both for a file that does not exist and for a library that lacks some of the
// functions. After a failed bind nothing is left half-bound: init is null, Init returns false and
// Release does nothing.
TEST(LumoLibrary, MissingLibraryOrFunctionLeavesItUnbound) {
    CLumoLibrary lumo;
    EXPECT_FALSE(lumo.Bind("/nonexistent/libRK_LumoClient.so"));
    EXPECT_FALSE(lumo.Bind(FAKE_LUMO_PARTIAL));
    EXPECT_FALSE(lumo.IsBound());
    EXPECT_EQ(lumo.Calls().init, nullptr);
    EXPECT_FALSE(lumo.Init("/x/"));
    lumo.Release();  // harmless when unbound
}

// Question and note boxes replaced by recorders.
struct UpdateNotifierTest : ::testing::Test {
    // accepted counts calls of the acceptance callback passed to the notifier's constructor.
    int accepted = 0;
    // answer is what the recorded question returns: false means decline and true means accept.
    bool answer = false;
    // Each question is stored as "caption|text" so one string comparison checks both parts.
    QStringList asked;
    QStringList notes;
    CUpdateNotifier notifier{[this] { ++accepted; }};

    // Replaces the question and note boxes with recorders, so no window opens and each test can
    // choose the answer.
    void SetUp() override {
        notifier.SetQuestion([this](const QString& caption, const QString& text) {
            asked << caption + "|" + text;
            return answer;
        });
        notifier.SetNote([this](const QString& text) { notes << text; });
    }
};

// Declining asks one question ("automatic update notice": the new version has been downloaded,
// install now?). It does not run the acceptance callback, and it leaves the named decline mutex
// existing. The first check shows the mutex did not exist before.
TEST_F(UpdateNotifierTest, DeclineHoldsTheMutexUntilTheClientEnds) {
    EXPECT_FALSE(CNamedMutex::Exists(CUpdateNotifier::kDeclineMutex));
    notifier.Handle(CUpdateNotifier::kDownloaded);
    EXPECT_EQ(asked, QStringList{QStringLiteral("自动更新提示|新版本程序已经下载完毕，您需要立即安装吗？")});
    EXPECT_EQ(accepted, 0);
    EXPECT_TRUE(notifier.Declined());
    EXPECT_TRUE(CNamedMutex::Exists(CUpdateNotifier::kDeclineMutex));
    notifier.Handle(CUpdateNotifier::kDownloaded);  // declining again keeps the one mutex
    EXPECT_TRUE(CNamedMutex::Exists(CUpdateNotifier::kDeclineMutex));
}

// Accepting runs the callback once and leaves Declined false. kNoNewVersion shows a single note
// ("no new version found"). The unknown code 0x1000 adds neither a question nor a note, so both
// counts stay at 1.
TEST_F(UpdateNotifierTest, AcceptRunsTheAcceptanceAndOtherCodes) {
    answer = true;
    notifier.Handle(CUpdateNotifier::kDownloaded);
    EXPECT_EQ(accepted, 1);
    EXPECT_FALSE(notifier.Declined());

    notifier.Handle(CUpdateNotifier::kNoNewVersion);
    EXPECT_EQ(notes, QStringList{QStringLiteral("没有发现新版本程序！")});
    notifier.Handle(0x1000);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(notes.size(), 1);
}

// A private session bus for the duration of a test; no bus program: the test is skipped.
class PrivateBus {
public:
    // Starts a session bus daemon found on the PATH. --print-address=1 makes it write its address
    // on stdout. If the program is missing, fails to start within 5 s or prints no line within 5
    // s, the address stays empty, and the test uses that to skip.
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        if (!process_.waitForStarted(5000)) return;
        QElapsedTimer clock;
        clock.start();
        while (!process_.canReadLine() && clock.elapsed() < 5000) process_.waitForReadyRead(100);
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    // Qt keeps named connections process-wide, so both names are dropped before the daemon goes
    // away. If terminate does not end the daemon within 3 s, it is killed and waited for again.
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("vm-test"));
        QDBusConnection::disconnectFromBus(QStringLiteral("vm-sender"));
        process_.terminate();
        if (!process_.waitForFinished(3000)) process_.kill();
        process_.waitForFinished(3000);
    }
    const QString& Address() const { return address_; }

private:
    QProcess process_;
    QString address_;
};

// Listen refuses a connection that is not connected. Two signals are then sent on the notifier's
// path, interface and member. Only the one carrying kMessageName should produce a note.
TEST_F(UpdateNotifierTest, SignalOnTheBusReachesTheNotifier) {
    EXPECT_FALSE(notifier.Listen(QDBusConnection(QStringLiteral("not-connected"))));
    PrivateBus bus;
    if (bus.Address().isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    const QDBusConnection listener = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("vm-test"));
    ASSERT_TRUE(notifier.Listen(listener));

    QDBusConnection sender = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("vm-sender"));
    // The signal carries the message name, the code as a uint and a zero qlonglong, in that order.
    auto broadcast = [&sender](const QString& name, uint wParam) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(CUpdateNotifier::kPath),
                                                         QString::fromLatin1(CUpdateNotifier::kInterface),
                                                         QString::fromLatin1(CUpdateNotifier::kMember));
        signal << name << wParam << qlonglong(0);
        return sender.send(signal);
    };
    // The foreign message name goes out first. If the notifier did not filter by name, there would
    // be two notes.
    ASSERT_TRUE(broadcast(QStringLiteral("SomeOtherMessage"), CUpdateNotifier::kNoNewVersion));
    ASSERT_TRUE(broadcast(QString::fromLatin1(CUpdateNotifier::kMessageName), CUpdateNotifier::kNoNewVersion));
    // Events are pumped for up to 5 s until the first note arrives. A further 200 ms gives any
    // wrongly accepted signal time to show up as a second note.
    QElapsedTimer clock;
    clock.start();
    while (notes.isEmpty() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(notes, QStringList{QStringLiteral("没有发现新版本程序！")}) << "only our message name counts";
}

// Accepting an update through CTamsinExpertApp::AcceptUpdate must close the main window without
// going through its exit question. Any kQuestion prompt is counted and answered false.
TEST(UpdateAcceptance, MainWindowClosesWithoutTheExitQuestion) {
    int questions = 0;
    // The previous answerer is kept and restored once the window is gone.
    const CPrompt::Answerer previous = CPrompt::SetAnswerer([&questions](CPrompt::Kind kind, const QString&) {
        if (kind == CPrompt::kQuestion) ++questions;
        return false;
    });
    // The disk guard and maximising are turned off so the window can run inside the test.
    CTamsinExpertDlg::Options options;
    options.startDiskGuard = false;
    options.maximise = false;
    int rc = 0;
    {
        CTamsinExpertDlg window(options);
        // The acceptance callback passes the running window to AcceptUpdate.
        CUpdateNotifier notifier([&window] { CTamsinExpertApp::AcceptUpdate(window); });
        // This notifier's own question recorder says yes, so the update question never reaches
        // CPrompt.
        notifier.SetQuestion([](const QString&, const QString&) { return true; });
        // The zero-delay timer fires once Exec's event loop runs. Using the window as the context
        // object drops the timer if the window is destroyed first.
        QTimer::singleShot(0, &window, [&notifier] { notifier.Handle(CUpdateNotifier::kDownloaded); });
        // If nothing else closes the window, this timer ends it with -1 after 10 s, which the
        // check below treats as failure.
        QTimer::singleShot(10000, &window, [&window] { window.EndDialog(-1); });  // safety bound
        rc = window.Exec();
        // UpdateAccepted is read before the window is destroyed at the end of the block.
        EXPECT_TRUE(window.UpdateAccepted());
    }
    CPrompt::SetAnswerer(previous);
    EXPECT_NE(rc, -1) << "the window did not close";
    EXPECT_EQ(questions, 0) << "the exit question was asked";
}

}  // namespace
}  // namespace vm
