/*
 * Wraps one socket descriptor that several threads share. Attach swaps in a new number, and Send
 * writes a whole message while holding sendMutex_. Close takes the number out under stateMutex_,
 * shuts it down, then waits for sendMutex_, so a running send ends before the descriptor is
 * closed.
 */
#include "client/account/CSessionSocket.h"

#include "client/device/SocketHelpers.h"

#include <sys/socket.h>
#include <unistd.h>

namespace vm {

namespace {
// The largest int value, passed to SendAll as its time-out.
constexpr int kSendTimeoutMs = 0x7FFFFFFF;
}

void CSessionSocket::Attach(int socket) {
    Close();
    std::lock_guard lock(stateMutex_);
    socket_ = socket;
}

int CSessionSocket::descriptor() const {
    std::lock_guard lock(stateMutex_);
    return socket_;
}

bool CSessionSocket::Send(const char* data, int length) {
    if (!data || length <= 0) return false;
    std::lock_guard sending(sendMutex_);
    const int socket = descriptor();
    if (socket < 0) return false;
    return SendAll(socket, data, static_cast<std::size_t>(length), kSendTimeoutMs) == length;
}

void CSessionSocket::Shutdown() {
    std::lock_guard lock(stateMutex_);
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

void CSessionSocket::Close() {
    int socket = -1;
    {
        std::lock_guard lock(stateMutex_);
        socket = socket_;
        socket_ = -1;
    }
    if (socket < 0) return;
    ::shutdown(socket, SHUT_RDWR);  // ends a send that is blocked on a peer that stopped reading
    std::lock_guard sending(sendMutex_);
    ::close(socket);
}

}  // namespace vm
