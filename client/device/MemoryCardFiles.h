#pragma once
// Memory-card entries as the camera lists them, and where a downloaded recording goes locally.
#include "client/account/DeviceInfo.h"
#include "client/device/struFileItem.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

// Parses a "DirList" / "FileList" value (ANSI text): a leading part and "|", then entries
// name "," decimal-size, each followed by "|". Entries without a comma and text after the last "|"
// are skipped. For a file list, szDay and bLongName are filled as well.
std::vector<struFileItem> ParseCardList(std::string_view value, bool fileList);

// The local path of a downloaded recording:
//   root/NAME(SERIAL)/YYYY-MM-DD/NAME(SERIAL)_YYYY-MM-DD-hh-mm-ss.ext
// with the date pieces taken from the entry name (ANSI) and ext its text after the last "." in
// lower case. Every piece that comes from the camera or the device record is made safe for one
// path component, so the file always lands below `root`. Empty for an empty entry name.
std::filesystem::path BuildCardDownloadPath(const std::filesystem::path& root,
                                            const DeviceInfo& device, std::string_view entryName);

// Makes `piece` (UTF-8) usable as one path component: "/", "\" and control characters become
// "_", and a component of only dots becomes "_".
std::string SafePathComponent(std::string piece);

}  // namespace vm
