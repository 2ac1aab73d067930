#pragma once
// One memory-card entry (a day or hour directory, or a recording), built by the command session
// from a "DirList" or "FileList" reply.
#include <cstddef>
#include <cstdint>

namespace vm {

struct struFileItem {
    char szName[64];         // entry name as sent, cut to 63 bytes
    char szDay[64];          // file list only: the first 8 characters of the name
    std::uint32_t nSize;     // the number after the comma (low 32 bits)
    std::int32_t bLongName;  // file list only: 1 when the name has more than 10 characters
};

static_assert(sizeof(struFileItem) == 136);
static_assert(offsetof(struFileItem, szName) == 0);
static_assert(offsetof(struFileItem, szDay) == 64);
static_assert(offsetof(struFileItem, nSize) == 128);
static_assert(offsetof(struFileItem, bLongName) == 132);

}  // namespace vm
