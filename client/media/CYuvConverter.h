#pragma once
// YUV 4:2:0 (BT.601, limited range) to BGR24 / BGR32 with the coefficients 76309, 104597, 25675,
// 53279 and 132201 over 65536:
//   R = 1.164(Y-16) + 1.596(V-128)
//   G = 1.164(Y-16) - 0.392(U-128) - 0.813(V-128)
//   B = 1.164(Y-16) + 2.017(U-128)
// Every pixel of a 2 x 2 block shares one U and one V sample; results are rounded and clamped to
// 0..255. Two picture rows are converted per pass so each chroma row is expanded once.
//
// The per-byte term tables (built once per process) drive the portable path, the tail columns,
// and the scaling conversion, which samples the planes directly into a smaller destination. On
// x86-64 CPUs with SSSE3 or AVX2 (checked at run time, so the program runs on any x86-64) the bulk
// of each full-size row pair goes through a vector kernel that evaluates the same terms in 16-bit
// fixed point.
//
// Destinations are addressed by a first-row pointer and a signed stride, so a bottom-up bitmap is
// written by passing its last row and a negative stride.
#include "client/media/YuvPlanes.h"

#include <cstddef>
#include <cstdint>

namespace vm {

class CYuvConverter {
public:
    enum class Layout {
        BGR24,  // 3 bytes per pixel: B, G, R
        BGR32,  // 4 bytes per pixel: B, G, R, 0xFF (QImage::Format_RGB32 on little-endian)
    };

    CYuvConverter();

    // Converts the whole picture; the destination holds src.height rows of src.width pixels.
    void Convert(const YuvPlanes& src, std::uint8_t* dst, std::ptrdiff_t dstStride, Layout layout) const;

    // Converts into a destination of dstWidth x dstHeight (each at most the source's) by taking,
    // for destination column x and row y, the source pixel (SampleIndex(x, w, dstWidth),
    // SampleIndex(y, h, dstHeight)) and its chroma sample.
    void ConvertScaled(const YuvPlanes& src, std::uint8_t* dst, std::ptrdiff_t dstStride, int dstWidth,
                       int dstHeight, Layout layout) const;

    // The source index sampled for destination index i: the source element under the centre of
    // destination element i, floor((2i + 1) * srcLength / (2 * dstLength)).
    static int SampleIndex(int i, int srcLength, int dstLength) {
        return static_cast<int>((2LL * i + 1) * srcLength / (2LL * dstLength));
    }

    // How the bulk of each full-size row pair is converted: the table loop, or the 16-pixel
    // (SSSE3) or 32-pixel (AVX2) vector kernel. A converter starts with the best one the CPU has;
    // tests and the benchmark choose others. An unavailable kernel falls back to the table loop.
    enum class Kernel { Table, Ssse3, Avx2 };
    static bool KernelAvailable(Kernel kernel);
    static Kernel BestKernel();
    void SetKernel(Kernel kernel);
    Kernel ActiveKernel() const { return kernel_; }

private:
    Kernel kernel_;
};

}  // namespace vm
