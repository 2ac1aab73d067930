#include "client/platform/CCodePage.h"

#include "client/platform/CProfileIni.h"
#include "client/platform/CProgramFolder.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace vm {

namespace {

constexpr const char* kUtf8 = "UTF-8";
constexpr const char* kUtf16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
constexpr const char* kDefaultAnsi = "GBK";
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// iconv descriptors are not thread-safe and costly to open, so each thread keeps its own.
class ConverterCache {
public:
    ~ConverterCache() {
        for (auto& [names, cd] : converters_)
            if (cd != kNoConverter) iconv_close(cd);
    }
    iconv_t Get(const std::string& to, const std::string& from) {
        auto [it, inserted] = converters_.try_emplace({to, from}, kNoConverter);
        if (inserted) it->second = iconv_open(to.c_str(), from.c_str());
        return it->second;
    }

private:
    std::map<std::pair<std::string, std::string>, iconv_t> converters_;
};

iconv_t Converter(const std::string& to, const std::string& from) {
    thread_local ConverterCache cache;
    return cache.Get(to, from);
}

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 when it is not one.
std::size_t Utf8SequenceLength(const unsigned char* s, std::size_t left) {
    const unsigned char c = s[0];
    std::size_t n = 0;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3;
    else if (c >= 0xF0 && c <= 0xF4) n = 4;
    else return 0;
    if (left < n) return 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((s[i] & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and values above U+10FFFF are not well formed.
    if (c == 0xE0 && s[1] < 0xA0) return 0;
    if (c == 0xED && s[1] > 0x9F) return 0;
    if (c == 0xF0 && s[1] < 0x90) return 0;
    if (c == 0xF4 && s[1] > 0x8F) return 0;
    return n;
}

enum class Source { Utf8, Utf16, Ansi };

// Bytes to skip at an input position iconv refused: the whole character when it is well formed
// but has no equivalent in the target, else one code unit.
std::size_t SkipLength(Source source, const char* in, std::size_t left) {
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    switch (source) {
    case Source::Utf8:
        return std::max<std::size_t>(1, Utf8SequenceLength(s, left));
    case Source::Utf16: {
        if (left < 2) return left;
        char16_t unit;
        std::memcpy(&unit, in, 2);
        if (unit >= 0xD800 && unit <= 0xDBFF && left >= 4) {
            char16_t next;
            std::memcpy(&next, in + 2, 2);
            if (next >= 0xDC00 && next <= 0xDFFF) return 4;
        }
        return 2;
    }
    case Source::Ansi:
        return 1;
    }
    return 1;
}

// Converts `input` with iconv; every byte sequence that cannot be converted becomes one '?'
// (`question` is '?' in the target encoding). Every round of the loop consumes input or grows
// the output, so it always ends.
std::string Convert(std::string_view input, const std::string& to, const std::string& from,
                    Source source, std::string_view question) {
    std::string out;
    if (input.empty()) return out;
    iconv_t cd = Converter(to, from);
    if (cd == kNoConverter) {
        for (std::size_t i = 0; i < input.size(); i += SkipLength(source, input.data() + i, input.size() - i))
            out += question;
        return out;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.resize(input.size() * 4 + 16);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t written = 0;
    auto ensureRoom = [&](std::size_t room) {
        if (out.size() - written < room) out.resize(std::max(out.size() * 2, written + room));
    };
    while (inLeft > 0) {
        ensureRoom(16);
        char* dst = out.data() + written;
        std::size_t dstLeft = out.size() - written;
        const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        written = out.size() - dstLeft;
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ (invalid or unconvertible) or EINVAL (cut off at the end): one '?', move on.
        ensureRoom(question.size());
        std::memcpy(out.data() + written, question.data(), question.size());
        written += question.size();
        const std::size_t skip = errno == EINVAL ? inLeft : SkipLength(source, in, inLeft);
        in += std::min(skip, inLeft);
        inLeft -= std::min(skip, inLeft);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    ensureRoom(16);
    char* dst = out.data() + written;
    std::size_t dstLeft = out.size() - written;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);  // closing shift sequence of stateful targets
    out.resize(out.size() - dstLeft);
    return out;
}

constexpr std::string_view kQuestion8 = "?";
const std::string_view kQuestion16(reinterpret_cast<const char*>(u"?"), 2);

std::string_view AsBytes(std::u16string_view text) {
    return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)};
}

std::u16string ToU16(const std::string& bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

// A code page name iconv can use: "936" means "CP936"; an unknown name falls back to GBK.
std::string UsableAnsiName(std::string name) {
    if (name.empty()) return kDefaultAnsi;
    if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        name = "CP" + name;
    iconv_t cd = iconv_open(kUtf8, name.c_str());
    if (cd == kNoConverter) return kDefaultAnsi;
    iconv_close(cd);
    return name;
}

std::mutex gAnsiMutex;
std::optional<std::string> gAnsiName;

// Length of the character at `s` in the ANSI code page: iconv converts exactly one character
// when the output has room for one UTF-32 unit. 0 when the bytes are cut off at the end.
std::size_t AnsiCharLength(iconv_t cd, const char* s, std::size_t left) {
    if (static_cast<unsigned char>(s[0]) < 0x80) return 1;
    char* in = const_cast<char*>(s);
    std::size_t inLeft = left;
    char unit[4];
    char* dst = unit;
    std::size_t dstLeft = sizeof unit;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    const std::size_t used = left - inLeft;
    if (used > 0) return used;
    if (rc == static_cast<std::size_t>(-1) && errno == EINVAL) return 0;
    return 1;  // not a character of the code page: it counts as one byte
}

// How many leading bytes of `text` form whole characters and fit into `room` bytes.
std::size_t WholeCharactersFitting(std::string_view text, std::size_t room, bool utf8) {
    iconv_t cd = utf8 ? kNoConverter : Converter("UTF-32LE", CCodePage::AnsiName());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char* s = text.data() + pos;
        const std::size_t left = text.size() - pos;
        std::size_t n;
        if (utf8) n = std::max<std::size_t>(1, Utf8SequenceLength(reinterpret_cast<const unsigned char*>(s), left));
        else if (cd == kNoConverter) n = 1;
        else n = AnsiCharLength(cd, s, left);
        if (n == 0 || pos + n > room) break;
        pos += n;
    }
    return pos;
}

}  // namespace

std::string CCodePage::AnsiName() {
    std::lock_guard lock(gAnsiMutex);
    if (!gAnsiName)
        gAnsiName = UsableAnsiName(CProfileIni::GetString(CProgramFolder::File("CameraClient.ini"),
                                                          "CameraClient", "CodePage", kDefaultAnsi));
    return *gAnsiName;
}

void CCodePage::SetAnsiName(const std::string& name) {
    std::lock_guard lock(gAnsiMutex);
    if (name.empty()) gAnsiName.reset();
    else gAnsiName = UsableAnsiName(name);
}

std::string CCodePage::AnsiToUtf8(std::string_view ansi) {
    return Convert(ansi, kUtf8, AnsiName(), Source::Ansi, kQuestion8);
}

std::string CCodePage::Utf8ToAnsi(std::string_view utf8) {
    return Convert(utf8, AnsiName(), kUtf8, Source::Utf8, kQuestion8);
}

std::u16string CCodePage::Utf8ToUtf16(std::string_view utf8) {
    return ToU16(Convert(utf8, kUtf16, kUtf8, Source::Utf8, kQuestion16));
}

std::string CCodePage::Utf16ToUtf8(std::u16string_view utf16) {
    return Convert(AsBytes(utf16), kUtf8, kUtf16, Source::Utf16, kQuestion8);
}

std::u16string CCodePage::AnsiToUtf16(std::string_view ansi) {
    return ToU16(Convert(ansi, kUtf16, AnsiName(), Source::Ansi, kQuestion16));
}

std::string CCodePage::Utf16ToAnsi(std::u16string_view utf16) {
    return Convert(AsBytes(utf16), AnsiName(), kUtf16, Source::Utf16, kQuestion8);
}

void CCodePage::CopyToField(char* field, std::size_t size, std::string_view text, bool utf8) {
    if (!field || size == 0) return;
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    const std::size_t n = WholeCharactersFitting(text, size - 1, utf8);
    if (n) std::memcpy(field, text.data(), n);  // an empty view may have no data pointer
    std::memset(field + n, 0, size - n);
}

std::string CCodePage::FromField(const char* field, std::size_t size) {
    if (!field) return {};
    return std::string(field, ::strnlen(field, size));
}

}  // namespace vm
