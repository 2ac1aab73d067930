#pragma once
// The TCP socket of one session, shared by the thread that reads from it and the threads that send
// on it. Sends are serialised; the socket is never closed while a send on it is under way, so a
// send can never reach a socket that reused the number; and once shut down for good, a blocked read
// or send returns and no new socket is taken on.
#include <atomic>
#include <mutex>
#include <string_view>

namespace vm {

class CSocketSender {
public:
    CSocketSender() = default;
    ~CSocketSender() { CloseSocket(); }
    CSocketSender(const CSocketSender&) = delete;
    CSocketSender& operator=(const CSocketSender&) = delete;

    // Takes `socket` on, closing the previous one. After ShutdownForGood the socket is closed at
    // once and false returned.
    bool Install(int socket);
    // Closes the socket (if any); later sends fail until the next Install.
    void CloseSocket();
    // Wakes every blocked read or send on the current socket and refuses further Installs.
    void ShutdownForGood();
    bool ShutDown() const { return shutDown_.load(); }

    // SendAll of the whole message (1000 ms unless told); 0 when there is no socket.
    int Send(std::string_view message, int timeoutMs = 1000);

    // For the one thread that reads; -1 when none.
    int Socket() const { return socket_.load(); }
    bool IsOpen() const { return socket_.load() >= 0; }

private:
    void ReplaceLocked(int socket);

    std::mutex changeMutex_;  // Install / Close / Shutdown
    std::mutex sendMutex_;    // held across a send; a change waits for it
    std::atomic<int> socket_{-1};
    std::atomic<bool> shutDown_{false};
};

}  // namespace vm
