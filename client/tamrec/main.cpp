// tamrec: connects to one camera like a video pane, records and/or takes a snapshot, and reports
// what it wrote and how many frames were received, decoded and shown.
#include "client/account/CAppSettings.h"
#include "client/account/DeviceInfo.h"
#include "client/media/CKestrelPlayer.h"
#include "client/media/COrvaneDecoder.h"
#include "client/media/COrvaneRecorder.h"
#include "client/platform/CCodePage.h"

#include <QGuiApplication>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Command-line settings. The run lasts 5 seconds unless --seconds says otherwise, and pane is
// passed to SetOffscreenPane as the headless pane's size.
struct Options {
    std::string address;
    std::string user;
    std::string password;
    std::string serial;
    int seconds = 5;
    bool snapshot = false;
    bool record = false;
    bool mainStream = false;
    std::string folder;
    QSize pane{640, 480};
};

const char* const kUsage =
    "usage: tamrec ssp://HOST:PORT --user U --password P [--serial S] [--seconds N] [--snapshot]\n"
    "              [--record] [--folder DIR] [--main] [--pane WxH]\n";

// Accepts "WxH" with both sides in 16..4096, e.g. "800x600"; on failure `size` is left unchanged.
// sscanf stops after the height, so text following it is not checked.
bool ParseSize(const std::string& text, QSize& size) {
    int w = 0, h = 0;
    if (std::sscanf(text.c_str(), "%dx%d", &w, &h) != 2 || w < 16 || h < 16 || w > 4096 || h > 4096) return false;
    size = QSize(w, h);
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i past it; false when the option
        // is the last argument.
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--user") {
            if (!value(options.user)) return false;
        } else if (arg == "--password") {
            if (!value(options.password)) return false;
        } else if (arg == "--serial") {
            if (!value(options.serial)) return false;
        } else if (arg == "--folder") {
            if (!value(options.folder)) return false;
        } else if (arg == "--seconds") {
            if (!value(text)) return false;
            // atoi yields 0 for non-numeric text, so "--seconds abc" fails the 1..86400 range
            // check below.
            options.seconds = std::atoi(text.c_str());
            if (options.seconds <= 0 || options.seconds > 86400) return false;
        } else if (arg == "--pane") {
            if (!value(text) || !ParseSize(text, options.pane)) return false;
        } else if (arg == "--snapshot") {
            options.snapshot = true;
        } else if (arg == "--record") {
            options.record = true;
        } else if (arg == "--main") {
            options.mainStream = true;
        } else if (arg.rfind("ssp://", 0) == 0 && options.address.empty()) {
            options.address = arg;
        } else {
            return false;
        }
    }
    // A line without an address is invalid; main also requires --user.
    return !options.address.empty();
}

// A device record as a hand-entered local camera: the address list, credentials and serial.
vm::DeviceInfo MakeDevice(const Options& options) {
    vm::DeviceInfo device;
    // Zeroes the whole record so that every field not set below is zero.
    std::memset(&device, 0, sizeof device);
    device.isLocal = 1;
    device.status = vm::kStatusOnline;
    device.nameCoding = vm::kNameCodingUtf8;
    vm::CCodePage::CopyToField(device.name, sizeof device.name, "tamrec", true);
    vm::CCodePage::CopyToField(device.address, sizeof device.address, options.address, false);
    vm::CCodePage::CopyToField(device.deviceId, sizeof device.deviceId, options.serial, false);
    vm::CCodePage::CopyToField(device.userName, sizeof device.userName, options.user, false);
    vm::CCodePage::CopyToField(device.password, sizeof device.password, options.password, false);
    return device;
}

// Fills the settings singleton with defaults and, when a folder was given, replaces the recording
// folder with its absolute path in the ANSI code page. main reads this folder back at the end to
// find the recordings.
void UseRecordingFolder(const std::string& folder) {
    vm::SettingsRecord& record = vm::CAppSettings::Instance().Record();
    vm::CAppSettings::ApplyDefaults(record);
    if (!folder.empty()) {
        const std::string absolute = fs::absolute(folder).string();
        vm::CCodePage::CopyToField(record.recordFolder, sizeof record.recordFolder, vm::CCodePage::Utf8ToAnsi(absolute),
                                   false);
    }
}

// The ".264" files below `folder` written since `since`, in name order.
std::vector<fs::path> RecordingsSince(const fs::path& folder, fs::file_time_type since) {
    std::vector<fs::path> found;
    std::error_code error;
    // Iteration stops at the first filesystem error, so a missing folder yields an empty list
    // rather than an exception.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file() && it->path().extension() == ".264" && it->last_write_time() >= since)
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Polls `done` every 20 ms until it holds or `deadline` passes. Pending Qt events run between
// polls, so work posted to the main thread keeps going during the wait.
bool WaitFor(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options) || options.user.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // A headless run uses the offscreen platform unless the caller has already chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    UseRecordingFolder(options.folder);

    vm::CKestrelPlayer::Environment env;
    env.settings.localMainStream = options.mainStream;
    env.hasAudioOutput = [] { return false; };  // a headless tool plays no sound
    env.hasAudioInput = [] { return false; };
    vm::CKestrelPlayer player(env);
    // Counts frames handed to the offscreen pane; the waits below and the final report read it.
    std::atomic<std::uint64_t> shown{0};
    player.SetOffscreenPane([&shown](const QImage&, bool) { ++shown; }, options.pane);

    // Taken from the file clock because recording write times are compared against it. The 2 s
    // back-off still counts a file whose write time is slightly earlier than this point.
    const auto fileClockStart = fs::file_time_type::clock::now() - 2s;
    // One deadline is shared by every wait below, so the whole run, snapshot wait included, ends
    // options.seconds after this point.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
    const vm::DeviceInfo device = MakeDevice(options);
    // Only a result of 1 counts as connected; any other value just changes the message, and the
    // run continues.
    const bool connected = player.Open(&device, 0) == 1;
    std::printf("connected %s\n", connected ? "yes" : "no (retrying until the time is up)");
    if (options.record) player.ToggleRecording();

    std::string snapshot;
    bool snapshotWritten = false;
    // The snapshot is taken only after the first frame has been shown; if none arrives before the
    // deadline, no snapshot is attempted.
    if (options.snapshot && WaitFor([&] { return shown.load() > 0; }, deadline)) {
        snapshot = player.TakeSnapshot();
        // An empty path means no snapshot was started; otherwise the file must appear before the
        // same deadline.
        snapshotWritten = !snapshot.empty() && WaitFor([&] { return fs::exists(snapshot); }, deadline);
    }
    // Waits out the remaining time with events still processed, so the run and any recording last
    // the full duration.
    WaitFor([] { return false; }, deadline);
    // Recording is stopped before the player stops.
    if (player.IsRecording()) player.ToggleRecording();
    player.Stop();

    const auto counters = player.GetCounters();
    // Success needs at least one shown frame, plus at least one recording file with --record and a
    // written snapshot with --snapshot.
    bool ok = shown.load() > 0;
    if (options.record) {
        const auto files = RecordingsSince(vm::CAppSettings::Instance().RecordFolder(), fileClockStart);
        for (const auto& file : files) std::printf("recording %s (%ju bytes)\n", file.c_str(), uintmax_t(fs::file_size(file)));
        ok = ok && !files.empty();
    }
    if (options.snapshot) {
        if (snapshotWritten) std::printf("snapshot %s\n", snapshot.c_str());
        else std::printf("snapshot not written\n");
        ok = ok && snapshotWritten;
    }
    std::printf("picture %dx%d\n", player.Decoder().PictureWidth(), player.Decoder().PictureHeight());
    std::printf("frames received %ju decoded %ju shown %ju\n", uintmax_t(counters.videoReceived),
                uintmax_t(counters.videoDecoded), uintmax_t(shown.load()));
    return ok ? 0 : 1;
}
