#pragma once
// Blocking POSIX socket helpers shared by the device command session, the live stream session and
// the account session. Sockets are plain descriptors; -1 means "no socket".
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vm {

struct DeviceParamBlock;

constexpr int kSocketBufferSize = 65536;
// Port on which cameras listen for parameter blocks sent by broadcast.
constexpr std::uint16_t kDeviceSetPort = 8628;

// A connected blocking TCP socket, or -1. `host` is a name or dotted address; when it is null,
// empty or cannot be resolved, 127.0.0.1 is used. The connect is given `timeoutMs`; when `cancel`
// is given and becomes true, the attempt is abandoned within about 50 ms.
int TcpConnect(const char* host, std::uint16_t port, int timeoutMs,
               const std::atomic<bool>* cancel = nullptr);

// Sends every byte (length 0: the C-string length of `data`) with `timeoutMs` as send time-out;
// returns the number of bytes sent (less than asked when a send failed). Sends on one socket are
// serialised: two messages written by different threads never interleave. A peer that went away
// yields a short count, never SIGPIPE.
int SendAll(int socket, const void* data, std::size_t length, int timeoutMs);

// Receives exactly `length` bytes with `timeoutMs` as receive time-out. Returns `length`, -1 when a
// receive failed or the peer closed, 0 at once for socket -1, length 0 or no buffer.
int RecvExact(int socket, void* buffer, std::size_t length, int timeoutMs);

// Sets both buffer sizes; 0 for socket -1, else 1.
int SetSocketBuffers(int size, int socket);

// Waits up to 10 s for the socket to become readable: 1 when it did, 0 on time-out, error or -1.
int WaitReadable(int socket);

// Sends the 1088-byte main parameter block as one UDP datagram to 255.255.255.255:`port` from each
// IPv4 address of this host. 0 when the host name is unknown (nothing sent), -1 when its addresses
// cannot be looked up, otherwise the number of addresses the block was sent from.
int BroadcastParamBlock(std::uint16_t port, const DeviceParamBlock& block);

}  // namespace vm
