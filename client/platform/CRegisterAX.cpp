/*
 * Stores each registry key as an INI-style file under CProgramFolder::Registry(), with every path
 * component but the last as a folder and the last as "<name>.ini". OpenKey resolves and creates
 * that file once, in the constructor, and every later call works on the stored path. Each value is
 * one line "name=TYPE:hex", and names are escaped so they survive LoadEntries' split at the first
 * '='. Write and Delete each load the whole file, change the entries in memory and save it back
 * under one shared mutex. Lines that are not entries are kept verbatim.
 */
#include "client/platform/CRegisterAX.h"

#include "client/platform/CAtomicFile.h"
#include "client/platform/CProgramFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

namespace vm {

namespace fs = std::filesystem;

namespace {

// Encoders emit uppercase digits; HexDigit accepts either case, so hand-edited lowercase hex still
// decodes.
constexpr char kHex[] = "0123456789ABCDEF";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes '%' and two hex digits, e.g. a space becomes "%20".
void AppendEscaped(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// A key path component as a folder name: '.' is escaped so no name is "." or ".." or ends in
// ".ini" (the value files), '/' and '%' and control bytes are escaped so the name stays one folder.
std::string ComponentName(std::string_view component) {
    // '%' itself is escaped, so every literal '%' in a folder name starts an escape.
    std::string out;
    for (unsigned char c : component) {
        if (c == '.' || c == '/' || c == '%' || c < 0x20 || c == 0x7F) AppendEscaped(out, c);
        else out += static_cast<char>(c);
    }
    return out;
}

// A value name as the left side of "name=TYPE:hex": no '=', '%', blanks or control bytes, and no
// leading '[' or ';' that would read as a section or comment.
std::string EncodeValueName(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // c <= 0x20 includes the space. '[' and ';' matter only at index 0 because LoadEntries
        // checks only the first character of a line.
        const bool special = c == '=' || c == '%' || c <= 0x20 || c == 0x7F ||
                             (i == 0 && (c == '[' || c == ';'));
        if (special) AppendEscaped(out, c);
        else out += static_cast<char>(c);
    }
    return out;
}

std::optional<std::string> DecodeValueName(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two more characters; a truncated or non-hex escape makes the name
        // undecodable, and LoadEntries then keeps that line unnamed.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Only ASCII letters are folded; other bytes must match exactly.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

const char* TypeName(CRegisterAX::ValueType type) {
    switch (type) {
    case CRegisterAX::REG_SZ: return "REG_SZ";
    case CRegisterAX::REG_BINARY: return "REG_BINARY";
    case CRegisterAX::REG_DWORD: return "REG_DWORD";
    }
    return nullptr;
}

std::optional<CRegisterAX::ValueType> ParseType(std::string_view text) {
    for (auto type : {CRegisterAX::REG_SZ, CRegisterAX::REG_BINARY, CRegisterAX::REG_DWORD})
        if (text == TypeName(type)) return type;
    return std::nullopt;
}

std::string EncodeValue(CRegisterAX::ValueType type, const std::uint8_t* data, std::size_t size) {
    const char* name = TypeName(type);
    // A type outside the enum is written as its decimal number, e.g. type 7 with byte 0x0A gives
    // "7:0A", which DecodeValue reads back.
    std::string out = name ? name : std::to_string(static_cast<std::uint32_t>(type));
    out += ':';
    out.reserve(out.size() + size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 15];
    }
    return out;
}

std::optional<CRegisterAX::Value> DecodeValue(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    CRegisterAX::Value value;
    const std::string_view typeText = text.substr(0, colon);
    if (auto known = ParseType(typeText)) {
        value.type = *known;
    } else {
        std::uint32_t number = 0;
        // At most nine digits, so the number is at most 999999999 and cannot overflow a uint32.
        if (typeText.empty() || typeText.size() > 9) return std::nullopt;
        for (char c : typeText) {
            if (c < '0' || c > '9') return std::nullopt;
            number = number * 10 + static_cast<std::uint32_t>(c - '0');
        }
        value.type = static_cast<CRegisterAX::ValueType>(number);
    }
    const std::string_view hex = text.substr(colon + 1);
    // Two hex digits per byte: "REG_DWORD:01000000" gives type 4 and data {1,0,0,0}, while an odd
    // count is rejected.
    if (hex.size() % 2) return std::nullopt;
    value.data.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        value.data.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return value;
}

// One line of a value file: an entry when it parses, kept verbatim otherwise.
struct Entry {
    std::string line;
    std::optional<std::string> name;
};

std::vector<Entry> LoadEntries(const fs::path& file) {
    std::vector<Entry> entries;
    // A missing or unreadable file reads as empty and yields no entries.
    const std::string content = CAtomicFile::Read(file).value_or(std::string());
    std::string_view rest = content;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // CRLF files are accepted, but SaveEntries writes them back with "\n" only.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        Entry entry{std::string(line), std::nullopt};
        const auto eq = line.find('=');
        // Comments, section headers, lines without '=' and lines whose name fails to decode all
        // stay unnamed, so lookups skip them but saves keep them.
        if (!line.empty() && line.front() != ';' && line.front() != '[' &&
            eq != std::string_view::npos)
            entry.name = DecodeValueName(line.substr(0, eq));
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool SaveEntries(const fs::path& file, const std::vector<Entry>& entries) {
    std::string text;
    for (const auto& entry : entries) text += entry.line + "\n";
    // Every line, including the last, gets a trailing newline; the file mode is 0600.
    return CAtomicFile::Write(file, text, 0600);
}

// Writers of every key share one lock so two threads never lose each other's update.
std::mutex& WriteMutex() {
    // The lock is per process only; it serialises the load-modify-save of Write and Delete across
    // all keys.
    static std::mutex mutex;
    return mutex;
}

// The existing folder entry that matches `name` without regard to case (registry keys are
// case-insensitive), or `name` itself.
std::string ExistingSpelling(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    // Errors end the scan and fall back to `name`, so a missing or unreadable folder simply uses
    // the new spelling.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (SameNameIgnoringCase(entry, name)) return entry;
    }
    return name;
}

fs::path OpenKey(const std::string& keyPath) {
    fs::path folder = CProgramFolder::Registry();
    std::vector<std::string> components;
    std::string_view rest = keyPath;
    while (!rest.empty()) {
        const auto sep = rest.find('\\');
        const std::string_view part = rest.substr(0, sep);
        // Empty parts are skipped, so "A\\\\B" and "\\A\\B" both give the components A and B.
        if (!part.empty()) components.push_back(ComponentName(part));
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 1);
    }
    // A path that is empty or holds only backslashes maps to "%00root.ini" directly in the
    // registry folder.
    if (components.empty()) components.push_back("%00root");
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        folder /= ExistingSpelling(folder, components[i]);
        // Every component but the last becomes a folder (mode 0700), reusing an existing spelling
        // that differs only in case, e.g. "software\\X" reuses a folder named SOFTWARE.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) break;
    }
    const fs::path file = folder / ExistingSpelling(folder, components.back() + ".ini");
    // Held across the exists check and the write, so two threads opening a new key in parallel do
    // not both create the file. The ';' header line is read back as an unnamed line.
    std::lock_guard lock(WriteMutex());
    std::error_code ec;
    if (!fs::exists(file, ec))
        CAtomicFile::Write(file, "; registry key " + keyPath + "\n", 0600);
    return file;
}

}  // namespace

CRegisterAX::CRegisterAX(std::string keyPath)
    : keyPath_(std::move(keyPath)), file_(OpenKey(keyPath_)) {}

std::optional<CRegisterAX::Value> CRegisterAX::Read(const std::string& name) const {
    for (const auto& entry : LoadEntries(file_)) {
        if (!entry.name || !SameNameIgnoringCase(*entry.name, name)) continue;
        // The raw line is split at its first '='; encoded names never contain a literal '=', so
        // the rest is the value. The first matching line wins, and a malformed value reads as
        // absent.
        return DecodeValue(std::string_view(entry.line).substr(entry.line.find('=') + 1));
    }
    return std::nullopt;
}

std::size_t CRegisterAX::ReadBinary(const std::string& name, void* out, std::size_t size) const {
    const auto value = Read(name);
    // A null `out` also gives 0; otherwise at most `size` bytes are copied, and a longer value is
    // silently cut.
    if (!value || !out) return 0;
    const std::size_t n = std::min(size, value->data.size());
    if (n) std::memcpy(out, value->data.data(), n);
    return n;
}

// Only string values read as text; the text ends at the stored terminating zero.
std::optional<std::string> CRegisterAX::ReadString(const std::string& name) const {
    const auto value = Read(name);
    if (!value || value->type != REG_SZ) return std::nullopt;
    std::string text(value->data.begin(), value->data.end());
    // A value with no zero byte reads as all its bytes.
    return text.substr(0, text.find('\0'));
}

bool CRegisterAX::Write(const std::string& name, ValueType type, const void* data,
                        std::size_t size) {
    // A zero size with a null pointer is allowed; EncodeValue then writes no hex digits.
    if (size && !data) return false;
    const std::string line = EncodeValueName(name) + "=" +
                             EncodeValue(type, static_cast<const std::uint8_t*>(data), size);
    std::lock_guard lock(WriteMutex());
    auto entries = LoadEntries(file_);
    bool replaced = false;
    // The first matching line is rewritten in place, so its position in the file stays; later
    // duplicates are erased, leaving at most one line per name.
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->name && SameNameIgnoringCase(*it->name, name)) {
            if (replaced) {
                it = entries.erase(it);
                continue;
            }
            it->line = line;
            replaced = true;
        }
        ++it;
    }
    if (!replaced) entries.push_back({line, name});
    return SaveEntries(file_, entries);
}

// Stored like RegSetValueEx stores a string: with its terminating zero.
bool CRegisterAX::WriteString(const std::string& name, const std::string& text) {
    return Write(name, REG_SZ, text.c_str(), text.size() + 1);
}

bool CRegisterAX::Delete(const std::string& name) {
    std::lock_guard lock(WriteMutex());
    auto entries = LoadEntries(file_);
    const auto before = entries.size();
    std::erase_if(entries, [&](const Entry& e) { return e.name && SameNameIgnoringCase(*e.name, name); });
    // Nothing is saved when no line matched; otherwise the result is the save's success.
    return entries.size() == before || SaveEntries(file_, entries);
}

bool CRegisterAX::Exists(const std::string& name) const { return Read(name).has_value(); }

}  // namespace vm
