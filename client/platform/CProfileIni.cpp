/*
 * Reads and writes INI profile files the way the Windows profile calls do. Each call reads the
 * whole file through CAtomicFile, splits it into lines and classifies each line as a section
 * header, a key=value entry or other text. Section and key names are trimmed and compared without
 * ASCII case. WriteString rebuilds the file line by line under a mutex shared within the process,
 * replaces or inserts one entry, and writes the result back atomically.
 */
#include "client/platform/CProfileIni.h"

#include "client/platform/CAtomicFile.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace vm {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";
// The byte-order mark is stripped only from the first line.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(kBlanks);
    // For example, "  a b \r" becomes "a b"; a string that is all blanks becomes empty.
    return s.substr(first, last - first + 1);
}

// Section and key names compare without regard to ASCII case, as the Windows profile calls do.
bool SameName(std::string_view a, std::string_view b) {
    // Only ASCII letters are folded; every other byte must match exactly.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// One line of the file as the profile calls see it.
struct Line {
    enum Kind { Other, Section, Entry } kind = Other;
    std::string_view name;   // section name or key
    std::string_view value;  // entries only, trimmed
};

Line Classify(std::string_view raw, bool firstLine) {
    if (firstLine && raw.substr(0, kUtf8Bom.size()) == kUtf8Bom) raw.remove_prefix(kUtf8Bom.size());
    std::string_view text = Trim(raw);
    // Blank lines and lines starting with ';' are classed as Other and are never matched.
    if (text.empty() || text.front() == ';') return {};
    if (text.front() == '[') {
        text.remove_prefix(1);
        const auto close = text.find(']');
        // A header without ']' takes the rest of the line as its name: for "[Cam", find returns
        // npos and substr keeps "Cam".
        return {Line::Section, Trim(text.substr(0, close)), {}};
    }
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) return {};
    // Only the first '=' splits the line, so "a=b=c" gives key "a" and value "b=c". A line without
    // '=' is Other.
    return {Line::Entry, Trim(text.substr(0, eq)), Trim(text.substr(eq + 1))};
}

struct ParsedFile {
    std::vector<std::string_view> lines;  // without line ends
    std::string eol = "\n";
};

ParsedFile SplitLines(std::string_view content) {
    ParsedFile parsed;
    const auto firstEnd = content.find('\n');
    // The line-end style is taken from the first line only, and WriteString uses it for every line
    // it writes.
    if (firstEnd != std::string_view::npos && firstEnd > 0 && content[firstEnd - 1] == '\r')
        parsed.eol = "\r\n";
    while (!content.empty()) {
        const auto end = content.find('\n');
        std::string_view line = content.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        parsed.lines.push_back(line);
        // A final line without a newline is kept. Content that ends in '\n' adds no empty last
        // line, because the loop stops once content is empty.
        if (end == std::string_view::npos) break;
        content.remove_prefix(end + 1);
    }
    return parsed;
}

// A value written as "text" or 'text' is returned without its quotes.
std::string_view Unquote(std::string_view value) {
    // Quotes are removed only when the same quote character opens and closes the value; "'a\""
    // stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::optional<std::string> Lookup(const std::filesystem::path& file, const std::string& section,
                                  const std::string& key) {
    const auto content = CAtomicFile::Read(file);
    if (!content) return std::nullopt;
    const ParsedFile parsed = SplitLines(*content);
    bool inSection = false;
    for (std::size_t i = 0; i < parsed.lines.size(); ++i) {
        const Line line = Classify(parsed.lines[i], i == 0);
        // Every header resets inSection, so a later section with the same name is searched again.
        // The first matching key wins. It is copied to a string because the views point into
        // content, which is destroyed on return.
        if (line.kind == Line::Section)
            inSection = SameName(line.name, Trim(section));
        else if (line.kind == Line::Entry && inSection && SameName(line.name, Trim(key)))
            return std::string(Unquote(line.value));
    }
    return std::nullopt;
}

// Value text may not break the line structure of the file.
std::string OneLine(std::string value) {
    // Without this, a value containing a newline would add lines that are read back as separate
    // entries or sections.
    for (char& c : value)
        if (c == '\r' || c == '\n') c = ' ';
    return value;
}

bool ValidName(std::string_view name, std::string_view forbidden) {
    // ']' in a section name or '=' in a key would be cut short when the line is read back, so such
    // names are refused.
    return !Trim(name).empty() && name.find_first_of(forbidden) == std::string_view::npos;
}

std::mutex& WriteMutex() {
    // One function-local mutex serves every file, so two WriteString calls in this process cannot
    // lose each other's read-modify-write.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::string CProfileIni::GetString(const std::filesystem::path& file, const std::string& section,
                                   const std::string& key, const std::string& def) {
    auto value = Lookup(file, section, key);
    return value ? *value : def;
}

// GetPrivateProfileInt: the leading number of the value ("12abc" -> 12, "0x1F" -> 31, "abc" ->
// 0); a missing or empty value gives the default.
int CProfileIni::GetInt(const std::filesystem::path& file, const std::string& section,
                        const std::string& key, int def) {
    const auto value = Lookup(file, section, key);
    // A key that is present but empty gives the default, like a missing key.
    if (!value || value->empty()) return def;
    const char* text = value->c_str();
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    unsigned base = 10;
    // Reading text[1] is safe because the string is zero-terminated.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    std::uint32_t number = 0;  // wraps at 32 bits like the Windows call
    for (; *text; ++text) {
        const char c = *text;
        unsigned digit = base;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        // A character that is not a digit leaves digit equal to base and ends the number. For
        // "12abc" in base 10, 'a' gives 10, so the result is 12. "0x1F" gives 31.
        if (digit >= base) break;
        number = number * base + digit;
    }
    // A negative value is built by unsigned negation: "-5" gives 0u - 5, which casts back to -5.
    return static_cast<int>(negative ? 0u - number : number);
}

bool CProfileIni::WriteString(const std::filesystem::path& file, const std::string& section,
                              const std::string& key, const std::string& value) {
    // Invalid names are refused before the file is read or the lock is taken.
    if (!ValidName(section, "]\r\n") || !ValidName(key, "=\r\n")) return false;
    std::lock_guard lock(WriteMutex());
    // A missing or unreadable file counts as empty, so the write creates it.
    const std::string content = CAtomicFile::Read(file).value_or(std::string());
    const ParsedFile parsed = SplitLines(content);
    const std::string wantedSection(Trim(section));
    const std::string wantedKey(Trim(key));

    std::vector<std::string> out;
    bool inSection = false, sectionSeen = false, done = false;
    std::size_t lastEntryOfSection = 0;  // where a new key goes: after the section's last line
    for (std::size_t i = 0; i < parsed.lines.size(); ++i) {
        const Line line = Classify(parsed.lines[i], i == 0);
        if (line.kind == Line::Section) {
            // Only the first section with the wanted name is edited; later sections with the same
            // name are copied unchanged.
            inSection = !sectionSeen && SameName(line.name, wantedSection);
            if (inSection) {
                sectionSeen = true;
                // The header itself is pushed at the end of this iteration, so +1 points just
                // after it; a new key in an empty section goes right under the header.
                lastEntryOfSection = out.size() + 1;
            }
        } else if (inSection && !done && line.kind == Line::Entry && SameName(line.name, wantedKey)) {
            // The first matching entry is replaced in place as key=value. It keeps the key
            // spelling found in the file but not its spacing, and continue drops the old line.
            out.push_back(std::string(line.name) + "=" + OneLine(value));
            done = true;
            continue;
        } else if (inSection && !Trim(parsed.lines[i]).empty()) {
            // Any non-blank line in the section, comments included, moves the insertion point past
            // it, so trailing blank lines stay below a new key.
            lastEntryOfSection = out.size() + 1;
        }
        out.emplace_back(parsed.lines[i]);
    }
    if (!done && sectionSeen) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(lastEntryOfSection),
                   wantedKey + "=" + OneLine(value));
    } else if (!done) {
        // A blank line separates a new section from earlier content unless the file already ends
        // with a blank line.
        if (!out.empty() && !Trim(out.back()).empty()) out.emplace_back();
        out.push_back("[" + wantedSection + "]");
        out.push_back(wantedKey + "=" + OneLine(value));
    }

    std::string text;
    // Every line, the last included, gets the file's line end.
    for (const auto& l : out) text += l + parsed.eol;
    // 0600 applies only when the file is new; an existing file keeps its mode.
    return CAtomicFile::Write(file, text, 0600);
}

}  // namespace vm
