// kestrel-server: the account service for the Vistamon client (see README.md and --help).
#include "testbed/kestrel-server/CAccountStore.h"
#include "testbed/kestrel-server/CCommandLine.h"
#include "testbed/kestrel-server/CLoginServer.h"
#include "testbed/kestrel-server/COnlineProber.h"
#include "testbed/kestrel-server/CRegisterServer.h"
#include "testbed/kestrel-server/CServerControl.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <pthread.h>

using namespace vm::kserver;

namespace {

// The demo account: user "demo" with two groups and the given devices, alternately in each.
// Running it again on the same database changes nothing that is already there.
bool SeedDemo(CAccountStore& store, const ServerOptions& options, std::string& error) {
    // Exists is accepted as well, so seeding an existing database goes on to the groups and
    // devices.
    const StoreResult user = store.AddUser("demo", "demo123", "演示用户");
    if (user != StoreResult::Ok && user != StoreResult::Exists) {
        error = "cannot create the demo user";
        return false;
    }
    // 0 marks a group not found; only top-level groups (parent 0) with the demo names are reused.
    int groupIds[2] = {0, 0};
    const char* groupNames[2] = {"家", "办公室"};
    for (const GroupRow& group : store.Groups("demo"))
        for (int g = 0; g < 2; ++g)
            if (group.name == groupNames[g] && group.parent == 0) groupIds[g] = group.id;
    for (int g = 0; g < 2; ++g)
        if (groupIds[g] == 0) groupIds[g] = store.AddGroup("demo", groupNames[g], 0);
    for (std::size_t i = 0; i < options.demoDevices.size(); ++i) {
        const DemoDevice& demo = options.demoDevices[i];
        DeviceRow device;
        device.hid = demo.hid;
        device.name = demo.name;
        device.url = demo.url;
        device.hversion = "1.0";
        device.sversion = "5.1";
        // Devices alternate between the groups: devices 0 and 2 go to the first, 1 and 3 to the
        // second. Exists from Bind counts as done, so a second run passes.
        const StoreResult bound = store.Bind("demo", demo.hid, groupIds[i % 2]);
        if (store.PutDevice(device) != StoreResult::Ok || (bound != StoreResult::Ok && bound != StoreResult::Exists)) {
            error = "cannot add the demo device " + demo.hid;
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ServerOptions options;
    std::string error;
    if (!CCommandLine::Parse(argc, argv, options, error)) {
        std::fprintf(stderr, "kestrel-server: %s\n", error.c_str());
        // Exit code 2 for a bad command line; runtime failures below return 1.
        return 2;
    }
    if (options.help) {
        std::fputs(CCommandLine::HelpText(), stdout);
        return 0;
    }

    // Signals are taken by the main loop below; every thread started later inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // SIGPIPE is ignored for the whole process as well. SIGTTIN is ignored so that a stdin read
    // from a background process fails instead of stopping the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTTIN, SIG_IGN);

    CAccountStore store;
    if (!store.Open(options.dbPath, error)) {
        std::fprintf(stderr, "kestrel-server: %s: %s\n", options.dbPath.c_str(), error.c_str());
        return 1;
    }
    if (options.seedDemo && !SeedDemo(store, options, error)) {
        std::fprintf(stderr, "kestrel-server: %s\n", error.c_str());
        return 1;
    }

    // A device that comes online or goes away is announced like a changed device record, so
    // logged-in clients ask for its state again.
    std::atomic<CLoginServer*> announcer{nullptr};
    // The prober is built before the login server, because CLoginServer takes it. Its callback
    // therefore reads the login server only through `announcer`, which stays null until both
    // listeners are up.
    COnlineProber prober(store, options.probeAnyHost, std::chrono::milliseconds(options.probeMs),
                         [&announcer](const std::string& hid, bool) {
                             if (CLoginServer* login = announcer.load()) login->PushDevInfo(hid);
                         });
    CLoginServer login(store, prober, options.expireSeconds);
    CRegisterServer registration(store, [&login](const std::string& hid) { login.PushDevInfo(hid); });
    if (!login.Start(options.loginPort)) {
        std::fprintf(stderr, "kestrel-server: cannot listen on login port %d\n", options.loginPort);
        return 1;
    }
    if (!registration.Start(options.registerPort)) {
        std::fprintf(stderr, "kestrel-server: cannot listen on register port %d\n", options.registerPort);
        return 1;
    }
    announcer = &login;
    prober.Start();

    CServerControl control(store, login, prober);
    // The port lines come before "ready", and stdout is flushed, so a reader that waits for
    // "ready" already has the ports.
    std::printf("login-port %d\nregister-port %d\n", login.Port(), registration.Port());
    if (options.controlPort >= 0) {
        const int port = control.StartPort(options.controlPort);
        if (port < 0) {
            std::fprintf(stderr, "kestrel-server: cannot open the control port\n");
            return 1;
        }
        std::printf("control-port %d\n", port);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // Started after "ready", so command replies on stdout never appear before the port lines.
    control.StartStdin();

    // Waits in 200 ms ticks; the loop ends on "quit" or on SIGINT or SIGTERM, which are blocked
    // and so are taken only here.
    const timespec tick{0, 200'000'000};
    while (!control.QuitRequested())
        if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) break;

    // The control goes first so no command reaches a server that is stopping. The announcer is
    // cleared before the prober stops, so its callback stops touching login. Registration, whose
    // callback calls login, stops before login.
    control.Stop();
    announcer = nullptr;
    prober.Stop();
    registration.Stop();
    login.Stop();
    return 0;
}
