/*
 * Answers the local network discovery protocol for every simulated camera through one shared UDP
 * socket bound to the request port. Start binds it and starts Run, which polls in 200 ms slices so
 * that the destructor's stop_ flag is seen quickly. Each datagram of exactly one DeviceParamBlock
 * is offered to each running, discovery-enabled camera. Report requests from loopback senders are
 * answered with a block sent from a fresh socket bound to that camera's address; set blocks from
 * any sender go to the camera, which decides whether they apply to it.
 */
#include "testbed/camsim/CSimDiscovery.h"

#include "client/device/DeviceParamBlock.h"
#include "testbed/camsim/CSimCamera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vm::camsim {

CSimDiscovery::CSimDiscovery(std::vector<CSimCamera*> cameras) : cameras_(std::move(cameras)) {}

CSimDiscovery::~CSimDiscovery() {
    // The thread ends within one poll interval after this; the socket is closed only after the
    // join, so Run never polls a closed descriptor.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) ::close(socket_);
}

bool CSimDiscovery::Start(std::string& error) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    const int one = 1;
    // The reuse options let another process on this machine bind the same request port.
    setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(socket_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // Broadcasts arrive addressed to 255.255.255.255, so the socket binds the wildcard address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kRequestPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = std::string("cannot bind UDP port 8628: ") + std::strerror(errno);
        return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void CSimDiscovery::Report(const CSimCamera& camera, const void* block, std::uint32_t toAddress) const {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    // Sent from the camera's own address, which its report names as its wired IP.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // Binding is skipped for a wildcard or unparsable address, and a failed bind is ignored, so
    // the kernel then chooses the source address.
    if (inet_pton(AF_INET, camera.Config().bind.c_str(), &from.sin_addr) == 1 && from.sin_addr.s_addr != htonl(INADDR_ANY))
        ::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kReportPort);
    // The reply goes to the sender's address, which Run has already checked to be loopback.
    to.sin_addr.s_addr = toAddress;
    ::sendto(s, block, sizeof(DeviceParamBlock), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(s);
}

void CSimDiscovery::Run() {
    DeviceParamBlock block;
    while (!stop_) {
        pollfd entry{socket_, POLLIN, 0};
        // Timeouts and poll errors both loop back to check stop_.
        if (::poll(&entry, 1, 200) <= 0) continue;
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t n = ::recvfrom(socket_, &block, sizeof block, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
        // Datagrams of any other size, including truncated ones, are ignored.
        if (n != ssize_t(sizeof block)) continue;
        // Reports go back to the requester only when it is on this machine: the simulator
        // never sends to another host.
        const bool loopback = (ntohl(sender.sin_addr.s_addr) >> 24) == 127;
        for (CSimCamera* camera : cameras_) {
            // Cameras that are stopped, restarting or have discovery turned off are silent.
            if (!camera->DiscoveryEnabled() || !camera->Running()) continue;
            if (block.command == kParamRequestReports && loopback) {
                const DeviceParamBlock report = camera->MainReport();
                Report(*camera, &report, sender.sin_addr.s_addr);
            } else if (block.command == kParamRequestMobile && loopback && camera->Config().mobile) {
                const DeviceParamBlock report = camera->MobileReport();
                Report(*camera, &report, sender.sin_addr.s_addr);
            } else if (block.command == kParamSetMain || block.command == kParamSetMobile) {
                camera->ApplyBroadcastBlock(block);
            }
        }
    }
}

}  // namespace vm::camsim
