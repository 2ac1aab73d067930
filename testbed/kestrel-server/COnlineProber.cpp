/*
 * Runs a background thread that probes devices and keeps their online state: Start launches Loop,
 * which runs a Round and then waits for period_ or for Stop. Round reads the device list and
 * probes it without holding mutex_, then updates online_ under mutex_ and calls onChange_ only
 * after releasing it. Stop joins the thread, so it and the destructor wait for a round in progress
 * to finish.
 */
#include "testbed/kestrel-server/COnlineProber.h"

#include "testbed/kestrel-server/CServerSocket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace vm::kserver {

COnlineProber::COnlineProber(CAccountStore& store, bool anyHost, std::chrono::milliseconds period, ChangeHandler onChange)
    : store_(store), anyHost_(anyHost), period_(period), onChange_(std::move(onChange)) {}

COnlineProber::~COnlineProber() { Stop(); }

void COnlineProber::Start() {
    {
        std::lock_guard lock(mutex_);
        // Reset so that Start after Stop runs rounds again.
        stop_ = false;
    }
    thread_ = std::thread([this] { Loop(); });
}

void COnlineProber::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The joinable check lets Stop run twice or before Start, as the destructor may.
    if (thread_.joinable()) thread_.join();
}

std::string COnlineProber::Key(const std::string& hid) {
    std::string key = hid;
    for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

bool COnlineProber::IsOnline(const std::string& hid) {
    std::lock_guard lock(mutex_);
    // Lookups ignore case, so "abc" and "ABC" share one state.
    const auto found = online_.find(Key(hid));
    // A device not yet probed counts as offline.
    return found != online_.end() && found->second;
}

bool COnlineProber::ProbeAddress(const std::string& url, bool anyHost, std::string& host, std::uint16_t& port) {
    std::size_t start = 0;
    // The `<=` bound makes the part after the last ';' (or a list without ';') be examined too.
    while (start <= url.size()) {
        const std::size_t end = std::min(url.find(';', start), url.size());
        const std::string element = url.substr(start, end - start);
        start = end + 1;
        std::string rest;
        // An element without either scheme leaves rest empty and is skipped by the colon check
        // below.
        for (const char* scheme : {"ssp://", "ddns://"})
            if (element.rfind(scheme, 0) == 0) rest = element.substr(std::char_traits<char>::length(scheme));
        const auto colon = rest.find(':');
        if (colon == std::string::npos) continue;
        const std::string portText = rest.substr(colon + 1);
        // At most five digits keeps stoi from overflowing; values such as 99999 are then rejected
        // by the range check.
        if (portText.empty() || portText.size() > 5 ||
            !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const int number = std::stoi(portText);
        in_addr address{};
        const std::string candidate = rest.substr(0, colon);
        if (number <= 0 || number > 0xFFFF || inet_pton(AF_INET, candidate.c_str(), &address) != 1) continue;
        // Without anyHost only addresses whose first octet is 127 are accepted.
        if (!anyHost && (ntohl(address.s_addr) >> 24) != 127) continue;
        host = candidate;
        port = std::uint16_t(number);
        return true;
    }
    return false;
}

void COnlineProber::Loop() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        lock.unlock();
        Round();
        lock.lock();
        wake_.wait_for(lock, period_, [this] { return stop_; });
    }
}

void COnlineProber::Round() {
    std::vector<DeviceRow> devices = store_.AllDevices();
    // Devices past the first 256 are not probed and keep their earlier state, or none.
    if (devices.size() > std::size_t(kMaxDevicesPerRound)) devices.resize(kMaxDevicesPerRound);
    std::vector<CServerSocket::Target> targets(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i)
        ProbeAddress(devices[i].url, anyHost_, targets[i].host, targets[i].port);  // port 0: never reached
    const std::vector<bool> reached = CServerSocket::ProbeAll(targets, kProbeTimeoutMs);

    std::vector<std::pair<std::string, bool>> changes;
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < devices.size(); ++i) {
            // operator[] creates a false entry for a new device, so a first probe reports a change
            // only when the device is reached.
            bool& state = online_[Key(devices[i].hid)];
            if (state != reached[i]) changes.emplace_back(devices[i].hid, reached[i]);
            state = reached[i];
        }
    }
    // Handlers run on the prober thread, after the lock is released.
    for (const auto& [hid, online] : changes) onChange_(hid, online);
}

}  // namespace vm::kserver
