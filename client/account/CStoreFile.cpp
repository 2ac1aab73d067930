/*
 * Reads and writes the local store file: a little-endian header of two int32 values, then raw
 * DeviceInfo images. Read trusts the bytes actually present over the record count the file claims,
 * so short or damaged files still load. Write builds a temporary file, syncs it and renames it
 * into place, and removes the temporary on any failure.
 */
#include "client/account/CStoreFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vm {

namespace {

constexpr std::size_t kHeaderSize = 8;

// Assembles the value byte by byte, so the result does not depend on host byte order: bytes 64 00
// 00 00 give 100.
std::int32_t LoadLe32(const unsigned char* p) {
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                     std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
}

void StoreLe32(unsigned char* p, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool WriteWhole(int fd, const void* data, std::size_t size) {
    auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns zero counts as failure, so the loop cannot spin forever.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::optional<CStoreFile::Contents> CStoreFile::Read(const std::filesystem::path& file) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(file.c_str(), "rb"));
    if (!f) return std::nullopt;

    Contents contents;
    unsigned char header[kHeaderSize] = {};
    const std::size_t headerRead = std::fread(header, 1, kHeaderSize, f.get());
    // With only 4 to 7 header bytes, nextGroupId is known but the claimed count stays 0, so no
    // records are read; a negative count also reads none.
    if (headerRead >= 4) contents.nextGroupId = LoadLe32(header);
    const std::int32_t claimed = headerRead == kHeaderSize ? LoadLe32(header + 4) : 0;

    // The count comes from the file and may be damaged: records are read only while the file
    // still has bytes, so a huge count costs nothing.
    for (std::int32_t i = 0; i < claimed; ++i) {
        auto record = std::make_unique<DeviceInfo>();
        std::memset(record.get(), 0, sizeof(DeviceInfo));
        const std::size_t got = std::fread(record.get(), 1, sizeof(DeviceInfo), f.get());
        if (got == 0) break;
        contents.records.push_back(std::move(record));
        // Example: 8 header bytes, then 2744*2+100 bytes, with a claimed count of 5, yields 3
        // records; the last keeps 100 read bytes and its final 2644 bytes stay zero.
        if (got < sizeof(DeviceInfo)) break;
    }
    return contents;
}

bool CStoreFile::Write(const std::filesystem::path& file, std::int32_t nextGroupId,
                       const DeviceList& records) {
    std::string tmpl = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(tmpl.data());  // mode 0600: the records hold device passwords
    if (fd < 0) return false;

    unsigned char header[kHeaderSize];
    StoreLe32(header, nextGroupId);
    StoreLe32(header + 4, static_cast<std::int32_t>(records.size()));
    bool ok = WriteWhole(fd, header, sizeof header);
    for (const auto& record : records) {
        if (!ok) break;
        ok = WriteWhole(fd, record.get(), sizeof(DeviceInfo));
    }
    ok = ok && ::fsync(fd) == 0;
    // close runs even after an earlier failure, so the descriptor is always released.
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(tmpl.c_str(), file.c_str()) == 0;
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

}  // namespace vm
