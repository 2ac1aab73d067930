/*
 * Keeps a header line and a block of encoded section lines apart, then joins them lazily into one
 * length-prefixed frame when getBuffer or getDataLen is called after a change. Every setter
 * refuses input that would push the package past the parser's 0xFFFF limit, so the composed prefix
 * always fits four hex digits. Without a header the frame is empty.
 */
#include "sdk/kestrel_protocol/CKestrelPackageBuilder.h"

#include "sdk/kestrel_protocol/CKestrelPackageParser.h"
#include "sdk/kestrel_protocol/KestrelSyntax.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kLineEnd = "\r\n";

// Bytes of the package (without prefix) for a header and a block of sections.
std::size_t PackageLength(std::size_t header, std::size_t sections) { return header + 2 + sections + 2; }

}  // namespace

void CKestrelPackageBuilder::reset() {
    header_.clear();
    sections_.clear();
    frame_.clear();
    composed_ = false;
}

int CKestrelPackageBuilder::setHeader(const char* header, int /*flag*/) {
    if (!header) return 0;
    const std::size_t length = std::strlen(header);
    // The check counts sections already added, so setHeader may come before or after addSection.
    if (length == 0 || PackageLength(length, sections_.size()) > CKestrelPackageParser::kMaxPackageLength) return 0;
    for (std::size_t i = 0; i < length; ++i)
        if (!kestrel_detail::IsHeaderChar(static_cast<unsigned char>(header[i]))) return 0;
    header_.assign(header, length);
    composed_ = false;
    return 1;
}

int CKestrelPackageBuilder::addSection(const char* name, int nameLength, char* value, int valueLength) {
    if (!name || nameLength <= 0 || valueLength < 0 || (valueLength > 0 && !value)) return 0;
    for (int i = 0; i < nameLength; ++i)
        if (!kestrel_detail::IsNameChar(static_cast<unsigned char>(name[i]))) return 0;

    std::string line(name, std::size_t(nameLength));
    // A value holding CR or LF is written in length form, so the parser reads exactly valueLength
    // bytes. For example, name "msg" with value "a\r\nb" gives "msg;4: a\r\nb\r\n"; a plain value
    // gives "msg: text\r\n".
    if (kestrel_detail::NeedsLengthForm(value, valueLength)) line += ";" + std::to_string(valueLength);
    line += ": ";
    line.append(value ? value : "", std::size_t(valueLength));
    line += kLineEnd;
    // The limit is checked against the finished line, length digits and CRLF included, before
    // anything is appended.
    if (PackageLength(header_.size(), sections_.size() + line.size()) > CKestrelPackageParser::kMaxPackageLength)
        return 0;
    sections_ += line;
    composed_ = false;
    return 1;
}

void CKestrelPackageBuilder::Compose() {
    frame_.clear();
    if (!header_.empty()) {
        // Example: header "200 OK" with no sections gives 6 + 2 + 0 + 2 = 10. That makes prefix
        // "000a" and the 14-byte frame "000a200 OK\r\n\r\n".
        const std::size_t length = PackageLength(header_.size(), sections_.size());
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%04x", unsigned(length));
        frame_.reserve(CKestrelPackageParser::kLengthPrefixSize + length);
        frame_.append(prefix, CKestrelPackageParser::kLengthPrefixSize);
        frame_ += header_;
        frame_ += kLineEnd;
        frame_ += sections_;
        frame_ += kLineEnd;
    }
    // The frame is marked composed even when there is no header, so an empty frame is not rebuilt
    // until a setter clears the flag.
    composed_ = true;
}

char* CKestrelPackageBuilder::getBuffer() {
    if (!composed_) Compose();
    return frame_.data();
}

int CKestrelPackageBuilder::getDataLen() {
    if (!composed_) Compose();
    return int(frame_.size());
}
