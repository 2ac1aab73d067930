/*
 * Builds zero-filled DeviceInfo records from a DeviceSpec, polls a condition while pumping the Qt
 * event loop, and provides PaneProbe, a window registered with CWindowRegistry that collects
 * notices. PaneProbe registers its owned QObject in the constructor and unregisters the handle in
 * the destructor. The handler and Notices share notices_ under mutex_, so they may run on
 * different threads.
 */
#include "tests/media/PlayerTestSupport.h"

#include "client/platform/CCodePage.h"
#include "client/platform/CWindowRegistry.h"

#include <QCoreApplication>

#include <cstring>
#include <thread>

namespace vm::test {

DeviceInfo MakeDevice(const DeviceSpec& spec) {
    DeviceInfo device;
    // Zeroing first leaves every byte past the copied text at zero. Only the name is copied with
    // the UTF-8 flag, matching nameCoding.
    std::memset(&device, 0, sizeof device);
    device.isLocal = spec.isLocal ? 1 : 0;
    device.status = spec.status;
    device.nameCoding = kNameCodingUtf8;
    CCodePage::CopyToField(device.address, sizeof device.address, spec.address, false);
    CCodePage::CopyToField(device.deviceId, sizeof device.deviceId, spec.deviceId, false);
    CCodePage::CopyToField(device.name, sizeof device.name, spec.name, true);
    CCodePage::CopyToField(device.userName, sizeof device.userName, spec.user, false);
    CCodePage::CopyToField(device.password, sizeof device.password, spec.password, false);
    return device;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // The condition is tested before the deadline, so even a zero timeout polls it once.
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

PaneProbe::PaneProbe() : window_(std::make_unique<QObject>()) {
    handle_ = CWindowRegistry::Register(window_.get(), [this](unsigned msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (msg == WM_COMMAND && wParam == 0x4000) {
            std::lock_guard lock(mutex_);
            notices_.push_back(static_cast<long>(lParam));
        }
        return 0;
    });
}

PaneProbe::~PaneProbe() { CWindowRegistry::Unregister(handle_); }

std::vector<long> PaneProbe::Notices() {
    std::lock_guard lock(mutex_);
    return notices_;
}

}  // namespace vm::test
