// The live pipeline under load: N live sessions (1, 4, 16, 36, 64) against camsim sub-streams
// (CIF, 15 frames per second), each rendering into an off-screen pane.
//
// For each N it prints: pictures shown per video frame received; CPU seconds of this process
// (camsim runs as its own process and is not counted) per stream-second and per wall second;
// the ratio of that CPU to decoding the same number of frames with libavcodec alone, measured in
// the same run on camsim's own dump of camera 0's stream; the time from a stream data message's
// arrival to its picture's hand-over (p50, p99); and resident memory per session.
//
// Usage: bench_pipeline [--quick] [--seconds S] [--counts 1,4,16] [--pane WxH]
// Run it inside scripts/isolate.
#include "client/media/CKestrelPlayer.h"
#include "client/platform/CCodePage.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QGuiApplication>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The process environment, handed to posix_spawn so that camsim inherits it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One camera as camsim announces it on stdout; port stays 0 when the line gave none.
struct Camera {
    std::string serial, user, password;
    int port = 0;
};

// camsim as a child process with its stdout on a pipe; ended by SIGTERM (SIGKILL after 5 s).
class Camsim {
public:
    // Runs the camsim binary that sits beside this executable, found through /proc/self/exe. It
    // then blocks until camsim prints "ready" or 60 s pass.
    bool Start(const std::vector<std::string>& args) {
        const std::string binary = (fs::canonical("/proc/self/exe").parent_path() / "camsim").string();
        int out[2];
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, stdout becomes the pipe's write end and stderr goes to /dev/null. The read
        // end is closed there, so only the parent holds it.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // argv[0] is the binary path, followed by args and the terminating null that posix_spawn
        // needs.
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end so that read sees end of file once camsim's end closes.
        // With a copy left open here, ReadCameras could only stop at its deadline.
        close(out[1]);
        fd_ = out[0];
        // After a failed posix_spawn the stored pid is unspecified, so it is reset; this keeps the
        // destructor from signalling some unrelated process.
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        return ReadCameras(Clock::now() + 60s);
    }

    // Asks camsim to end with SIGTERM and checks every 20 ms for up to 5 s, then forces SIGKILL.
    // Either way, waitpid reaps the child.
    ~Camsim() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            const auto deadline = Clock::now() + 5s;
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (Clock::now() > deadline) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(20ms);
            }
        }
        if (fd_ >= 0) close(fd_);
    }

    std::vector<Camera> cameras;

private:
    // Reads camsim's stdout line by line, keeping a partial line in pending until the next read.
    // Each "camera" line adds one Camera: "camera 0 serial S1 port 5001 user u password p" gives
    // serial S1 and port 5001. Other lines are skipped, unknown keys are ignored, and lines after
    // "ready" in the same read are dropped.
    bool ReadCameras(Clock::time_point deadline) {
        std::string pending;
        while (Clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            // A 100 ms poll keeps the deadline checked even while camsim is silent.
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            // 0 means camsim's end of the pipe closed before "ready"; a negative value is a read
            // error.
            if (n <= 0) return false;
            pending.append(buffer, std::size_t(n));
            // The erase in the loop's step also runs after continue, so a skipped line is still
            // removed.
            for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
                const std::string line = pending.substr(0, eol);
                if (line == "ready") return true;
                std::istringstream words(line);
                std::string word, key;
                Camera camera;
                words >> word;
                if (word != "camera") continue;
                words >> word;  // index
                while (words >> key >> word) {
                    if (key == "serial") camera.serial = word;
                    else if (key == "port") camera.port = std::atoi(word.c_str());
                    else if (key == "user") camera.user = word;
                    else if (key == "password") camera.password = word;
                }
                cameras.push_back(camera);
            }
        }
        return false;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
};

// User plus system time of every thread in this process; camsim is a child and is not counted in
// RUSAGE_SELF.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time of the calling thread alone.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The second field of /proc/self/statm is resident pages; 25600 pages of 4096 bytes give 100 MB.
double ResidentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// CPU seconds per frame of decoding `path` (Annex B) single-threaded with libavcodec alone, and
// the number of pictures it gave.
std::pair<double, int> DecodeOnlySecondsPerFrame(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // One decoding thread, so the calling thread's CPU clock covers all of the decoding work.
    context->thread_count = 1;
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    if (!parser || avcodec_open2(context, codec, nullptr) < 0) return {0, 0};
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Split into access units first, so only decoding is timed.
    std::vector<std::vector<std::uint8_t>> units;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t left = bytes.size();
    // The last call passes null data of size 0 to flush the final unit still held by the parser,
    // and then the loop ends.
    while (true) {
        std::uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser, context, &out, &outSize, left ? data : nullptr, int(left),
                                          AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (outSize > 0) units.emplace_back(out, out + outSize);
        if (left == 0) break;
        data += used;
        left -= std::size_t(used);
    }
    int pictures = 0;
    // Only this loop is timed. Packets that avcodec_send_packet refuses are skipped, and each
    // picture it returns counts once.
    const double start = ThreadCpuSeconds();
    for (auto& unit : units) {
        packet->data = unit.data();
        packet->size = int(unit.size());
        if (avcodec_send_packet(context, packet) == 0)
            while (avcodec_receive_frame(context, frame) == 0) ++pictures;
    }
    const double spent = ThreadCpuSeconds() - start;
    av_frame_free(&frame);
    av_packet_free(&packet);
    av_parser_close(parser);
    avcodec_free_context(&context);
    // Seconds per decoded picture, or 0 when nothing decoded; the caller treats 0 as no reference.
    return {pictures > 0 ? spent / pictures : 0, pictures};
}

// Defaults: five session counts, 10 s per count, and a CIF-sized pane.
struct Options {
    std::vector<int> counts{1, 4, 16, 36, 64};
    int seconds = 10;
    QSize pane{352, 288};
};

// Options apply in order, so a later one overrides an earlier one: "--seconds 20 --quick" runs 4
// s. --seconds is clamped to 1..60, and an unparsable value reads as 0 and becomes 1. --counts
// keeps entries in 1..100, so "4,0,200,16" gives {4, 16}. --pane needs both sides at least 16. An
// unknown option, an option without its value, or an empty count list returns false.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            options.counts = {1, 4, 16};
            options.seconds = 4;
        } else if (arg == "--seconds" && i + 1 < argc) {
            options.seconds = std::clamp(std::atoi(argv[++i]), 1, 60);
        } else if (arg == "--counts" && i + 1 < argc) {
            options.counts.clear();
            std::istringstream list(argv[++i]);
            for (std::string n; std::getline(list, n, ',');)
                if (const int v = std::atoi(n.c_str()); v > 0 && v <= 100) options.counts.push_back(v);
        } else if (arg == "--pane" && i + 1 < argc) {
            int w = 0, h = 0;
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w < 16 || h < 16) return false;
            options.pane = QSize(w, h);
        } else {
            return false;
        }
    }
    return !options.counts.empty();
}

vm::DeviceInfo DeviceFor(const Camera& camera) {
    vm::DeviceInfo device;
    // Zeroing first leaves every field not set below empty.
    std::memset(&device, 0, sizeof device);
    device.isLocal = 1;
    device.status = vm::kStatusOnline;
    // Each session connects on the loopback address at the port camsim announced; the serial
    // serves as identifier and as name.
    const std::string address = "ssp://127.0.0.1:" + std::to_string(camera.port);
    vm::CCodePage::CopyToField(device.address, sizeof device.address, address, false);
    vm::CCodePage::CopyToField(device.deviceId, sizeof device.deviceId, camera.serial, false);
    vm::CCodePage::CopyToField(device.name, sizeof device.name, camera.serial, false);
    vm::CCodePage::CopyToField(device.userName, sizeof device.userName, camera.user, false);
    vm::CCodePage::CopyToField(device.password, sizeof device.password, camera.password, false);
    return device;
}

double Percentile(std::vector<double>& values, double p) {
    if (values.empty()) return 0;
    const std::size_t at = std::min(values.size() - 1, std::size_t(p * double(values.size())));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(at), values.end());
    return values[at];
}

bool RunOne(int n, const Options& options) {
    // A directory named by process id, where camsim dumps each camera's stream; it is removed at
    // the end of the run.
    const fs::path dump = fs::temp_directory_path() / ("bench_pipeline_" + std::to_string(getpid()));
    fs::create_directories(dump);
    Camsim camsim;
    const std::string count = std::to_string(n);
    // The ports in use are read back from camsim's camera lines. A count different from n is
    // treated as a failed start.
    if (!camsim.Start({"--count", count, "--port", "0", "--no-discovery", "--sub", "352x288", "--sub-fps", "15",
                       "--dump-h264", dump.string()}) ||
        int(camsim.cameras.size()) != n) {
        std::printf("%3d  camsim did not start\n", n);
        return false;
    }

    // Taken before any player exists; the growth up to rssStreaming, divided by n, gives the
    // MB/player column.
    const double rssBefore = ResidentMegabytes();
    std::mutex latencyMutex;
    std::vector<double> latenciesMs;
    // Latencies are kept only while this is set, so warm-up and shutdown pictures stay out of the
    // percentiles.
    std::atomic<bool> measuring{false};
    std::vector<std::unique_ptr<vm::CKestrelPlayer>> players;
    std::vector<vm::DeviceInfo> devices;
    // With n entries reserved, no push_back reallocates, so each &devices.back() given to Open
    // stays valid for the whole run.
    devices.reserve(std::size_t(n));
    for (const Camera& camera : camsim.cameras) {
        vm::CKestrelPlayer::Environment env;
        env.settings.localMainStream = false;  // the sub-stream, as a wall of many panes asks for
        env.hasAudioOutput = [] { return false; };
        env.hasAudioInput = [] { return false; };
        auto player = std::make_unique<vm::CKestrelPlayer>(env);
        // Pictures go to an off-screen pane of the chosen size and are dropped; only the counters
        // and the observer matter here.
        player->SetOffscreenPane([](const QImage&, bool) {}, options.pane);
        // The observer captures these locals by reference; every player is stopped and destroyed
        // at the end of the window, before those locals leave scope. latenciesMs is touched only
        // under latencyMutex.
        player->SetPictureObserver([&](std::uint32_t, std::chrono::nanoseconds latency) {
            if (!measuring.load()) return;
            std::lock_guard lock(latencyMutex);
            latenciesMs.push_back(std::chrono::duration<double, std::milli>(latency).count());
        });
        devices.push_back(DeviceFor(camera));
        // A session that fails to connect is reported but kept, so its zero counters add nothing
        // to the totals.
        if (player->Open(&devices.back(), 0) != 1) std::printf("%3d  camera %s: not connected\n", n, camera.serial.c_str());
        players.push_back(std::move(player));
    }

    std::this_thread::sleep_for(2s);  // warm-up: first key frames, buffers allocated
    // Sums the counters of all players; the difference between two calls gives the counts for the
    // measured window.
    const auto totals = [&] {
        std::uint64_t received = 0, shown = 0;
        for (const auto& p : players) {
            const auto c = p->GetCounters();
            received += c.videoReceived;
            shown += c.pictures;
        }
        return std::pair{received, shown};
    };
    // Taken after warm-up, when the sessions are streaming.
    const double rssStreaming = ResidentMegabytes();
    const auto [received0, shown0] = totals();
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = Clock::now();
    measuring = true;
    std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
    measuring = false;
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    const auto [received1, shown1] = totals();
    // Players are stopped before the reference decode, so its timing does not share the process
    // with live sessions.
    for (auto& p : players) p->Stop();
    players.clear();

    const std::uint64_t received = received1 - received0;
    const std::uint64_t shown = shown1 - shown0;
    const auto [decodePerFrame, referenceFrames] =
        DecodeOnlySecondsPerFrame((dump / (camsim.cameras.front().serial + "-sub.h264")).string());
    // Estimates what libavcodec alone would spend on as many frames as the sessions received. At 2
    // ms per frame, 2400 frames take 4.8 s; with 6 s of process CPU, the vs-dec column reads 1.25.
    const double reference = decodePerFrame * double(received);
    std::vector<double> latencies;
    {
        std::lock_guard lock(latencyMutex);
        latencies = latenciesMs;
    }
    // Columns: shown as a percentage of received; received frames per second per stream (2400 / 10
    // s / 16 = 15); CPU per stream-second; CPU per wall second, i.e. cores busy; the vs-dec ratio;
    // p50 and p99 latency in ms; memory per session; and decoding milliseconds per frame.
    std::printf("%3d  %8.2f%%  %7.1f  %8.4f  %6.2f  %7.2f  %6.2f  %6.2f  %8.1f  %7.3f\n", n,
                received ? 100.0 * double(shown) / double(received) : 0.0, double(received) / wall / n,
                cpu / (wall * n), cpu / wall, reference > 0 ? cpu / reference : 0.0, Percentile(latencies, 0.5),
                Percentile(latencies, 0.99), (rssStreaming - rssBefore) / n, decodePerFrame * 1e3);
    // Flushed so that each row appears as its N finishes, also when stdout is a pipe.
    std::fflush(stdout);
    // remove_all takes an error code, so a failed cleanup does not throw.
    std::error_code ignored;
    fs::remove_all(dump, ignored);
    // A run counts as good only when the reference decode produced pictures.
    return referenceFrames > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs("usage: bench_pipeline [--quick] [--seconds S] [--counts 1,4,16] [--pane WxH]\n", stderr);
        return 2;
    }
    // Uses the off-screen platform unless the caller chose one. It is set before QGuiApplication
    // is built, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::printf("live pipeline: camsim CIF 15 fps sub-streams, off-screen panes %dx%d, %d s per N\n",
                options.pane.width(), options.pane.height(), options.seconds);
    std::printf("  N   shown/rx   rx fps  cpu/strm-s  cores  vs-dec   p50ms   p99ms  MB/player  dec ms/f\n");
    bool ok = true;
    // RunOne comes first in the expression, so every N still runs after a failure.
    for (int n : options.counts) ok = RunOne(n, options) && ok;
    return ok ? 0 : 1;
}
