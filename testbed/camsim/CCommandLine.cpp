/*
 * Turns camsim's arguments into one CameraConfig per camera plus run-wide options. Parse first
 * collects flags into a base camera, per-camera lists and fault specs. It then builds the cameras,
 * either by counting from the base or by reading a JSON file that starts from that base. A final
 * pass applies the mobile, discovery and fault flags to every camera and checks the serials.
 * ApplyFault parses one fault string and serves the command line, the JSON file and the final pass
 * alike.
 */
#include "testbed/camsim/CCommandLine.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace vm::camsim {

namespace {

const char* const kDefaultNames[] = {"客厅", "前门", "车库", "卧室", "办公室", "后院", "Lobby", "仓库"};

// Accepts only a complete base-10 number within [low, high]. For example, "12a" stops with end at
// 'a' and fails, and an empty text fails before its value is used.
bool ToInt(const std::string& text, int& value, int low, int high) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < low || v > high) return false;
    value = int(v);
    return true;
}

// Splits at the first 'x' and rounds each side down to even. For example, "353x289" becomes
// 352x288, while "1280" without an 'x' fails.
bool ToSize(const std::string& text, StreamConfig& stream) {
    const auto x = text.find('x');
    if (x == std::string::npos) return false;
    int w = 0, h = 0;
    if (!ToInt(text.substr(0, x), w, 16, 4096) || !ToInt(text.substr(x + 1), h, 16, 4096)) return false;
    stream.width = w & ~1;
    stream.height = h & ~1;
    return true;
}

std::string DefaultSerial(int index) {
    char text[16];
    // For example, index 0 gives "VMCAM0000001", which is 12 characters and so passes Parse's
    // serial length check.
    std::snprintf(text, sizeof text, "VMCAM%07d", index + 1);
    return text;
}

std::string DefaultName(int index) {
    // Indices past the fixed list get a numbered name built from index + 1.
    if (index < int(std::size(kDefaultNames))) return kDefaultNames[index];
    return "摄像机" + std::to_string(index + 1);
}

// The per-camera faults "KIND[=VALUE][@CAMERA]" of the command line.
struct FaultSpec {
    std::string fault;
    int camera = -1;  // -1: every camera
};

bool ReadStream(const QJsonValue& value, StreamConfig& stream, std::string& error) {
    // An absent key leaves the stream as it was. Keys missing inside the object keep their current
    // values, because each toInt falls back to the old one.
    if (value.isUndefined()) return true;
    if (!value.isObject()) {
        error = "a stream must be an object {width, height, fps, kbps}";
        return false;
    }
    const QJsonObject o = value.toObject();
    // Width and height are rounded down to even, like ToSize does, before the range check.
    stream.width = o.value("width").toInt(stream.width) & ~1;
    stream.height = o.value("height").toInt(stream.height) & ~1;
    stream.fps = o.value("fps").toInt(stream.fps);
    stream.kbps = o.value("kbps").toInt(stream.kbps);
    if (stream.width < 16 || stream.height < 16 || stream.fps < 1 || stream.fps > 60 || stream.kbps < 16) {
        error = "stream settings out of range";
        return false;
    }
    return true;
}

bool ReadCamera(const QJsonObject& o, CameraConfig& camera, std::string& error) {
    // Only keys present in the object override the target, so the caller's values serve as
    // defaults.
    auto text = [&](const char* key, std::string& target) {
        if (o.contains(key)) target = o.value(key).toString().toStdString();
    };
    text("serial", camera.serial);
    text("name", camera.name);
    text("user", camera.user);
    text("password", camera.password);
    text("bind", camera.bind);
    if (o.contains("port")) camera.port = std::uint16_t(o.value("port").toInt());
    if (!ReadStream(o.value("main"), camera.mainStream, error) || !ReadStream(o.value("sub"), camera.subStream, error))
        return false;
    camera.audioRate = o.value("audioRate").toInt(camera.audioRate);
    camera.mobile = o.value("mobile").toBool(camera.mobile);
    camera.discovery = o.value("discovery").toBool(camera.discovery);
    camera.card = o.value("card").toBool(camera.card);
    camera.alarmEverySeconds = o.value("alarmEvery").toInt(camera.alarmEverySeconds);
    camera.alarmLengthSeconds = o.value("alarmLength").toInt(camera.alarmLengthSeconds);
    // Each fault goes through ApplyFault onto the faults the camera already has. The first unknown
    // or malformed one fails the whole file.
    for (const QJsonValue& fault : o.value("faults").toArray()) {
        if (!CCommandLine::ApplyFault(fault.toString().toStdString(), camera.faults)) {
            error = "unknown fault " + fault.toString().toStdString();
            return false;
        }
    }
    return true;
}

// base holds the command-line settings. The "defaults" object is laid over base, and each camera
// object is laid over that result.
bool ReadConfigFile(const std::string& path, const CameraConfig& base, std::vector<CameraConfig>& cameras, std::string& error) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot read " + path;
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A read that is not a JSON object fails, whether it was a parse error or valid JSON of
    // another kind.
    if (!document.isObject()) {
        error = path + ": " + parseError.errorString().toStdString();
        return false;
    }
    CameraConfig defaults = base;
    // A missing "defaults" turns into an empty object, which leaves base unchanged.
    if (!ReadCamera(document.object().value("defaults").toObject(), defaults, error)) return false;
    const QJsonArray list = document.object().value("cameras").toArray();
    for (int i = 0; i < list.size(); ++i) {
        CameraConfig camera = defaults;
        camera.index = i;
        // Serial and name are reset per camera after the defaults, so only the camera's own object
        // can override them.
        camera.serial = DefaultSerial(i);
        camera.name = DefaultName(i);
        // With a nonzero default port, camera i counts up from it. For example, 5552 gives camera
        // 2 port 5554, and a port of 0 stays 0 for every camera.
        if (defaults.port != 0) camera.port = std::uint16_t(defaults.port + i);
        if (!ReadCamera(list[i].toObject(), camera, error)) return false;
        cameras.push_back(camera);
    }
    if (cameras.empty()) {
        error = path + ": no cameras";
        return false;
    }
    return true;
}

}  // namespace

// Splits at the first '='. Flag kinds need no '=' at all, so "refuse=1" fails. Numeric kinds fail
// without a valid value, and "delay=200" sets delayMs to 200. "ret" needs '=' but allows an empty
// text. A repeated numeric kind keeps the last value given.
bool CCommandLine::ApplyFault(const std::string& fault, FaultConfig& faults) {
    const auto eq = fault.find('=');
    const std::string kind = fault.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : fault.substr(eq + 1);
    const bool hasValue = eq != std::string::npos;
    if (kind == "refuse" && !hasValue) faults.refuse = true;
    else if (kind == "mute" && !hasValue) faults.mute = true;
    else if (kind == "oversize" && !hasValue) faults.oversize = true;
    else if (kind == "pause-timestamps" && !hasValue) faults.pauseTimestamps = true;
    else if (kind == "close-after") return ToInt(value, faults.closeAfter, 1, 1'000'000);
    else if (kind == "delay") return ToInt(value, faults.delayMs, 0, 600'000);
    else if (kind == "corrupt") return ToInt(value, faults.corruptEvery, 1, 1'000'000);
    else if (kind == "truncate") return ToInt(value, faults.truncateEvery, 1, 1'000'000);
    else if (kind == "ret" && hasValue) faults.ret = value;
    else return false;
    return true;
}

bool CCommandLine::Parse(int argc, char** argv, CamsimOptions& options, std::string& error) {
    CameraConfig base;
    int count = 1;
    int firstPort = 5552;
    std::vector<std::string> serials, names, users, passwords;
    std::vector<FaultSpec> faults;
    std::set<int> mobileCameras;
    bool allMobile = false, noCard = false;
    std::string configPath;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        // Long options also take "--key=value". The value is then split off here, and next() uses
        // it instead of reading the following argument.
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
        // Consumes the following argv entry as the value unless one came inline, advancing i past
        // it.
        auto next = [&]() -> bool {
            if (inlineValue) return true;
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        auto number = [&](int& target, int low, int high) -> bool {
            if (!next()) return false;
            if (!ToInt(value, target, low, high)) {
                error = arg + ": bad number " + value;
                return false;
            }
            return true;
        };
        auto size = [&](StreamConfig& stream) -> bool {
            if (!next()) return false;
            if (!ToSize(value, stream)) {
                error = arg + ": expected WIDTHxHEIGHT, got " + value;
                return false;
            }
            return true;
        };

        bool ok = true;
        if (arg == "--help" || arg == "-h") options.help = true;
        else if (arg == "--count") ok = number(count, 1, 1000);
        else if (arg == "--port") ok = number(firstPort, 0, 65535);
        else if (arg == "--bind") ok = next() && (base.bind = value, true);
        else if (arg == "--config") ok = next() && (configPath = value, true);
        else if (arg == "--serial") ok = next() && (serials.push_back(value), true);
        else if (arg == "--name") ok = next() && (names.push_back(value), true);
        else if (arg == "--user") ok = next() && (users.push_back(value), true);
        else if (arg == "--password") ok = next() && (passwords.push_back(value), true);
        else if (arg == "--main") ok = size(base.mainStream);
        else if (arg == "--main-fps") ok = number(base.mainStream.fps, 1, 60);
        else if (arg == "--main-kbps") ok = number(base.mainStream.kbps, 16, 20000);
        else if (arg == "--sub") ok = size(base.subStream);
        else if (arg == "--sub-fps") ok = number(base.subStream.fps, 1, 60);
        else if (arg == "--sub-kbps") ok = number(base.subStream.kbps, 16, 20000);
        else if (arg == "--audio-rate") {
            // ToInt accepts anything in 8000..16000, so 12000 passes it and is rejected only by
            // the exact check. Because no error was set in that case, the specific message is
            // filled in.
            ok = number(base.audioRate, 8000, 16000) && (base.audioRate == 8000 || base.audioRate == 16000);
            if (!ok && error.empty()) error = "--audio-rate must be 8000 or 16000";
        } else if (arg == "--mobile") allMobile = true;
        else if (arg == "--mobile-camera") {
            int index = 0;
            ok = number(index, 0, 999) && (mobileCameras.insert(index), true);
        } else if (arg == "--alarm-every") ok = number(base.alarmEverySeconds, 0, 86400);
        else if (arg == "--alarm-length") ok = number(base.alarmLengthSeconds, 1, 86400);
        else if (arg == "--no-discovery") options.discovery = false;
        else if (arg == "--no-card") noCard = true;
        else if (arg == "--card-days") ok = number(options.run.cardDays, 0, 60);
        else if (arg == "--card-date") ok = next() && (options.run.cardLastDay = value, true);
        else if (arg == "--talk-dump") ok = next() && (options.run.talkDumpDir = value, true);
        else if (arg == "--dump-h264") ok = next() && (options.run.dumpH264Dir = value, true);
        else if (arg == "--duration") ok = number(options.durationSeconds, 0, 1'000'000);
        else if (arg == "--control-port") ok = number(options.controlPort, 0, 65535);
        else if (arg == "--restart-delay-ms") ok = number(options.run.restartDelayMs, 0, 600'000);
        else if (arg == "--verbose") options.run.verbose = true;
        else if (arg == "--fault") {
            ok = next();
            if (ok) {
                FaultSpec spec;
                spec.fault = value;
                // The split is at the last '@', so "delay=200@1" gives the fault "delay=200" for
                // camera 1.
                const auto at = value.rfind('@');
                if (at != std::string::npos) {
                    spec.fault = value.substr(0, at);
                    ok = ToInt(value.substr(at + 1), spec.camera, 0, 999);
                }
                // The fault is checked against a throwaway FaultConfig so that a bad one fails
                // now. It is applied to the real cameras only after they are built.
                FaultConfig probe;
                ok = ok && ApplyFault(spec.fault, probe);
                if (!ok) error = "bad --fault " + value;
                faults.push_back(spec);
            }
        } else {
            // An unknown argument stops parsing at once, and later arguments are not examined.
            error = "unknown argument " + arg + " (see --help)";
            return false;
        }
        if (!ok) {
            if (error.empty()) error = "bad value for " + arg;
            return false;
        }
    }
    // Help returns before any camera is built, so later errors such as bad serials are not
    // reported.
    if (options.help) return true;

    base.card = !noCard;
    base.discovery = options.discovery;
    // With a config file, --count, --serial, --name, --user and --password have no effect. The
    // first port becomes the base port, and the file counts up from it.
    if (!configPath.empty()) {
        base.port = std::uint16_t(firstPort);
        if (!ReadConfigFile(configPath, base, options.cameras, error)) return false;
    } else {
        for (int i = 0; i < count; ++i) {
            CameraConfig camera = base;
            camera.index = i;
            // For example, --port 6000 --count 3 gives ports 6000, 6001 and 6002, while port 0
            // lets every camera take a free port.
            camera.port = firstPort == 0 ? 0 : std::uint16_t(firstPort + i);
            camera.serial = i < int(serials.size()) ? serials[std::size_t(i)] : DefaultSerial(i);
            camera.name = i < int(names.size()) ? names[std::size_t(i)] : DefaultName(i);
            // The last user given covers the remaining cameras. For example, --user a --user b
            // with three cameras gives a, b and b.
            if (!users.empty()) camera.user = users[std::size_t(std::min(i, int(users.size()) - 1))];
            if (!passwords.empty()) camera.password = passwords[std::size_t(std::min(i, int(passwords.size()) - 1))];
            options.cameras.push_back(camera);
        }
    }
    std::set<std::string> seen;
    for (auto& camera : options.cameras) {
        // This pass runs for cameras from either source, so the command-line mobile, discovery and
        // fault settings also reach cameras read from a file.
        if (allMobile || mobileCameras.count(camera.index)) camera.mobile = true;
        if (!options.discovery) camera.discovery = false;
        for (const auto& spec : faults)
            if (spec.camera < 0 || spec.camera == camera.index) ApplyFault(spec.fault, camera.faults);
        if (camera.serial.size() != 12) {
            error = "serial " + camera.serial + " is not 12 characters long";
            return false;
        }
        // A serial is rejected if it was already seen, so every serial must differ from all
        // earlier ones.
        if (!seen.insert(camera.serial).second) {
            error = "serial " + camera.serial + " is used twice";
            return false;
        }
    }
    return true;
}

const char* CCommandLine::HelpText() {
    return R"(camsim - simulated surveillance cameras for the Vistamon client

Usage: camsim [OPTIONS]

One process simulates one or many cameras. Each camera listens for the device TCP protocol
(login, heartbeat, commands, parameter blocks, memory card, accessories, talk-back), streams live
H.264 video and AAC audio encoded from a synthetic picture that shows its name, clock, a frame
counter and its head/mirror/flip/arming/quality state, and answers local-network discovery on UDP
port 8628.

On start it prints one line per camera and then "ready" (stdout, flushed):
  camera 0 serial VMCAM0000001 name 客厅 port 5552 user admin password 123456
  ready

Cameras:
  --count N              number of cameras (default 1)
  --port P               TCP port of camera 0; camera i uses P+i; 0 = free ports (default 5552)
  --bind ADDR            TCP listen address (default 127.0.0.1)
  --serial S             12-character serial of the next camera (repeat per camera;
                         default VMCAM0000001, VMCAM0000002, ...)
  --name NAME            name of the next camera, UTF-8, Chinese welcome (repeat per camera)
  --user U, --password P credentials of the next camera (repeat per camera; the last one given
                         applies to the rest; default admin / 123456)
  --main WxH             main stream size (default 1280x720)
  --main-fps N, --main-kbps N   main stream rate and bit rate (default 20, 1000)
  --sub WxH              sub-stream size (default 352x288, CIF)
  --sub-fps N, --sub-kbps N     sub-stream rate and bit rate (default 15, 120)
  --audio-rate 8000|16000       AAC sample rate (default 8000)
  --mobile               every camera is a mobile-network (3G/4G) model
  --mobile-camera I      camera I is a mobile-network model (repeatable)
  --no-card              cameras have no memory card
  --card-days N          days of recordings on the card (default 3)
  --card-date YYYYMMDD   last day on the card (default today)
  --alarm-every S        raise a simulated alarm every S seconds ...
  --alarm-length S       ... for S seconds (default 10); frames carry the alarm flag meanwhile
  --config FILE          JSON file: {"defaults": {...}, "cameras": [{...}, ...]} with the keys
                         serial, name, user, password, bind, port, main/sub {width, height, fps,
                         kbps}, audioRate, mobile, discovery, card, alarmEvery, alarmLength,
                         faults ["delay=200", ...]; command-line flags give the defaults

Run:
  --no-discovery         do not open UDP port 8628 (lets tests run in parallel)
  --duration S           stop after S seconds (default: until SIGINT/SIGTERM)
  --control-port P       also accept control commands on TCP 127.0.0.1:P (0 = free port, printed
                         as "control port P" before "ready")
  --talk-dump DIR        append received talk-back AAC to DIR/<serial>-talk.aac
  --dump-h264 DIR        write the encoded live video to DIR/<serial>-main.h264 / -sub.h264
  --restart-delay-ms MS  how long a reboot or factory reset keeps a camera away (default 3000)
  --verbose              log connections and logins to stderr

Fault injection (--fault KIND[=VALUE][@CAMERA], repeatable; without @ for every camera):
  refuse                 nothing listens on the camera's port: connections are refused
  mute                   connections are accepted and never answered
  close-after=N          close a connection after N received messages
  delay=MS               delay every reply by MS milliseconds
  ret=TEXT               answer logins and commands with "Ret" TEXT instead of "1"
  oversize               replies carry a body longer than the 327,678-byte limit
  corrupt=N              damage the payload of every Nth video frame
  truncate=N             cut every Nth video frame short of its declared size
  pause-timestamps       frame timestamps stop advancing

Control commands (one per line on stdin or the control port; each is answered "ok ..." or
"error ..." on the same channel):
  stop I | start I | restart I   take camera I off the network / bring it back / both
  alarm I on|off                 switch camera I's alarm
  pause I on|off                 freeze or release camera I's frame timestamps
  status                         one "camera ..." line per camera
  quit                           end camsim
)";
}

}  // namespace vm::camsim
