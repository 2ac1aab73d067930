#pragma once
// A view of one decoded 4:2:0 picture: three 8-bit planes with their own line strides. The chroma
// planes hold (width + 1) / 2 samples per row and (height + 1) / 2 rows, so odd sizes are covered.
#include <cstdint>

namespace vm {

struct YuvPlanes {
    const std::uint8_t* y = nullptr;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    int yStride = 0;
    int uStride = 0;
    int vStride = 0;
    int width = 0;
    int height = 0;

    bool Valid() const { return y && u && v && width > 0 && height > 0; }
};

}  // namespace vm
