/*
 * Reads control commands as text lines, splits each into words and runs it against the account
 * store, the login server and the online prober, returning the reply text. Lines come from two
 * places: a thread reading stdin and the connections of a loopback TCP control port, which
 * CTcpService serves on threads of its own. Both paths cut their input at newlines and hand each
 * line to Execute, whose mutex lets only one command run at a time. Stop sets the stop flag, joins
 * the stdin thread and then stops the port service. "quit" only raises a flag that the caller
 * polls through QuitRequested.
 */
#include "testbed/kestrel-server/CServerControl.h"

#include "testbed/kestrel-server/CAccountStore.h"
#include "testbed/kestrel-server/CLoginServer.h"
#include "testbed/kestrel-server/COnlineProber.h"
#include "testbed/kestrel-server/CServerSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vm::kserver {

namespace {

// Passed to CTcpService: a fifth control connection is closed as soon as it is accepted.
constexpr int kMaxControlConnections = 4;
// Poll timeout of both read loops, so a set stop flag is noticed within 200 ms.
constexpr int kSliceMs = 200;
// Longest partial line kept while waiting for its newline: stdin drops it, a port connection is
// ended.
constexpr std::size_t kMaxLine = 8192;

// Accepts only whole decimal text in 0..0x7FFFFFFF; "12a" and "-1" fail, and `value` is left
// untouched on failure. The empty check is needed because strtol on "" leaves `end` at the
// terminator and would otherwise give 0.
bool Number(const std::string& text, int& value) {
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number < 0 || number > 0x7FFFFFFF) return false;
    value = int(number);
    return true;
}

// Denied reads "no such user"; Failed, and any value not listed, falls through to "database
// failure".
const char* ResultText(StoreResult result) {
    switch (result) {
    case StoreResult::Ok: return "ok";
    case StoreResult::Exists: return "exists";
    case StoreResult::NotFound: return "not found";
    case StoreResult::Denied: return "no such user";
    case StoreResult::Invalid: return "invalid";
    case StoreResult::Failed: break;
    }
    return "database failure";
}

}  // namespace

// The handler captures `this` but runs only after StartPort has started the service, so every
// member is built by then.
CServerControl::CServerControl(CAccountStore& store, CLoginServer& login, COnlineProber& prober)
    : store_(store),
      login_(login),
      prober_(prober),
      port_(kMaxControlConnections, [this](int fd, const std::atomic<bool>& stop) { ServePort(fd, stop); }) {}

CServerControl::~CServerControl() { Stop(); }

// stop_ is set before the join because StdinLoop checks it once per poll slice. A second call
// (main calls Stop, then the destructor does) skips the join, since the thread is no longer
// joinable.
void CServerControl::Stop() {
    stop_ = true;
    if (stdinThread_.joinable()) stdinThread_.join();
    port_.Stop();
}

// Example: `add-user bob "a b\"c"` gives add-user, bob and `a b"c`. An unclosed quote runs to the
// end of the line, `""` gives an empty word, and `"a"b` gives two words, a and b.
std::vector<std::string> CServerControl::Words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        // CR counts as a separator, so lines ending in CRLF parse like LF lines.
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                // A backslash that is the last character of the line is kept as itself.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    ++i;
                    word += line[i] == 'n' ? '\n' : line[i] == 'r' ? '\r' : line[i];
                } else {
                    word += line[i];
                }
            }
            // Without a closing quote this moves i past the end; the outer loop condition still
            // stops.
            ++i;  // the closing quote
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
        }
        words.push_back(word);
    }
    return words;
}

// The lock means commands from stdin and from port connections never run their store and login
// calls side by side. A blank line gives an empty reply, and nothing is written for it. Verbs are
// matched case-sensitively, and every non-empty reply ends in a newline.
std::string CServerControl::Execute(const std::string& line) {
    std::lock_guard lock(executeMutex_);
    const std::vector<std::string> w = Words(line);
    if (w.empty()) return "";
    const std::string& verb = w[0];
    const std::size_t n = w.size();
    auto usage = [&] { return "error " + verb + ": wrong arguments (see --help)\n"; };
    auto answer = [&](StoreResult result) {
        return result == StoreResult::Ok ? "ok " + verb + "\n" : "error " + verb + ": " + ResultText(result) + "\n";
    };
    // Stays 0 when the optional numeric argument is left out; it is then the device type, parent
    // group or group given to the store.
    int number = 0;

    // Only sets the flag; main's wait loop sees it and shuts the server down.
    if (verb == "quit") {
        quit_ = true;
        return "ok quit\n";
    }
    if (verb == "sessions") return "ok sessions " + std::to_string(login_.LoggedInSessions()) + "\n";
    if (verb == "add-user") {
        if (n < 3 || n > 4) return usage();
        // The optional fourth word is passed as an empty string when missing.
        return answer(store_.AddUser(w[1], w[2], n == 4 ? w[3] : std::string()));
    }
    if (verb == "add-group") {
        if (n < 3 || n > 4 || (n == 4 && !Number(w[3], number))) return usage();
        // AddGroup reports failure with a negative id, which gets one fixed error text.
        const int id = store_.AddGroup(w[1], w[2], number);
        return id < 0 ? "error add-group: no such user or parent\n" : "ok group " + std::to_string(id) + "\n";
    }
    if (verb == "add-device") {
        if (n < 4 || n > 5 || (n == 5 && !Number(w[4], number))) return usage();
        DeviceRow device;
        device.hid = w[1];
        device.name = w[2];
        device.url = w[3];
        device.type = number;
        // The versions are fixed, the same ones SeedDemo in main.cpp writes.
        device.hversion = "1.0";
        device.sversion = "5.1";
        const StoreResult result = store_.PutDevice(device);
        // Clients are told of the device only after the store accepted it.
        if (result == StoreResult::Ok) login_.PushDevInfo(device.hid);
        return answer(result);
    }
    if (verb == "bind") {
        if (n < 3 || n > 4 || (n == 4 && !Number(w[3], number))) return usage();
        // The optional group defaults to 0; on success the bound device is announced to logged-in
        // clients.
        const StoreResult result = store_.Bind(w[1], w[2], number);
        if (result == StoreResult::Ok) login_.PushDevInfo(w[2]);
        return answer(result);
    }
    if (verb == "unbind") {
        if (n != 3) return usage();
        // Unlike bind, nothing is pushed to clients after an unbind.
        return answer(store_.Unbind(w[1], w[2]));
    }
    if (verb == "alarm") {
        if (n < 3 || n > 4) return usage();
        // The message defaults to the title; the reply carries the number PushAlarm returns.
        return "ok alarm sent " + std::to_string(login_.PushAlarm(w[1], w[2], n == 4 ? w[3] : w[2])) + "\n";
    }
    if (verb == "notify") {
        if (n != 2) return usage();
        return "ok notify sent " + std::to_string(login_.PushDevInfo(w[1])) + "\n";
    }
    if (verb == "online") {
        if (n != 2) return usage();
        return std::string("ok online ") + (prober_.IsOnline(w[1]) ? "1" : "0") + "\n";
    }
    if (verb == "devices") {
        if (n != 2) return usage();
        // One line per device, then "ok devices"; a user with no devices gets only the ok line.
        std::string out;
        for (const DeviceRow& d : store_.Devices(w[1]))
            out += "device " + d.hid + " group " + std::to_string(d.groupId) + " online " +
                   (prober_.IsOnline(d.hid) ? "1" : "0") + " url " + d.url + " name " + d.name + "\n";
        return out + "ok devices\n";
    }
    return "error " + verb + ": unknown command\n";
}

void CServerControl::StartStdin() {
    stdinThread_ = std::thread([this] { StdinLoop(); });
}

// Polls fd 0 so that stop_ is checked every slice. End of input or a read error ends the loop for
// good, while the servers keep running.
void CServerControl::StdinLoop() {
    std::string pending;
    char buffer[512];
    while (!stop_) {
        pollfd entry{0, POLLIN, 0};
        if (::poll(&entry, 1, kSliceMs) <= 0) continue;
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got <= 0) return;  // stdin closed: no more commands from there; the servers keep running
        pending.append(buffer, std::size_t(got));
        // Each pass runs one complete line and erases it together with its newline; "a\nb\nc" runs
        // a and b, and keeps "c" for the next read.
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            const std::string reply = Execute(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            std::fputs(reply.c_str(), stdout);
            std::fflush(stdout);
        }
        // A partial line longer than 8192 bytes is thrown away; bytes that follow, up to the next
        // newline, then form a line of their own.
        if (pending.size() > kMaxLine) pending.clear();
    }
}

// Returns the bound port, not the argument, so a request for port 0 reports the port the system
// picked.
int CServerControl::StartPort(int port) { return port_.Start(port) ? port_.Port() : -1; }

// Ends when the service stops, when the control stops, when the peer closes, on a failed send, or
// when a partial line passes kMaxLine. The service then shuts the socket down and closes it.
void CServerControl::ServePort(int fd, const std::atomic<bool>& stop) {
    std::string pending;
    char buffer[512];
    while (!stop && !stop_) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, kSliceMs) <= 0) continue;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        pending.append(buffer, std::size_t(got));
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            const std::string reply = Execute(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            if (!CServerSocket::SendAll(fd, reply.data(), reply.size())) return;
        }
        if (pending.size() > kMaxLine) return;
    }
}

}  // namespace vm::kserver
