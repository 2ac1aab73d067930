#pragma once
// The worker's connection to the login server. Several threads use it: the receive thread reads,
// the login, heartbeat and user-interface threads send, and logout closes it. Sends are whole
// messages; Shutdown wakes a blocked read without giving the descriptor away, so a number is never
// closed while another thread may still use it through this object.
#include <mutex>

namespace vm {

class CSessionSocket {
public:
    CSessionSocket() = default;
    ~CSessionSocket() { Close(); }
    CSessionSocket(const CSessionSocket&) = delete;
    CSessionSocket& operator=(const CSessionSocket&) = delete;

    // Takes ownership of a connected socket (closing a previous one).
    void Attach(int socket);
    // The descriptor for reading, or -1. Only the receive thread reads.
    int descriptor() const;
    bool IsOpen() const { return descriptor() >= 0; }
    // Sends the whole message (send time-out 0x7FFFFFFF ms); false without a socket or when short.
    bool Send(const char* data, int length);
    // Wakes a blocked read or send (the socket stays allocated until Close).
    void Shutdown();
    void Close();

private:
    // `stateMutex_` guards the number and is never held while blocking; `sendMutex_` is held for
    // a whole send, and Close takes it before closing, so no send ever uses a closed number.
    mutable std::mutex stateMutex_;
    std::mutex sendMutex_;
    int socket_ = -1;
};

}  // namespace vm
