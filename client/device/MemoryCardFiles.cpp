/*
 * Turns the camera's memory-card listings into fixed-size struFileItem records and works out where
 * a downloaded recording is stored. ParseCardList widens the ANSI text to UTF-16 and splits it on
 * "|" and ",". It hands each name and size to MakeItem, which narrows the name back to ANSI for
 * the fixed fields. BuildCardDownloadPath reads date and time pieces by position from the entry
 * name, passes every component built from camera or device text through SafePathComponent, and
 * joins the results under the root.
 */
#include "client/device/MemoryCardFiles.h"

#include "client/platform/CCodePage.h"

#include <cstdint>
#include <cstring>

namespace vm {

namespace {

// Leading decimal number with optional blanks and sign; 0 when there is none. Wraps like the
// 64-bit parse cameras expect; only the low 32 bits are kept by the caller.
std::uint64_t LeadingNumber(std::u16string_view text) {
    // Leading tabs and spaces are skipped, at most one sign is taken, and digits are read up to
    // the first non-digit, so " 12kB" gives 12 and "-3" gives 2^64 - 3.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    std::uint64_t number = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        number = number * 10 + static_cast<std::uint64_t>(text[i] - u'0');
    }
    return negative ? 0 - number : number;
}

struFileItem MakeItem(std::u16string_view name, std::uint64_t size, bool fileList) {
    struFileItem item;
    std::memset(&item, 0, sizeof item);
    CCodePage::CopyToField(item.szName, sizeof item.szName, CCodePage::Utf16ToAnsi(name), false);
    item.nSize = static_cast<std::uint32_t>(size);
    if (fileList) {
        // Lengths are counted in UTF-16 code units of the widened name, as is the 8-unit prefix
        // put in szDay.
        item.bLongName = name.size() > 10 ? 1 : 0;
        CCodePage::CopyToField(item.szDay, sizeof item.szDay,
                               CCodePage::Utf16ToAnsi(name.substr(0, 8)), false);
    }
    return item;
}

std::string Piece(std::u16string_view text, std::size_t from, std::size_t count) {
    // A short entry name gives empty pieces instead of failing; substr also trims count to what
    // remains.
    if (from >= text.size()) return {};
    return CCodePage::Utf16ToUtf8(text.substr(from, count));
}

}  // namespace

std::vector<struFileItem> ParseCardList(std::string_view value, bool fileList) {
    std::vector<struFileItem> items;
    const std::u16string wide = CCodePage::AnsiToUtf16(value);
    std::u16string_view rest = wide;
    // Everything up to and including the first "|" is the leading part. Without any "|" nothing is
    // dropped, and the loop below then finds no entry.
    if (const auto bar = rest.find(u'|'); bar != std::u16string_view::npos) rest.remove_prefix(bar + 1);
    // Only text followed by a "|" forms an entry: "hdr|A,12|B|C,7" yields A with size 12, skips B
    // for lack of a comma and never reads the trailing C,7.
    for (auto bar = rest.find(u'|'); bar != std::u16string_view::npos; bar = rest.find(u'|')) {
        const std::u16string_view entry = rest.substr(0, bar);
        rest.remove_prefix(bar + 1);
        const auto comma = entry.find(u',');
        if (comma == std::u16string_view::npos) continue;
        items.push_back(MakeItem(entry.substr(0, comma), LeadingNumber(entry.substr(comma + 1)), fileList));
    }
    return items;
}

std::string SafePathComponent(std::string piece) {
    for (char& c : piece) {
        const auto byte = static_cast<unsigned char>(c);
        // Replacing separators and control bytes keeps the piece to one path level; bytes from
        // 0x80 up are kept, so UTF-8 names pass through unchanged.
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) c = '_';
    }
    // An empty piece, "." or ".." contains no non-dot character and gets a leading "_", so ".."
    // becomes the ordinary name "_..".
    if (piece.find_first_not_of('.') == std::string::npos) piece = "_" + piece;
    return piece;
}

std::filesystem::path BuildCardDownloadPath(const std::filesystem::path& root,
                                            const DeviceInfo& device, std::string_view entryName) {
    if (entryName.empty()) return {};
    const std::string rawName = CCodePage::FromField(device.name, sizeof device.name);
    const std::string name =
        device.nameCoding == kNameCodingUtf8 ? rawName : CCodePage::AnsiToUtf8(rawName);
    const std::string serial = CCodePage::AnsiToUtf8(CCodePage::FromField(device.deviceId, sizeof device.deviceId));
    const std::u16string entry = CCodePage::AnsiToUtf16(entryName);

    std::string extension;
    const auto dot = entry.rfind(u'.');
    // Only ASCII A to Z are lowered, byte by byte, so multi-byte UTF-8 stays intact; a name
    // without a dot gives the whole name as its extension.
    for (char c : CCodePage::Utf16ToUtf8(dot == std::u16string::npos ? entry : entry.substr(dot + 1))) {
        extension += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // Positions are fixed: "12345678901234.MP4" gives date "1234-56-78", time "90-12-34" and
    // extension "mp4".
    const std::string date = Piece(entry, 0, 4) + "-" + Piece(entry, 4, 2) + "-" + Piece(entry, 6, 2);
    const std::string time = Piece(entry, 8, 2) + "-" + Piece(entry, 10, 2) + "-" + Piece(entry, 12, 2);
    const std::string owner = name + "(" + serial + ")";

    return root / SafePathComponent(owner) / SafePathComponent(date) /
           SafePathComponent(owner + "_" + date + "-" + time + "." + extension);
}

}  // namespace vm
