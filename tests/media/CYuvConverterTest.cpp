/*
 * Checks that CYuvConverter turns 4:2:0 Y, U, V planes into BGR24 or BGR32 pixels matching a
 * floating-point reference to within one step. TestPicture builds random planes with padded
 * strides and computes the reference colour of any pixel. ExpectMatches maps each destination
 * pixel to the source pixel nearest its centre, compares the colour, and checks that the padding
 * bytes still hold the guard value. The tests run every kernel this CPU offers over many odd and
 * block-edge sizes. They also cover bottom-up output through a negative stride, scaled conversion,
 * and the refusal to scale up.
 */
#include "client/media/CYuvConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace vm {
namespace {

// A picture with padded strides (so that a stride mix-up shows) and random samples, with the
// extreme values 0 and 255 mixed in.
struct TestPicture {
    int width, height, chromaWidth, chromaHeight;
    std::vector<std::uint8_t> y, u, v;
    YuvPlanes planes;

    // Chroma sizes round up, so a 3x5 picture has 2x3 chroma samples and odd edges still get a
    // chroma sample.
    TestPicture(int w, int h, unsigned seed)
        : width(w), height(h), chromaWidth((w + 1) / 2), chromaHeight((h + 1) / 2) {
        // Strides are 3 and 5 bytes wider than the rows, so a converter that mixes up width and
        // stride, or the luma and chroma strides, reads shifted samples and fails the comparison.
        const int yStride = w + 3, cStride = chromaWidth + 5;
        std::mt19937 rng(seed);
        auto fill = [&](std::vector<std::uint8_t>& plane, std::size_t size) {
            plane.resize(size);
            for (auto& b : plane) {
                const unsigned r = rng();
                // About one value in eleven becomes 0, and about one in thirteen of the rest
                // becomes 255, so clamping is exercised at both ends. The remaining values take
                // bits 8 to 15 of the generator output.
                b = (r % 11 == 0) ? 0 : (r % 13 == 0) ? 255 : static_cast<std::uint8_t>(r >> 8);
            }
        };
        fill(y, static_cast<std::size_t>(yStride) * h);
        fill(u, static_cast<std::size_t>(cStride) * chromaHeight);
        fill(v, static_cast<std::size_t>(cStride) * chromaHeight);
        // The padded strides go to the converter while width and height stay the visible size, so
        // the padding bytes are never pixels.
        planes = {y.data(), u.data(), v.data(), yStride, cStride, cStride, w, h};
    }

    // B, G, R of pixel (x, y) computed in floating point, rounded and clamped.
    std::array<int, 3> Reference(int x, int row) const {
        // Luma is offset by 16 and chroma centred on 128. Chroma is read at half resolution, so
        // pixels (4,3) and (5,2) both use chroma sample (2,1).
        const double luma = y[row * planes.yStride + x] - 16.0;
        const double cb = u[(row / 2) * planes.uStride + x / 2] - 128.0;
        const double cr = v[(row / 2) * planes.vStride + x / 2] - 128.0;
        const double k = 65536.0;
        // The factors are fractions of 65536 and equal the BT.601 factors in ExpectedColour:
        // 76309/65536 is about 1.16438 and 104597/65536 about 1.59602.
        const double r = 76309 / k * luma + 104597 / k * cr;
        const double g = 76309 / k * luma - 25675 / k * cb - 53279 / k * cr;
        const double b = 76309 / k * luma + 132201 / k * cb;
        auto clamp = [](double c) { return static_cast<int>(std::lround(std::clamp(c, 0.0, 255.0))); };
        // The order B, G, R matches the byte order of the pixels in both layouts, so channel c
        // compares directly with byte c.
        return {clamp(b), clamp(g), clamp(r)};
    }
};

// The output is pre-filled with kGuard so that any byte the converter should not touch stays
// recognisable. The 7 spare bytes per row are the bytes that must stay untouched.
constexpr std::uint8_t kGuard = 0xCD;
constexpr int kRowSlack = 7;

int BytesPerPixel(CYuvConverter::Layout layout) { return layout == CYuvConverter::Layout::BGR24 ? 3 : 4; }

// Checks every pixel against the reference at the sampled source position, and that the bytes
// between and after the rows were not touched.
void ExpectMatches(const TestPicture& pic, const std::vector<std::uint8_t>& out, int dw, int dh, int stride,
                   CYuvConverter::Layout layout) {
    const int bpp = BytesPerPixel(layout);
    int worst = 0;
    for (int row = 0; row < dh; ++row) {
        // Sampling at the destination pixel centre: halving 144 rows to 72 gives source row
        // floor(0.5 * 144 / 72) = 1 for row 0 and 3 for row 1. With equal sizes the row maps to
        // itself.
        const int sy = static_cast<int>(std::floor((row + 0.5) * pic.height / dh));
        for (int x = 0; x < dw; ++x) {
            const int sx = static_cast<int>(std::floor((x + 0.5) * pic.width / dw));
            const auto want = pic.Reference(sx, sy);
            const std::uint8_t* px = out.data() + row * stride + x * bpp;
            for (int c = 0; c < 3; ++c) {
                // One step of tolerance absorbs the difference between the converter's integer
                // rounding and the rounded floating-point reference.
                const int error = std::abs(px[c] - want[c]);
                worst = std::max(worst, error);
                ASSERT_LE(error, 1) << "pixel " << x << "," << row << " channel " << c;
            }
            // In the 32-bit layout the fourth byte is alpha and must be fully opaque.
            if (bpp == 4) {
                ASSERT_EQ(px[3], 0xFF);
            }
        }
        // Between the last pixel of a row and the next row's start, only guard bytes may remain.
        for (int k = dw * bpp; k < stride; ++k) {
            ASSERT_EQ(out[row * stride + k], kGuard) << "row " << row;
        }
    }
    EXPECT_LE(worst, 1);
}

struct Size {
    int w, h;
};

// Widths around the 16- and 32-pixel blocks of the vector kernels, odd sizes, and CIF's quarter.
const Size kSizes[] = {{1, 1}, {2, 2}, {3, 5}, {17, 9}, {33, 4}, {50, 3}, {63, 7}, {176, 144}};
const CYuvConverter::Layout kLayouts[] = {CYuvConverter::Layout::BGR24, CYuvConverter::Layout::BGR32};

TEST(CYuvConverter, MatchesTheFloatingPointReferenceOnEveryPixel) {
    // A kernel is tested only if KernelAvailable reports it for this CPU, and SetKernel must
    // really select it, or a fallback would be tested under the wrong name.
    for (const auto kernel : {CYuvConverter::Kernel::Table, CYuvConverter::Kernel::Ssse3, CYuvConverter::Kernel::Avx2}) {
        if (!CYuvConverter::KernelAvailable(kernel)) continue;  // this CPU lacks it; the others still run
        CYuvConverter converter;
        converter.SetKernel(kernel);
        ASSERT_EQ(converter.ActiveKernel(), kernel);
        for (const Size size : kSizes)
            for (const auto layout : kLayouts) {
                SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " bpp " << BytesPerPixel(layout)
                                                << " kernel " << static_cast<int>(kernel));
                // The seed comes from the size, so each size gets its own samples but every run
                // sees the same ones.
                const TestPicture pic(size.w, size.h, static_cast<unsigned>(size.w * 31 + size.h));
                const int stride = size.w * BytesPerPixel(layout) + kRowSlack;
                // 64 guard bytes past the last row catch writes beyond height times stride, for
                // example a vector kernel storing a whole block past the row end.
                std::vector<std::uint8_t> out(static_cast<std::size_t>(stride) * size.h + 64, kGuard);
                converter.Convert(pic.planes, out.data(), stride, layout);
                ExpectMatches(pic, out, size.w, size.h, stride, layout);
                for (std::size_t k = static_cast<std::size_t>(stride) * size.h; k < out.size(); ++k) {
                    ASSERT_EQ(out[k], kGuard);
                }
            }
    }
}

TEST(CYuvConverter, WritesABottomUpBitmapThroughANegativeStride) {
    CYuvConverter converter;
    const TestPicture pic(36, 6, 7);
    const int stride = 36 * 3;
    std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(stride) * 6);
    std::vector<std::uint8_t> topDown(bottomUp.size());
    // A negative stride with a pointer to the last row makes rows go upward in memory. Row r of
    // the top-down copy must therefore equal row 5 - r of this one.
    converter.Convert(pic.planes, bottomUp.data() + 5 * stride, -stride, CYuvConverter::Layout::BGR24);
    converter.Convert(pic.planes, topDown.data(), stride, CYuvConverter::Layout::BGR24);
    for (int row = 0; row < 6; ++row)
        EXPECT_TRUE(std::equal(topDown.begin() + row * stride, topDown.begin() + (row + 1) * stride,
                               bottomUp.begin() + (5 - row) * stride))
            << "row " << row;
}

// Besides halving, the cases include an uneven ratio, the identity, a 1x1 result and a large
// downscale. For 17x9 to 5x3 the sampled source columns are 1, 5, 8, 11, 15 and the rows 1, 4, 7.
TEST(CYuvConverter, ScaledConversionSamplesThePlanesAtTheDestinationCentres) {
    struct Case {
        Size source, destination;
    };
    const Case cases[] = {
        {{176, 144}, {88, 72}}, {{176, 144}, {50, 37}}, {{176, 144}, {176, 144}},
        {{17, 9}, {5, 3}},      {{17, 9}, {1, 1}},      {{1920, 1080}, {480, 270}},
    };
    CYuvConverter converter;
    for (const Case& c : cases)
        for (const auto layout : kLayouts) {
            SCOPED_TRACE(testing::Message() << c.source.w << "x" << c.source.h << " -> " << c.destination.w << "x"
                                            << c.destination.h);
            const TestPicture pic(c.source.w, c.source.h, 99);
            const int stride = c.destination.w * BytesPerPixel(layout) + kRowSlack;
            std::vector<std::uint8_t> out(static_cast<std::size_t>(stride) * c.destination.h, kGuard);
            converter.ConvertScaled(pic.planes, out.data(), stride, c.destination.w, c.destination.h, layout);
            ExpectMatches(pic, out, c.destination.w, c.destination.h, stride, layout);
        }
}

// A destination one pixel larger than the 8x8 source in either direction must leave every byte of
// the buffer at the guard value.
TEST(CYuvConverter, ScaledConversionRefusesALargerDestination) {
    CYuvConverter converter;
    const TestPicture pic(8, 8, 1);
    std::vector<std::uint8_t> out(9 * 9 * 3, kGuard);
    converter.ConvertScaled(pic.planes, out.data(), 9 * 3, 9, 8, CYuvConverter::Layout::BGR24);
    converter.ConvertScaled(pic.planes, out.data(), 9 * 3, 8, 9, CYuvConverter::Layout::BGR24);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == kGuard; }));
}

}  // namespace
}  // namespace vm
