/*
 * Turns kestrel-server's arguments into ServerOptions in one left-to-right pass, with HelpText as
 * the usage shown for --help. Options that take a value consume the next argument, numbers must be
 * whole decimal values inside a fixed range, and each --demo-device becomes a DemoDevice numbered
 * by its position. After the loop the rules between options are checked: --db is required unless
 * help was asked for, and demo devices need --seed-demo. On any failure Parse returns false with a
 * message in `error`, leaving options partly filled.
 */
#include "testbed/kestrel-server/CCommandLine.h"

#include <cstdio>
#include <cstdlib>

namespace vm::kserver {

namespace {

// Accepts only a non-empty text that strtol consumes fully and that lies in [low, high]: "80x"
// fails at *end, "" fails though strtol gives 0, while " 5" and "+5" pass because strtol skips
// leading spaces and takes a sign. An overflowing value is clamped by strtol beyond `high` and
// rejected. `value` is untouched on failure.
bool ParseNumber(const std::string& text, int low, int high, int& value) {
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number < low || number > high) return false;
    value = int(number);
    return true;
}

}  // namespace

// A raw string, so the backslash sequences in it are printed literally.
const char* CCommandLine::HelpText() {
    return R"(kestrel-server - the account service for the Vistamon client (login and registration servers)

Usage: kestrel-server --db FILE [options]

  --db FILE              SQLite database of users, devices, groups and bindings (created when
                         missing; ":memory:" keeps everything in memory)
  --login-port N         login server port on 127.0.0.1 (default 5590; 0 = a free port)
  --register-port N      registration server port on 127.0.0.1 (default 5560; 0 = a free port)
  --control-port N       also take control commands on 127.0.0.1:N (0 = a free port)
  --expire S             heartbeat interval told to clients, seconds (default 30)
  --probe-ms MS          how often device addresses are probed for the online state (default 2000)
  --probe-any-host       probe non-loopback device addresses too (default: only 127.x.x.x)
  --seed-demo            create user "demo" / "demo123" with the groups "家" and "办公室"
  --demo-device [HID/]NAME=URL
                         a device of the demo account (repeatable; alternately in the two
                         groups; without HID it is DEMO00000001, DEMO00000002, ...), e.g.
                         --demo-device "客厅=ssp://127.0.0.1:40001"
  --help                 this text

On start it prints "login-port N", "register-port N", "control-port N" (when asked for) and
"ready" on stdout. It ends on SIGINT, SIGTERM or the command "quit".

Control commands (one per line on stdin or the control port; words with spaces in double
quotes, where \n, \r, \" and \\ stand for a line feed, carriage return, quote and backslash;
each answered by a line starting "ok" or "error"):
  add-user NAME PASSWORD [NICKNAME]
  add-group USER NAME [PARENT]          answers "ok group ID"
  add-device HID NAME URL [TYPE]        add or replace a device record
  bind USER HID [GROUP]                 bind a device (created when unknown) to a user
  unbind USER HID
  alarm HID TITLE [MESSAGE]             push "notify alarm" to the owner's sessions
  notify HID                            push "notify dev-info" to the owner's sessions
  online HID                            answers "ok online 1" or "ok online 0"
  devices USER                          one line per device of the user, then "ok"
  sessions                              answers "ok sessions N" (logged-in sessions)
  quit
)";
}

bool CCommandLine::ParseDemoDevice(const std::string& text, int index, DemoDevice& device) {
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals + 1 == text.size()) return false;
    std::string left = text.substr(0, equals);
    device.url = text.substr(equals + 1);
    const auto slash = left.find('/');
    if (slash != std::string::npos) {
        device.hid = left.substr(0, slash);
        left.erase(0, slash + 1);
    } else {
        char hid[16];
        // "DEMO" plus eight digits and the terminator is 13 bytes, inside the 16-byte buffer.
        std::snprintf(hid, sizeof hid, "DEMO%08d", index + 1);
        device.hid = hid;
    }
    device.name = left;
    return !device.hid.empty() && !device.name.empty();
}

bool CCommandLine::Parse(int argc, char** argv, ServerOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Advances i past the consumed argument, so the loop does not read it again as an option;
        // a missing value is an error.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = option + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string text;
        // --help does not stop parsing, so a later unknown option still fails.
        if (option == "--help" || option == "-h") {
            options.help = true;
        } else if (option == "--seed-demo") {
            options.seedDemo = true;
        } else if (option == "--probe-any-host") {
            options.probeAnyHost = true;
        } else if (option == "--db") {
            if (!value(options.dbPath)) return false;
        } else if (option == "--login-port" || option == "--register-port" || option == "--control-port") {
            if (!value(text)) return false;
            // One branch serves all three port options by binding a reference to the field being
            // set.
            int& port = option == "--login-port" ? options.loginPort
                        : option == "--register-port" ? options.registerPort
                                                      : options.controlPort;
            // 0 is accepted: it asks for a free port.
            if (!ParseNumber(text, 0, 65535, port)) {
                error = option + ": not a port: " + text;
                return false;
            }
        } else if (option == "--expire") {
            if (!value(text)) return false;
            if (!ParseNumber(text, 1, 86400, options.expireSeconds)) {
                error = "--expire: 1 to 86400 seconds";
                return false;
            }
        } else if (option == "--probe-ms") {
            if (!value(text)) return false;
            if (!ParseNumber(text, 100, 3600000, options.probeMs)) {
                error = "--probe-ms: 100 to 3600000";
                return false;
            }
        } else if (option == "--demo-device") {
            if (!value(text)) return false;
            DemoDevice device;
            // The index is the number of devices parsed so far, explicit identifiers included:
            // "A/x=u" then "y=v" names the second one DEMO00000002.
            if (!ParseDemoDevice(text, int(options.demoDevices.size()), device)) {
                error = "--demo-device: expected [HID/]NAME=URL, got " + text;
                return false;
            }
            // Repeated single-value options overwrite each other; --demo-device accumulates.
            options.demoDevices.push_back(device);
        } else {
            error = "unknown option " + option + " (see --help)";
            return false;
        }
    }
    // Checked after the loop, so the order of the options does not matter.
    if (!options.help && options.dbPath.empty()) {
        error = "--db FILE is required (see --help)";
        return false;
    }
    // Demo devices are only accepted together with the demo account.
    if (!options.demoDevices.empty() && !options.seedDemo) {
        error = "--demo-device needs --seed-demo";
        return false;
    }
    return true;
}

}  // namespace vm::kserver
