/*
 * Runs the reachability check of the local devices. Start launches a worker whose Body waits one
 * period at a time and, once Request has set pending_, runs ProbePass. A pass copies the targets
 * under treeLock_, probes them with ProbeOnce without the lock, then retakes the lock to write the
 * states; the thread's waker sets cancel_, so a Stop interrupts a probe within one poll slice.
 */
#include "client/shell/CDeviceTreeProbe.h"

#include "client/shell/CDeviceTreeModel.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vm {

namespace {

constexpr int kPollSliceMs = 50;  // how quickly a probe notices a stop

// Owns a socket descriptor and closes it on every return path of ProbeOnce.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

CDeviceTreeProbe::CDeviceTreeProbe(std::mutex& treeLock, DeviceList& localList, std::function<void()> passDone)
    : treeLock_(treeLock), localList_(localList), passDone_(std::move(passDone)) {
    thread_.SetWaker([this] { cancel_.store(true); });
}

CDeviceTreeProbe::~CDeviceTreeProbe() { Stop(); }

void CDeviceTreeProbe::Start() {
    if (thread_.Running()) return;
    // Cleared before the thread starts; otherwise a cancel left by an earlier Stop would end every
    // probe of the new thread at once.
    cancel_.store(false);
    thread_.Start([this](CWorkerThread& self) { Body(self); });
}

bool CDeviceTreeProbe::Stop() { return thread_.Stop(kStopBound); }

std::int32_t CDeviceTreeProbe::LoadStatus(const DeviceInfo& device) {
    return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(device.status)).load();
}

void CDeviceTreeProbe::StoreStatus(DeviceInfo& device, std::int32_t status) {
    std::atomic_ref<std::int32_t>(device.status).store(status);
}

CDeviceTreeProbe::Reach CDeviceTreeProbe::ProbeOnce(const std::string& host, std::uint16_t port,
                                                    std::chrono::milliseconds timeout,
                                                    const std::atomic<bool>* cancel) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Only dotted IPv4 text is accepted; a host name yields kUnknown, and the pass then leaves
    // that device's status as it was.
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return Reach::kUnknown;
    Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return Reach::kUnknown;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return Reach::kOnline;
    // A non-blocking connect normally reports EINPROGRESS; any other error, such as an immediate
    // refusal, counts as offline.
    if (errno != EINPROGRESS) return Reach::kOffline;
    // Waits in 50 ms slices so cancel is checked between them: a 1,000 ms timeout gives at most 20
    // polls.
    for (auto left = timeout; left.count() > 0; left -= std::chrono::milliseconds(kPollSliceMs)) {
        if (cancel && cancel->load()) return Reach::kUnknown;
        pollfd watch{socket.get(), POLLOUT, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), kPollSliceMs)));
        if (ready < 0 && errno != EINTR) return Reach::kOffline;
        if (ready <= 0) continue;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Reach::kOffline;
        return error == 0 ? Reach::kOnline : Reach::kOffline;
    }
    return Reach::kOffline;  // timed out
}

void CDeviceTreeProbe::Body(CWorkerThread& self) {
    while (!self.WaitForStop(kPeriod)) {
        // Without a request the loop only waits for the next period or a stop.
        if (!pending_.load()) continue;
        ProbePass(self);
        // A stopped pass returns before pending_ is cleared, so its request stays pending and
        // passDone_ is not called.
        if (self.StopRequested()) return;
        pending_.store(false);
        if (passDone_) passDone_();
    }
}

void CDeviceTreeProbe::ProbePass(CWorkerThread& self) {
    struct Target {
        DeviceInfo* record;
        CDeviceTreeModel::ProbeTarget where;
        Reach reach = Reach::kUnknown;
    };
    std::vector<Target> targets;
    {
        std::lock_guard lock(treeLock_);
        for (const auto& record : localList_) {
            if (record->isGroup) continue;
            // Raw pointers are kept so the probes can run without treeLock_; they are dereferenced
            // again only after the listing check below.
            if (auto where = CDeviceTreeModel::ProbeTargetOf(*record)) targets.push_back({record.get(), *where});
        }
    }
    for (Target& target : targets) {
        if (self.StopRequested()) return;
        target.reach = ProbeOnce(target.where.host, target.where.port, kConnectTimeout, &cancel_);
    }
    std::lock_guard lock(treeLock_);
    for (const Target& target : targets) {
        // kUnknown (cancelled, unusable address or no socket) leaves the status untouched.
        if (target.reach == Reach::kUnknown) continue;
        // The user may have removed the entry meanwhile: only records still listed are written.
        const bool listed = std::any_of(localList_.begin(), localList_.end(),
                                        [&](const auto& record) { return record.get() == target.record; });
        if (listed) StoreStatus(*target.record, target.reach == Reach::kOnline ? kStatusOnline : 0);
    }
}

}  // namespace vm
