/*
 * Holds the socket number in an atomic and uses two locks: changeMutex_ orders Install,
 * CloseSocket and ShutdownForGood, while Send holds sendMutex_ for a whole transfer. ReplaceLocked
 * first shuts the old socket down so a blocked SendAll returns and frees sendMutex_; only then
 * does it store the new number and close the old one.
 */
#include "client/device/CSocketSender.h"

#include "client/device/SocketHelpers.h"

#include <sys/socket.h>
#include <unistd.h>

namespace vm {

bool CSocketSender::Install(int socket) {
    std::lock_guard change(changeMutex_);
    if (shutDown_.load()) {
        // A socket offered after shutdown is closed here, so the caller does not keep it.
        if (socket >= 0) close(socket);
        ReplaceLocked(-1);
        return false;
    }
    ReplaceLocked(socket);
    return true;
}

void CSocketSender::CloseSocket() {
    std::lock_guard change(changeMutex_);
    ReplaceLocked(-1);
}

void CSocketSender::ShutdownForGood() {
    std::lock_guard change(changeMutex_);
    shutDown_.store(true);
    const int current = socket_.load();
    // The socket is only shut down, not closed; its number stays until CloseSocket or the
    // destructor.
    if (current >= 0) shutdown(current, SHUT_RDWR);
}

// Wakes a send in progress on the old socket, waits for it to leave, then swaps.
void CSocketSender::ReplaceLocked(int socket) {
    const int old = socket_.load();
    if (old >= 0) shutdown(old, SHUT_RDWR);
    std::lock_guard sending(sendMutex_);
    socket_.store(socket);
    if (old >= 0) close(old);
}

int CSocketSender::Send(std::string_view message, int timeoutMs) {
    std::lock_guard sending(sendMutex_);
    const int current = socket_.load();
    if (current < 0 || message.empty()) return 0;
    return SendAll(current, message.data(), message.size(), timeoutMs);
}

}  // namespace vm
