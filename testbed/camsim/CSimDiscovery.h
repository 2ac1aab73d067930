#pragma once
// Local-network discovery for every camera of the process: one UDP socket on port 8628 (shared
// with other programs through SO_REUSEADDR/SO_REUSEPORT) receives the broadcast parameter blocks.
// A code 86 request is answered by each camera with its main block (code 87), a code 129 request
// by each mobile-network camera with its mobile report (code 88), both sent to the requester's
// port 8629; set blocks (codes 135 and 128) go to the camera whose serial they carry.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vm::camsim {

class CSimCamera;

class CSimDiscovery {
public:
    static constexpr std::uint16_t kRequestPort = 8628;
    static constexpr std::uint16_t kReportPort = 8629;

    explicit CSimDiscovery(std::vector<CSimCamera*> cameras);
    ~CSimDiscovery();
    CSimDiscovery(const CSimDiscovery&) = delete;
    CSimDiscovery& operator=(const CSimDiscovery&) = delete;

    bool Start(std::string& error);

private:
    void Run();
    void Report(const CSimCamera& camera, const void* block, std::uint32_t toAddress) const;

    std::vector<CSimCamera*> cameras_;
    int socket_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vm::camsim
