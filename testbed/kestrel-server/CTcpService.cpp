/*
 * Runs a loopback TCP listener. An accept thread waits in 200 ms slices, joins connections that
 * have finished, and starts one thread per new socket, which runs the handler with the shared stop
 * flag. Connections live in a list of unique_ptr guarded by mutex_. A handler thread touches only
 * its own entry, and marks it finished at the end. Stop wakes every handler by shutting its socket
 * down, then joins them outside the lock.
 */
#include "testbed/kestrel-server/CTcpService.h"

#include "testbed/kestrel-server/CServerSocket.h"

#include <sys/socket.h>

namespace vm::kserver {

namespace {
constexpr int kAcceptSliceMs = 200;
}

CTcpService::CTcpService(int maxConnections, Handler handler)
    : maxConnections_(maxConnections), handler_(std::move(handler)) {}

CTcpService::~CTcpService() { Stop(); }

bool CTcpService::Start(int port) {
    listener_ = CServerSocket::ListenLoopback(port, port_);
    if (listener_ < 0) return false;
    // Reset before the accept thread starts, so a service that was stopped can run again.
    stop_ = false;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void CTcpService::AcceptLoop() {
    while (!stop_) {
        int fd = CServerSocket::AcceptWithin(listener_, kAcceptSliceMs);
        // Runs after every wait, even one without a connection, so finished threads are joined
        // within about one slice.
        ReapFinished();
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        // The limit counts entries not yet reaped, including finished ones that are still waiting
        // for the next ReapFinished.
        if (stop_ || int(connections_.size()) >= maxConnections_) {
            CServerSocket::Close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        Connection* raw = connection.get();
        raw->fd = fd;
        // `raw` stays valid because the Connection is on the heap and is erased only after this
        // thread is joined.
        raw->thread = std::thread([this, raw] {
            handler_(raw->fd, stop_);
            // The peer sees the end at once; the descriptor itself is closed when the thread is reaped.
            ::shutdown(raw->fd, SHUT_RDWR);
            // Set last, so the reaper never closes a descriptor that the handler is still using.
            raw->finished = true;
        });
        connections_.push_back(std::move(connection));
    }
}

void CTcpService::ReapFinished() {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (!(*it)->finished) {
            ++it;
            continue;
        }
        (*it)->thread.join();
        CServerSocket::Close((*it)->fd);
        it = connections_.erase(it);
    }
}

void CTcpService::Stop() {
    stop_ = true;
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::lock_guard lock(mutex_);
        // Shutting the sockets down wakes handlers blocked in poll or recv, which then see end of
        // stream.
        for (auto& connection : connections_) ::shutdown(connection->fd, SHUT_RDWR);
    }
    // The handlers see the stop flag within one poll slice; no lock is held while joining.
    std::list<std::unique_ptr<Connection>> ending;
    {
        std::lock_guard lock(mutex_);
        // Moved out under the lock and joined without it.
        ending.swap(connections_);
    }
    for (auto& connection : ending) {
        connection->thread.join();
        CServerSocket::Close(connection->fd);
    }
    CServerSocket::Close(listener_);
}

}  // namespace vm::kserver
