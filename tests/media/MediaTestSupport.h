#pragma once
// Pictures and H.264 streams for the media tests.
#include "client/media/YuvPlanes.h"

#include <QColor>

#include <cstdint>
#include <vector>

namespace vm::test {

// A 4:2:0 picture of one colour.
struct UniformPicture {
    std::vector<std::uint8_t> y, u, v;
    YuvPlanes planes;
    UniformPicture(int width, int height, std::uint8_t luma, std::uint8_t cb, std::uint8_t cr);
};

// The colour that Y, U, V convert to (BT.601 limited range, floating point).
QColor ExpectedColour(std::uint8_t luma, std::uint8_t cb, std::uint8_t cr);
bool Near(QColor a, QColor b, int tolerance);

// The four quadrant colours of the encoded test picture: top-left, top-right, bottom-left,
// bottom-right, as Y, U, V.
struct Yuv {
    std::uint8_t y, u, v;
};
extern const Yuv kQuadrants[4];

// `frames` access units (Annex B, parameter sets in band) of a width x height picture showing the
// four quadrants, encoded with libx264 (no B-frames, first frame a key frame). Empty when the
// encoder is not available.
std::vector<std::vector<std::uint8_t>> EncodeQuadrantStream(int width, int height, int frames);

}  // namespace vm::test
