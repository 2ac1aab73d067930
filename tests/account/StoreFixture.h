/*
 * Builds store file images by hand: an 8-byte header of next group id and record count, both
 * little-endian, then fixed 2744-byte records. Tests chain Int and Text writes into records, join
 * them with StoreBytes and write or read files whole. The header count need not match the records
 * given.
 */
#pragma once
// Store files built byte by byte from the documented offsets, independent of the code under test.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vm::test {

constexpr std::size_t kRecordSize = 2744;

struct RecordBytes {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kRecordSize, 0);

    RecordBytes& Int(std::size_t offset, std::int32_t value) {
        // Little-endian: Int(36, 101) writes 101, 0, 0, 0, and Int(52, -1) writes four 0xFF bytes.
        for (int i = 0; i < 4; ++i) bytes[offset + i] = std::uint8_t(std::uint32_t(value) >> (8 * i));
        return *this;
    }
    RecordBytes& Text(std::size_t offset, const std::string& text) {
        // Copies exactly the text's bytes with no terminator; the zero-filled record supplies one.
        std::memcpy(bytes.data() + offset, text.data(), text.size());
        return *this;
    }
    // Device and group shorthands at the record's offsets.
    static RecordBytes Device(const std::string& id, std::int32_t parent) {
        RecordBytes r;
        r.Int(28, 1).Int(36, parent).Text(120, id).Text(248, id + "-name");
        return r;
    }
    static RecordBytes Group(std::int32_t groupId, std::int32_t parent, const std::string& name) {
        RecordBytes r;
        r.Int(24, 1).Int(28, 1).Int(32, groupId).Int(36, parent).Text(248, name);
        return r;
    }
};

inline std::vector<std::uint8_t> StoreBytes(std::int32_t nextGroupId, std::int32_t count,
                                            const std::vector<RecordBytes>& records) {
    // Filled byte by byte, so damaged values such as a negative count can be written.
    std::vector<std::uint8_t> out(8, 0);
    for (int i = 0; i < 4; ++i) {
        out[i] = std::uint8_t(std::uint32_t(nextGroupId) >> (8 * i));
        out[4 + i] = std::uint8_t(std::uint32_t(count) >> (8 * i));
    }
    for (const auto& r : records) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    return out;
}

inline void WriteFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vm::test
