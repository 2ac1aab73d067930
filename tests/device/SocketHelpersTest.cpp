// The socket helpers against real loopback sockets.
#include "client/device/DeviceParamBlock.h"
#include "client/device/SocketHelpers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace vm {
namespace {

// A listening loopback TCP socket on a free port.
struct Listener {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    std::uint16_t port = 0;
    Listener() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The zeroed port asks the kernel for any free port, and getsockname reads the chosen one
        // back.
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        listen(fd, 4);
    }
    ~Listener() { close(fd); }
    int Accept() const { return accept(fd, nullptr, nullptr); }
};

// A loopback port with nothing listening on it.
std::uint16_t ClosedPort() {
    Listener l;
    // The listener closes when it leaves scope, so nothing listens on the returned port unless
    // another socket takes it in the meantime.
    return l.port;  // closed again when l goes
}

TEST(SocketHelpersTest, ConnectsToNamesAddressesAndLoopbackFallback) {
    Listener listener;
    // The empty and null hosts must also reach the loopback listener, so TcpConnect falls back to
    // loopback for both.
    for (const char* host : {"127.0.0.1", "localhost", "", static_cast<const char*>(nullptr)}) {
        const int fd = TcpConnect(host, listener.port, 2000);
        ASSERT_GE(fd, 0) << (host ? host : "(null)");
        const int peer = listener.Accept();
        EXPECT_GE(peer, 0);
        close(peer);
        close(fd);
    }
    EXPECT_EQ(TcpConnect("127.0.0.1", ClosedPort(), 2000), -1);
}

TEST(SocketHelpersTest, ConnectAbandonsWhenCancelled) {
    std::atomic<bool> cancel{true};
    Listener listener;
    // The flag is already set, so TcpConnect gives up with -1 even though the listener would
    // accept.
    EXPECT_EQ(TcpConnect("127.0.0.1", listener.port, 2000, &cancel), -1);
}

TEST(SocketHelpersTest, RecvExactAssemblesPiecesAndReportsClosure) {
    Listener listener;
    const int fd = TcpConnect("127.0.0.1", listener.port, 2000);
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    char buffer[16] = {};
    // An invalid descriptor, a zero size and a null buffer each return 0 without reading.
    EXPECT_EQ(RecvExact(-1, buffer, 4, 100), 0);
    EXPECT_EQ(RecvExact(fd, buffer, 0, 100), 0);
    EXPECT_EQ(RecvExact(fd, nullptr, 4, 100), 0);

    std::thread writer([peer] {
        // Four sends of 2, 2, 4 and 6 bytes, 20 ms apart, so RecvExact must gather its 14 bytes
        // from several reads.
        for (const char* piece : {"01", "00", "2003", "000000"}) {
            send(peer, piece, std::strlen(piece), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        close(peer);
    });
    EXPECT_EQ(RecvExact(fd, buffer, 14, 2000), 14);
    EXPECT_EQ(std::string(buffer, 14), "01002003000000");
    // -1 separates a closed peer from the 0 returned for bad arguments.
    EXPECT_EQ(RecvExact(fd, buffer, 1, 2000), -1);  // peer closed
    writer.join();
    close(fd);
}

TEST(SocketHelpersTest, SendAllToAVanishedPeerFailsWithoutSignal) {
    Listener listener;
    const int fd = TcpConnect("127.0.0.1", listener.port, 2000);
    // The accepted side is closed at once, and the pause lets that close reach the client before
    // it sends.
    close(listener.Accept());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string big(1 << 20, 'x');
    int sent = static_cast<int>(big.size());
    // Early sends can still fit into kernel buffers before the peer's reset arrives, so up to five
    // 1 MiB sends are tried until one comes up short.
    for (int i = 0; i < 5 && sent == static_cast<int>(big.size()); ++i) {
        sent = SendAll(fd, big.data(), big.size(), 1000);
    }
    // A SIGPIPE would have ended the test process, so reaching this check shows SendAll fails
    // without one.
    EXPECT_LT(sent, static_cast<int>(big.size()));  // and the process is still alive
    EXPECT_EQ(SendAll(-1, "x", 1, 1000), 0);
    close(fd);
}

TEST(SocketHelpersTest, MessagesFromSeveralThreadsNeverInterleave) {
    Listener listener;
    const int fd = TcpConnect("127.0.0.1", listener.port, 2000);
    const int peer = listener.Accept();
    // Three threads of 40 messages give 120 messages of 48 KiB each for the reader below.
    constexpr std::size_t kMessage = 48 * 1024;  // larger than one send usually takes
    constexpr int kPerThread = 40;
    std::vector<std::thread> senders;
    for (char tag : {'a', 'b', 'c'}) {
        // All three threads write on the same socket at once, and each sender fills its message
        // with its own tag character.
        senders.emplace_back([fd, tag] {
            const std::string message(kMessage, tag);
            for (int i = 0; i < kPerThread; ++i) SendAll(fd, message.data(), message.size(), 5000);
        });
    }
    std::string block(kMessage, '\0');
    int whole = 0;
    for (int i = 0; i < 3 * kPerThread; ++i) {
        ASSERT_EQ(RecvExact(peer, block.data(), block.size(), 5000), static_cast<int>(kMessage));
        // Each read takes exactly one message length, so a block counts as whole only if every
        // byte equals its first. Interleaved sends would mix tags or shift the block boundaries.
        whole += block.find_first_not_of(block[0]) == std::string::npos;
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(whole, 3 * kPerThread);
    close(peer);
    close(fd);
}

TEST(SocketHelpersTest, BufferSizesAndReadability) {
    // An invalid descriptor makes SetSocketBuffers report 0, and WaitReadable on one reports 0
    // too.
    EXPECT_EQ(SetSocketBuffers(kSocketBufferSize, -1), 0);
    EXPECT_EQ(WaitReadable(-1), 0);
    Listener listener;
    const int fd = TcpConnect("127.0.0.1", listener.port, 2000);
    const int peer = listener.Accept();
    EXPECT_EQ(SetSocketBuffers(kSocketBufferSize, fd), 1);
    int size = 0;
    socklen_t n = sizeof size;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &n);
    EXPECT_GE(size, kSocketBufferSize);  // the kernel doubles what it is given
    send(peer, "x", 1, 0);
    EXPECT_EQ(WaitReadable(fd), 1);
    close(peer);
    close(fd);
}

TEST(SocketHelpersTest, BroadcastReachesALocalListener) {
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    getsockname(udp, reinterpret_cast<sockaddr*>(&a), &n);

    DeviceParamBlock block{};
    block.command = kParamRequestReports;
    std::strcpy(block.commandName, kParamNameGet);
    // Broadcasts to the port the UDP socket was given. A result of zero or less means nothing was
    // sent, and the test is skipped.
    const int sentFrom = BroadcastParamBlock(ntohs(a.sin_port), block);
    if (sentFrom <= 0) {
        close(udp);
        GTEST_SKIP() << "this host's name has no IPv4 address here (" << sentFrom << ")";
    }
    pollfd pfd{udp, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 2000), 1);
    DeviceParamBlock received{};
    EXPECT_EQ(recv(udp, &received, sizeof received + 1, 0), static_cast<ssize_t>(sizeof block));
    // The datagram must carry the struct's bytes unchanged.
    EXPECT_EQ(std::memcmp(&received, &block, sizeof block), 0);
    close(udp);
}

}  // namespace
}  // namespace vm
