#pragma once
// The account-service settings of CameraClient.ini (section "CameraClient"), read once, and the
// server pairs the worker connects to. Every connection, login or registration, uses slot
// (failure counter modulo 2) of its pair, so a failed connection switches to the other server
// of the pair for the next attempt; the counter is shared by both pairs and never reset.
#include <atomic>
#include <cstdint>
#include <filesystem>

namespace vm {

class CServiceSettings {
public:
    static constexpr const char* kSection = "CameraClient";
    static constexpr const char* kFileName = "CameraClient.ini";
    // Deployment values: the service's host names. They live under the reserved ".invalid" domain
    // until a deployment writes its own into CameraClient.ini; a name that does not resolve is
    // taken as 127.0.0.1, so an unconfigured client reaches a kestrel-server on this machine.
    static constexpr const char* kPrimaryRegisterHost = "register1.account.vistamon.invalid";
    static constexpr const char* kSecondaryRegisterHost = "register2.account.vistamon.invalid";
    static constexpr const char* kPrimaryLoginHost = "login1.account.vistamon.invalid";
    static constexpr const char* kSecondaryLoginHost = "login2.account.vistamon.invalid";
    static constexpr std::size_t kHostSlotSize = 256;
    static constexpr std::size_t kHostTextLimit = 1023;

    // Reads `file` (default: CameraClient.ini in the program folder); missing keys take defaults.
    explicit CServiceSettings(const std::filesystem::path& file = {});

    std::uint16_t registerPort() const { return registerPort_; }   // "Registerport", 5560
    std::uint16_t loginPort() const { return loginPort_; }         // "Loginport", 5590
    std::uint16_t deviceGetPort() const { return deviceGetPort_; } // "DeviceGetPort", 8629
    std::uint16_t deviceSetPort() const { return deviceSetPort_; } // "DeviceSetPort", 8628
    // "UseLiteVersion": lite mode when > 0; also the seconds a pane may show video in lite mode.
    int liteSeconds() const { return liteSeconds_; }
    bool liteMode() const { return liteSeconds_ > 0; }
    int largeVideoSecond() const { return largeVideoSecond_; }  // "LargeVideoSecond", 120

    // The host of slot 0 or 1 (ANSI, terminated).
    const char* registerHost(int slot) const { return registerHosts_[slot & 1]; }
    const char* loginHost(int slot) const { return loginHosts_[slot & 1]; }

    // Server choice by the shared failure counter.
    int failureCount() const { return failures_.load(); }
    void CountFailure() { failures_.fetch_add(1); }
    int CurrentSlot() const { return failures_.load() % 2; }
    const char* CurrentLoginHost() const { return loginHost(CurrentSlot()); }
    const char* CurrentRegisterHost() const { return registerHost(CurrentSlot()); }

private:
    std::uint16_t registerPort_ = 5560;
    std::uint16_t loginPort_ = 5590;
    std::uint16_t deviceGetPort_ = 8629;
    std::uint16_t deviceSetPort_ = 8628;
    int liteSeconds_ = 0;
    int largeVideoSecond_ = 120;
    char registerHosts_[2][kHostSlotSize] = {};
    char loginHosts_[2][kHostSlotSize] = {};
    std::atomic<int> failures_{0};
};

}  // namespace vm
