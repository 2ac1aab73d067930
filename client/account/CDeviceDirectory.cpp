/*
 * Applies the account service's XML documents to the worker's device lists and user entries.
 * ParseBody checks and parses a body first, then ApplyDocument picks the handler by cseq: device
 * info with groups and devices, user info, or device status. Group and device records change under
 * the worker's list lock, user entries under its credential lock. TakeTotal and CountReceived
 * track arrived directory elements against the announced total, posting progress and completion
 * events. SortList orders a list, and CreateAlarm builds an AlarmMessage from a notification.
 */
#include "client/account/CDeviceDirectory.h"

#include "client/account/AlarmMessage.h"
#include "client/account/CKestrelWorker.h"
#include "client/platform/CCodePage.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>
#include <strings.h>
#include <utility>

namespace vm {

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// The leading decimal number of a text ("12 [x]" gives 12), 0 when there is none; clamped to int.
int LeadingNumber(const char* text) {
    if (!text) return 0;
    errno = 0;
    char* end = nullptr;
    // strtol skips leading space and takes a sign, so " -5x" gives -5; "99999999999" is beyond int
    // and becomes INT_MAX.
    const long value = std::strtol(text, &end, 10);
    if (end == text) return 0;
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// An identifier as the records hold it: cut to the field, so a longer one still finds its record.
std::string RecordId(const char* id) {
    char field[sizeof(DeviceInfo::deviceId)];
    CCodePage::CopyToField(field, sizeof field, id, false);
    return CCodePage::FromField(field, sizeof field);
}

template <std::size_t N>
void StoreAnsi(char (&field)[N], const char* utf8) {
    // Null reads as empty; the UTF-8 text is converted to the ANSI code page before it is cut to
    // the field.
    CCodePage::CopyToField(field, N, CCodePage::Utf8ToAnsi(utf8 ? utf8 : ""), false);
}

template <std::size_t N>
void StoreAscii(char (&field)[N], const char* text) {
    // Copied without any code-page conversion.
    CCodePage::CopyToField(field, N, text ? text : "", false);
}

// The text of a child element: null when the child is absent, "" when it is empty.
const char* ChildText(const XMLElement& parent, const char* name) {
    const XMLElement* child = parent.FirstChildElement(name);
    if (!child) return nullptr;
    const char* text = child->GetText();
    // Callers use null to leave a field unchanged and "" to clear it.
    return text ? text : "";
}

std::u16string WideName(const DeviceInfo& record) {
    const std::string name = CCodePage::FromField(record.name, sizeof record.name);
    // Decoded according to the record's nameCoding and lowercased, so names compare without regard
    // to case.
    std::u16string wide = record.nameCoding == kNameCodingUtf8 ? CCodePage::Utf8ToUtf16(name)
                                                               : CCodePage::AnsiToUtf16(name);
    for (char16_t& c : wide) c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
    return wide;
}

}  // namespace

bool CDeviceDirectory::ParseBody(std::string_view body, XMLDocument& document) {
    // Empty bodies and bodies over kMaxBodyBytes are refused before parsing.
    if (body.empty() || body.size() > kMaxBodyBytes) return false;
    // The service never sends a document type; refusing it refuses every entity definition with it.
    static constexpr std::string_view kDoctype = "<!DOCTYPE";
    auto it = std::search(body.begin(), body.end(), kDoctype.begin(), kDoctype.end(),
                          [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
    if (it != body.end()) return false;
    return document.Parse(body.data(), body.size()) == tinyxml2::XML_SUCCESS;
}

void CDeviceDirectory::TakeTotal(int total) {
    // A non-positive total keeps the previous one; a new total restarts the received count at
    // zero.
    if (total <= 0) return;
    expectedTotal_.store(total);
    receivedCount_.store(0);
}

void CDeviceDirectory::CountReceived() {
    receivedCount_.fetch_add(1);
    // Progress is posted for each element only once a total is known.
    if (expectedTotal_.load() > 0) worker_.PostEvent(kEventSyncProgress, 0);
}

void CDeviceDirectory::ApplyDocument(int cseq, const XMLDocument& document) {
    // 3 and 2000 both carry device info; other cseq values are ignored.
    switch (cseq) {
        case 3:
        case 2000: ApplyDevInfo(document); break;
        case 4: ApplyUsrInfo(document); break;
        case 5: ApplyDevStatus(document); break;
        default: break;
    }
}

void CDeviceDirectory::ApplyDevInfo(const XMLDocument& document) {
    {
        // The list lock lives only in this block, so it is released before the completion event is
        // posted.
        auto lock = worker_.LockLists();
        if (const XMLElement* root = document.FirstChildElement("dev-info")) {
            // Each pass visits the elements of its own kind only, so every element counts once
            // and a device is never taken for a group, whatever order the document has.
            for (const XMLElement* group = root->FirstChildElement("group"); group;
                 group = group->NextSiblingElement("group"))
                ApplyGroup(*group);
            for (const XMLElement* device = root->FirstChildElement("dev"); device;
                 device = device->NextSiblingElement("dev"))
                ApplyDevice(*device);
        }
    }
    // With no total taken, expected is 0 and every device-info document posts completion. With a
    // total of 10, completion is posted once 10 or more elements have been counted.
    if (receivedCount_.load() >= expectedTotal_.load()) worker_.PostEvent(kEventDirectoryComplete, 0);
}

void CDeviceDirectory::ApplyGroup(const XMLElement& group) {
    const char* id = group.Attribute("id");
    if (!id) return;
    // Groups are recorded in the account list only.
    DeviceInfo* record = worker_.FindEntry(kAccountList, RecordId(id));
    if (const char* name = group.Attribute("name")) {
        StoreAnsi(record->name, name);
        // The name was just stored in ANSI, so the coding is reset to 0 to match.
        record->nameCoding = 0;
    }
    record->isGroup = 1;
    // The numeric id and parent come from the leading digits, so id "12 [x]" gives 12.
    record->groupId = LeadingNumber(id);
    if (const char* parent = group.Attribute("parent")) record->parentId = LeadingNumber(parent);
    CountReceived();
}

void CDeviceDirectory::ApplyDevice(const XMLElement& device) {
    const char* id = device.Attribute("id");
    if (!id) return;
    const std::string recordId = RecordId(id);
    // The same device is updated in both the public and the account list; a list without the
    // record is skipped.
    DeviceInfo* records[] = {worker_.FindEntry(kPublicList, recordId),
                             worker_.FindEntry(kAccountList, recordId)};
    // Counted once, whether or not either list holds the device.
    CountReceived();

    const char* name = ChildText(device, "name");
    const char* type = ChildText(device, "type");
    const char* hardware = ChildText(device, "hversion");
    const char* software = ChildText(device, "sversion");
    const char* group = ChildText(device, "group");
    const char* tips = ChildText(device, "tips");
    const char* url = ChildText(device, "url");
    // Only fields whose child element is present change; an empty child clears text fields and
    // sets numbers to 0.
    for (DeviceInfo* record : records) {
        if (!record) continue;
        if (name) {
            StoreAnsi(record->name, name);
            record->nameCoding = 0;
        }
        if (type) record->deviceType = LeadingNumber(type);
        if (hardware) StoreAscii(record->hardwareVersion, hardware);
        if (software) StoreAscii(record->softwareVersion, software);
        if (group) record->parentId = LeadingNumber(group);
        if (tips) StoreAnsi(record->tips, tips);
        if (url) StoreAscii(record->address, url);
        // Every device taken from the directory is marked as not local and not a group.
        record->isLocal = 0;
        record->isGroup = 0;
    }
}

void CDeviceDirectory::ApplyUsrInfo(const XMLDocument& document) {
    const XMLElement* root = document.FirstChildElement("usr-info");
    if (!root) return;
    // User entries change only under the worker's credential lock.
    std::lock_guard lock(worker_.credentialLock_);
    for (const XMLElement* user = root->FirstChildElement("user"); user;
         user = user->NextSiblingElement("user")) {
        const char* userName = user->Attribute("usrname");
        if (!userName) continue;
        const std::string ansiName = CCodePage::Utf8ToAnsi(userName);
        const char* nickname = ChildText(*user, "name");
        const char* type = ChildText(*user, "type");
        for (UserInfo& entry : worker_.userEntries_) {
            // Names compare case-insensitively in their ANSI form, and every matching entry is
            // updated.
            if (strcasecmp(entry.userName, ansiName.c_str()) != 0) continue;
            if (nickname) StoreAnsi(entry.nickname, nickname);
            if (type) entry.userType = LeadingNumber(type);
        }
    }
}

void CDeviceDirectory::ApplyDevStatus(const XMLDocument& document) {
    auto lock = worker_.LockLists();
    if (const XMLElement* root = document.FirstChildElement("dev-status")) {
        for (const XMLElement* device = root->FirstChildElement("dev"); device;
             device = device->NextSiblingElement("dev")) {
            const char* id = device->Attribute("id");
            if (!id) continue;
            const std::string recordId = RecordId(id);
            int status = LeadingNumber(device->Attribute("status"));
            // Only 0, 1 and 2 are kept; a missing attribute, or a value such as "7", becomes 0.
            if (status < 0 || status > 2) status = 0;
            const char* url = device->Attribute("url");
            for (DeviceInfo* record : {worker_.FindEntry(kPublicList, recordId),
                                       worker_.FindEntry(kAccountList, recordId)}) {
                if (!record) continue;
                record->status = status;
                if (url) StoreAscii(record->address, url);
            }
        }
    }
    // Re-sorted while the list lock taken above is still held.
    worker_.SortLists();
}

// Runs two exchange passes over the list, with swapAt keeping the lowercased names in step. The
// first pass orders by name as UTF-16 code units and leaves alone any pair with an empty name. The
// second moves records with a higher status to the front, so 2 comes before 1, which comes before
// 0.
void CDeviceDirectory::SortList(DeviceList& list) {
    std::vector<std::u16string> names;
    names.reserve(list.size());
    for (const auto& record : list) names.push_back(WideName(*record));
    auto swapAt = [&](std::size_t i, std::size_t j) {
        std::swap(list[i], list[j]);
        std::swap(names[i], names[j]);
    };
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            if (!names[i].empty() && !names[j].empty() && names[j] < names[i]) swapAt(i, j);
        }
    }
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            if (list[i]->status < list[j]->status) swapAt(i, j);
        }
    }
}

std::unique_ptr<AlarmMessage> CDeviceDirectory::CreateAlarm(std::string_view deviceId, std::string_view title,
                                                            std::string_view message, std::time_t now) {
    auto alarm = std::make_unique<AlarmMessage>();
    // Zero-filled first, so bytes that the copies below do not write stay zero.
    std::memset(alarm.get(), 0, sizeof(AlarmMessage));
    CCodePage::CopyToField(alarm->deviceId, sizeof alarm->deviceId, deviceId, false);
    CCodePage::CopyToField(alarm->title, sizeof alarm->title, title, true);
    CCodePage::CopyToField(alarm->message, sizeof alarm->message, message, true);
    std::tm local{};
    // localtime_r converts to local time without shared state. tm_year counts from 1900 and tm_mon
    // from 0, hence the +1900 and +1 below.
    localtime_r(&now, &local);
    std::snprintf(alarm->received, sizeof alarm->received, "%4d-%02d-%02d %02d:%02d:%02d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec);
    return alarm;
}

}  // namespace vm
