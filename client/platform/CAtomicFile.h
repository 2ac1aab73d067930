#pragma once
// Whole-file writes that never leave a half-written file behind: the new content goes to a
// temporary file beside the target, is flushed to disk and then renamed over the target.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vm {

class CAtomicFile {
public:
    // Replaces `file` with `content`. A new file gets `newFileMode`; an existing file keeps its
    // mode. False (and the old file untouched) on any failure.
    static bool Write(const std::filesystem::path& file, std::string_view content,
                      mode_t newFileMode = 0600);
    // The whole file, or nothing when it cannot be read.
    static std::optional<std::string> Read(const std::filesystem::path& file);
};

}  // namespace vm
