#pragma once
// The local store file: nextGroupId (int32), the record count n (int32), then n DeviceInfo images,
// little-endian, no header or checksum.
#include "client/account/DeviceInfo.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace vm {

using DeviceList = std::vector<std::unique_ptr<DeviceInfo>>;

class CStoreFile {
public:
    struct Contents {
        std::optional<std::int32_t> nextGroupId;  // absent when the file is shorter than 4 bytes
        DeviceList records;
    };

    // nullopt when the file does not open. Reads no more records than the file holds, whatever
    // count it claims; a short last record reads with its missing bytes zero.
    static std::optional<Contents> Read(const std::filesystem::path& file);

    // Writes a temporary file beside `file` (mode 0600) and renames it over `file`, so a crash or a
    // full disk never leaves a half-written list. False when nothing was replaced.
    static bool Write(const std::filesystem::path& file, std::int32_t nextGroupId,
                      const DeviceList& records);
};

}  // namespace vm
