/*
 * Reads the account-service settings from an INI profile once, at construction: four ports, the
 * lite-mode seconds, the large-video seconds and two host pairs. Each host value is cut to 1,023
 * characters, replaced by its fallback when empty, converted from UTF-8 to the ANSI code page and
 * copied into its 256-byte slot.
 */
#include "client/account/CServiceSettings.h"

#include "client/platform/CCodePage.h"
#include "client/platform/CProfileIni.h"
#include "client/platform/CProgramFolder.h"

#include <string>

namespace vm {

namespace {

std::uint16_t Port(const std::filesystem::path& file, const char* key, int def) {
    // The profile's int is narrowed to 16 bits by the cast, so a value of 70000 becomes port 4464.
    return static_cast<std::uint16_t>(CProfileIni::GetInt(file, CServiceSettings::kSection, key, def));
}

// A host value as the profile gives it (at most 1,023 characters), in the ANSI code page, in its
// 256-byte slot; `emptyMeans` stands in for an empty value.
void ReadHost(const std::filesystem::path& file, const char* key, const char* def,
              const char* emptyMeans, char (&slot)[CServiceSettings::kHostSlotSize]) {
    std::string text = CProfileIni::GetString(file, CServiceSettings::kSection, key, def);
    if (text.size() > CServiceSettings::kHostTextLimit) text.resize(CServiceSettings::kHostTextLimit);
    // The fallback is applied after the cut, so only a value that is truly empty is replaced.
    if (text.empty()) text = emptyMeans;
    CCodePage::CopyToField(slot, sizeof slot, CCodePage::Utf8ToAnsi(text), false);
}

}  // namespace

CServiceSettings::CServiceSettings(const std::filesystem::path& file) {
    const std::filesystem::path ini = file.empty() ? CProgramFolder::File(kFileName) : file;
    registerPort_ = Port(ini, "Registerport", 5560);
    loginPort_ = Port(ini, "Loginport", 5590);
    deviceGetPort_ = Port(ini, "DeviceGetPort", 8629);
    deviceSetPort_ = Port(ini, "DeviceSetPort", 8628);
    liteSeconds_ = CProfileIni::GetInt(ini, kSection, "UseLiteVersion", 0);
    largeVideoSecond_ = CProfileIni::GetInt(ini, kSection, "LargeVideoSecond", 120);
    ReadHost(ini, "RegisterIP", kPrimaryRegisterHost, kPrimaryRegisterHost, registerHosts_[0]);
    // When the key is absent, the profile default passed is the primary host; the secondary host
    // is used only when the key is present but empty.
    ReadHost(ini, "RegisterIP1", kPrimaryRegisterHost, kSecondaryRegisterHost, registerHosts_[1]);
    ReadHost(ini, "LoginIP", kPrimaryLoginHost, kPrimaryLoginHost, loginHosts_[0]);
    ReadHost(ini, "LoginIP1", kPrimaryLoginHost, kSecondaryLoginHost, loginHosts_[1]);
}

}  // namespace vm
