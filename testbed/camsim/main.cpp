// camsim: simulated cameras for the Vistamon client (see README.md and --help).
#include "testbed/camsim/CCamsimControl.h"
#include "testbed/camsim/CCommandLine.h"
#include "testbed/camsim/CSimCamera.h"
#include "testbed/camsim/CSimDiscovery.h"

#include <QGuiApplication>

extern "C" {
#include <libavutil/log.h>
}

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <vector>

using namespace vm::camsim;

int main(int argc, char** argv) {
    CamsimOptions options;
    std::string error;
    // Bad options end with exit code 2, apart from 1 for failures while starting.
    if (!CCommandLine::Parse(argc, argv, options, error)) {
        std::fprintf(stderr, "camsim: %s\n", error.c_str());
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
    // Blocked, SIGINT and SIGTERM stay pending instead of ending the process, so sigtimedwait
    // below can collect them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a closed connection then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Started in the background of a terminal, reading stdin fails instead of stopping camsim.
    std::signal(SIGTTIN, SIG_IGN);

    // The encoders' chatter only with --verbose.
    av_log_set_level(options.run.verbose ? AV_LOG_INFO : AV_LOG_ERROR);

    // Drawing text needs a GUI application object, never a screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt sees only the program name, so camsim's own options never reach Qt's argument parsing;
    // qtArgc outlives app.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);

    std::vector<std::unique_ptr<CSimCamera>> cameras;
    std::vector<CSimCamera*> pointers;
    for (const auto& config : options.cameras) {
        // Each camera is started as soon as it is created; on the first failure the return
        // destroys the cameras already started.
        cameras.push_back(std::make_unique<CSimCamera>(config, options.run));
        pointers.push_back(cameras.back().get());
        if (!cameras.back()->Start(error)) {
            std::fprintf(stderr, "camsim: camera %d: %s\n", config.index, error.c_str());
            return 1;
        }
    }
    std::unique_ptr<CSimDiscovery> discovery;
    if (options.discovery) {
        // Discovery and control get raw pointers; the cameras vector owns the objects and is
        // cleared after both are gone.
        discovery = std::make_unique<CSimDiscovery>(pointers);
        if (!discovery->Start(error)) {
            std::fprintf(stderr, "camsim: %s\n", error.c_str());
            return 1;
        }
    }
    auto control = std::make_unique<CCamsimControl>(pointers);
    // One line per camera is printed before "ready".
    for (std::size_t i = 0; i < cameras.size(); ++i) std::printf("%s\n", control->CameraLine(i).c_str());
    if (options.controlPort >= 0) {
        // Returns the port actually bound, negative on failure; 0 asks for a free port, printed
        // next.
        const int port = control->StartPort(options.controlPort);
        if (port < 0) {
            std::fprintf(stderr, "camsim: cannot open the control port\n");
            return 1;
        }
        std::printf("control port %d\n", port);
    }
    std::printf("ready\n");
    // Flushed so a parent reading stdout through a pipe sees "ready" at once.
    std::fflush(stdout);
    control->StartStdin();

    const std::time_t start = std::time(nullptr);
    const timespec tick{0, 200'000'000};
    while (!control->QuitRequested()) {
        // Polls every 200 ms for the quit command, a stop signal or the end of --duration.
        if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) break;
        if (options.durationSeconds > 0 && std::time(nullptr) - start >= options.durationSeconds) break;
    }
    // Torn down in reverse order: control and discovery hold camera pointers, so they go before
    // the cameras.
    control.reset();
    discovery.reset();
    cameras.clear();
    return 0;
}
