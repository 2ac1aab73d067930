#pragma once
// The worker's device directory: applies the service's XML documents ("dev-info", "usr-info",
// "dev-status") to the public and account lists and the user entries, keeps the progress of a
// device-information reply (expected total, received count) and orders the lists.
//
// Bodies come from the network: they are bounded in size, a document type declaration (and with it
// every entity definition) is refused, only the five predefined entities and character references
// are expanded, and every text is cut to its record field.
#include "client/account/CStoreFile.h"
#include "client/account/DeviceInfo.h"

#include <atomic>
#include <cstddef>
#include <ctime>
#include <memory>
#include <string_view>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace vm {

class CKestrelWorker;
struct AlarmMessage;

class CDeviceDirectory {
public:
    // Bodies above this are refused before parsing (a directory of thousands of devices is well
    // below it).
    static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

    explicit CDeviceDirectory(CKestrelWorker& worker) : worker_(worker) {}

    // Parses a body safely (size bound, no document type, well-formed); false changes nothing.
    static bool ParseBody(std::string_view body, tinyxml2::XMLDocument& document);

    // "total" of a reply: a value above 0 becomes the expected total and resets the received count.
    void TakeTotal(int total);
    int expectedTotal() const { return expectedTotal_.load(); }
    int receivedCount() const { return receivedCount_.load(); }

    // Routes a parsed reply body by the leading number of its "cseq": 3 or 2000 "dev-info",
    // 4 "usr-info", 5 "dev-status"; others change nothing.
    void ApplyDocument(int cseq, const tinyxml2::XMLDocument& document);
    void ApplyDevInfo(const tinyxml2::XMLDocument& document);
    void ApplyUsrInfo(const tinyxml2::XMLDocument& document);
    void ApplyDevStatus(const tinyxml2::XMLDocument& document);

    // Exchange sort by name (case-insensitive, wide-character forms; empty names stay), then by
    // online state, higher first.
    static void SortList(DeviceList& list);

    // A zero-filled alarm record from the notification's sections and the local time `now`.
    static std::unique_ptr<AlarmMessage> CreateAlarm(std::string_view deviceId, std::string_view title,
                                                     std::string_view message, std::time_t now);

private:
    void CountReceived();
    void ApplyGroup(const tinyxml2::XMLElement& group);
    void ApplyDevice(const tinyxml2::XMLElement& device);

    CKestrelWorker& worker_;
    std::atomic<int> expectedTotal_{0};
    std::atomic<int> receivedCount_{0};
};

}  // namespace vm
