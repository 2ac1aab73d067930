/*
 * Converts 4:2:0 YUV planes to BGR24 or BGR32 pixels. Per-byte term tables, built once behind a
 * call_once, give each channel as a sum of 16.16 fixed-point terms, and the SSSE3 and AVX2 kernels
 * compute the same sums in 16-bit lanes with 6 fraction bits. ConvertAll walks the picture in row
 * pairs: the AVX2 kernel takes the leftmost columns in 32-pixel blocks, the SSSE3 kernel takes
 * 16-pixel blocks, and the table loop finishes the rest. ConvertSampled uses only the tables. Each
 * converter picks its kernel once, from a run-time CPU check.
 */
#include "client/media/CYuvConverter.h"

#include <array>
#include <mutex>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
// Gates every vector kernel; on other targets only the table loop is compiled, and KernelAvailable
// reports the table alone.
#define VM_HAVE_X86_KERNEL 1
#include <immintrin.h>
#endif

namespace vm {
namespace {

// 16.16 fixed-point coefficients.
constexpr int kYScale = 76309;
// Each coefficient is its factor times 65536, for example 104597 / 65536 ≈ 1.596.
constexpr int kRFromV = 104597;
constexpr int kGFromU = 25675;
constexpr int kGFromV = 53279;
constexpr int kBFromU = 132201;

// Sums reach about -277..535 after the shift; the clamp table covers -384..639.
constexpr int kClampOffset = 384;
constexpr int kClampSize = 1024;

// Each channel is y[Y] plus one or two chroma entries, shifted right by 16 and clamped; the half
// folded into y makes that shift round to nearest instead of truncating.
struct TermTables {
    std::array<int, 256> y;     // 1.164 (Y-16), with the rounding half folded in
    std::array<int, 256> rv;    // 1.596 (V-128)
    // The green terms are stored negated, so green is a plain sum like red and blue.
    std::array<int, 256> guv_u; // -0.392 (U-128)
    std::array<int, 256> guv_v; // -0.813 (V-128)
    std::array<int, 256> bu;    // 2.017 (U-128)
    std::array<std::uint8_t, kClampSize> clamp;
};

TermTables BuildTables() {
    TermTables t{};
    for (int i = 0; i < 256; ++i) {
        // For example Y=235 gives 76309 * 219 + 32768 = 16744439, which shifts to 255 when the
        // chroma terms are zero (U=V=128).
        t.y[i] = kYScale * (i - 16) + (1 << 15);
        t.rv[i] = kRFromV * (i - 128);
        t.guv_u[i] = -kGFromU * (i - 128);
        t.guv_v[i] = -kGFromV * (i - 128);
        t.bu[i] = kBFromU * (i - 128);
    }
    for (int i = 0; i < kClampSize; ++i) {
        const int value = i - kClampOffset;
        // Entry 0 stands for -384 and maps to 0, entry 384 stands for 0, and every entry from 639
        // (value 255) upward gives 255.
        t.clamp[i] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
    return t;
}

const TermTables* g_tables = nullptr;
std::once_flag g_tablesOnce;

const TermTables& Tables() {
    // call_once lets concurrent first callers build the tables exactly once, and its completion
    // makes the stored pointer visible to every later caller without a lock.
    std::call_once(g_tablesOnce, [] {
        static const TermTables tables = BuildTables();
        g_tables = &tables;
    });
    return *g_tables;
}

// The chroma terms shared by the pixels of one 2 x 2 block.
struct ChromaTerms {
    int r, g, b;
};

inline ChromaTerms LookUpChroma(const TermTables& t, std::uint8_t u, std::uint8_t v) {
    return {t.rv[v], t.guv_u[u] + t.guv_v[v], t.bu[u]};
}

template <int Bpp>
inline void PutPixel(const TermTables& t, std::uint8_t* d, std::uint8_t luma, const ChromaTerms& c) {
    const int y = t.y[luma];
    // The offset pointer accepts negative indexes, and the right shift of a negative sum floors,
    // so the lowest sum, about -277, still lands inside the table.
    const std::uint8_t* clamp = t.clamp.data() + kClampOffset;
    d[0] = clamp[(y + c.b) >> 16];
    d[1] = clamp[(y + c.g) >> 16];
    d[2] = clamp[(y + c.r) >> 16];
    if constexpr (Bpp == 4) d[3] = 0xFF;
}

// Columns [x0, x1) of one or two rows (row1 null for a lone last row); x0 is even.
template <int Bpp>
void RowsByTable(const TermTables& t, const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
                 const std::uint8_t* v, std::uint8_t* d0, std::uint8_t* d1, int x0, int x1) {
    // Each step covers columns x and x+1, which share chroma sample x/2, so x0 must be even; pair
    // is false only at the last column of an odd width, e.g. width 7 ends with x=6 writing column
    // 6 alone.
    for (int x = x0; x < x1; x += 2) {
        const ChromaTerms c = LookUpChroma(t, u[x >> 1], v[x >> 1]);
        const bool pair = x + 1 < x1;
        PutPixel<Bpp>(t, d0 + x * Bpp, y0[x], c);
        if (pair) PutPixel<Bpp>(t, d0 + (x + 1) * Bpp, y0[x + 1], c);
        if (y1) {
            PutPixel<Bpp>(t, d1 + x * Bpp, y1[x], c);
            if (pair) PutPixel<Bpp>(t, d1 + (x + 1) * Bpp, y1[x + 1], c);
        }
    }
}

#ifdef VM_HAVE_X86_KERNEL
// The vector kernel keeps every term in 16-bit lanes with 6 fraction bits. pmulhrsw gives
// round(a * b / 32768) and pmulhuw gives floor(a * b / 65536); the inputs are pre-shifted so that
// each constant fits in 16 bits:
//   Y << 8    times 19077 (pmulhuw)  -> 1.164 Y * 64        (76309 / 4)
//   (V-128) << 7 times 26149          -> 1.596 (V-128) * 64  (104597 / 4)
//   (V-128) << 7 times 13320          -> 0.813 (V-128) * 64  (53279 / 4)
//   (U-128) << 8 times 16525          -> 2.017 (U-128) * 64  (132201 / 8)
//   (U-128) << 8 times  3209          -> 0.392 (U-128) * 64  (25675 / 8)
// The luma offset (1.164 * 16 * 64 = 1192) and the rounding half (32) are folded into the chroma
// terms, which are computed once per 2 x 16 pixels. The sums saturate at +-32767, far outside
// 0..255 after the shift, so the saturating pack to bytes clamps correctly.
constexpr short kLumaOffset = 1192;
// 32 is one half in 6 fraction bits, so the final shift by 6 rounds to nearest.
constexpr short kHalf = 32;

// Each chroma value is duplicated into two adjacent lanes, so 8 samples cover 16 pixels: Lo holds
// pixels 0-7 and Hi holds pixels 8-15.
struct VectorChroma {
    __m128i rLo, rHi, gLo, gHi, bLo, bHi;  // per pixel of 16; the green term is subtracted
};

__attribute__((target("ssse3"))) inline VectorChroma ChromaFor16(const std::uint8_t* u, const std::uint8_t* v) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c128 = _mm_set1_epi16(128);
    // Only 8 bytes of each chroma row are read per 16 pixels; they are widened to 16-bit lanes and
    // centred by subtracting 128.
    const __m128i uu = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)), zero), c128);
    const __m128i vv = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)), zero), c128);
    // U is shifted one bit further than V because 132201 / 4 = 33050 would not fit a signed 16-bit
    // multiplier, while 132201 / 8 = 16525 does.
    const __m128i u8 = _mm_slli_epi16(uu, 8);
    const __m128i v7 = _mm_slli_epi16(vv, 7);
    // Red and blue add the bias, green subtracts it here, and Row16 then subtracts the green term
    // from luma, so every channel ends with the same +32 - 1192.
    const __m128i bias = _mm_set1_epi16(kHalf - kLumaOffset);
    const __m128i r = _mm_add_epi16(_mm_mulhrs_epi16(v7, _mm_set1_epi16(26149)), bias);
    const __m128i b = _mm_add_epi16(_mm_mulhrs_epi16(u8, _mm_set1_epi16(16525)), bias);
    const __m128i g = _mm_sub_epi16(
        _mm_add_epi16(_mm_mulhrs_epi16(u8, _mm_set1_epi16(3209)), _mm_mulhrs_epi16(v7, _mm_set1_epi16(13320))), bias);
    return {_mm_unpacklo_epi16(r, r), _mm_unpackhi_epi16(r, r), _mm_unpacklo_epi16(g, g),
            _mm_unpackhi_epi16(g, g), _mm_unpacklo_epi16(b, b), _mm_unpackhi_epi16(b, b)};
}

// Byte masks for the BGR24 interleave: the B,G pairs (unpacked) and the R bytes of pixels
// 0-5, 5-10 and 10-15 go to output bytes 0-15, 16-31 and 32-47.
struct Bgr24Masks {
    // A shuffle index with its top bit set, such as -128, yields a zero byte, so the pair shuffle
    // and the red shuffle fill disjoint bytes and one OR merges them.
    alignas(16) std::int8_t pairs[3][16];
    alignas(16) std::int8_t reds[3][16];
};

// Pair vector p of output vector `out` starts at pixel firstPair[out]: 0, 5 (after palignr by 10
// bytes) and 8 (the high half).
constexpr int kFirstPairPixel[3] = {0, 5, 8};

constexpr Bgr24Masks MakeBgr24Masks() {
    Bgr24Masks masks{};
    for (int out = 0; out < 3; ++out)
        for (int k = 0; k < 16; ++k) {
            // For example, byte 0 of output vector 1 is overall byte 16, the green of pixel 5: its
            // pair index 2 * (5 - 5) + 1 = 1 picks that G, which palignr moved to byte 1. Byte 0
            // of output vector 2 is byte 32, the red of pixel 10, taken from byte 10 of r.
            const int index = out * 16 + k;
            const int pixel = index / 3;
            const int channel = index % 3;
            masks.pairs[out][k] =
                static_cast<std::int8_t>(channel < 2 ? 2 * (pixel - kFirstPairPixel[out]) + channel : -128);
            masks.reds[out][k] = static_cast<std::int8_t>(channel == 2 ? pixel : -128);
        }
    return masks;
}

// constexpr, so the masks are fixed at compile time; alignas(16) is what the aligned
// _mm_load_si128 in Store16 requires.
constexpr Bgr24Masks kBgr24Masks = MakeBgr24Masks();

template <int Bpp>
__attribute__((target("ssse3"))) inline void Store16(std::uint8_t* d, __m128i b, __m128i g, __m128i r) {
    // bgLo holds the B,G pairs of pixels 0-7 and bgHi those of pixels 8-15.
    const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    if constexpr (Bpp == 3) {
        // Output bytes 16-31 need the pairs of pixels 5-10, which straddle both halves; palignr by
        // 10 bytes starts a vector at the pair of pixel 5.
        const __m128i pairs[3] = {bgLo, _mm_alignr_epi8(bgHi, bgLo, 10), bgHi};
        for (int out = 0; out < 3; ++out) {
            const __m128i bg = _mm_shuffle_epi8(
                pairs[out], _mm_load_si128(reinterpret_cast<const __m128i*>(kBgr24Masks.pairs[out])));
            const __m128i rr =
                _mm_shuffle_epi8(r, _mm_load_si128(reinterpret_cast<const __m128i*>(kBgr24Masks.reds[out])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + out * 16), _mm_or_si128(bg, rr));
        }
    } else {
        const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
        // R paired with 0xFF, then interleaved as 16-bit B,G and R,A pairs, gives B, G, R, 0xFF
        // per pixel: 64 bytes for 16 pixels.
        const __m128i raLo = _mm_unpacklo_epi8(r, opaque), raHi = _mm_unpackhi_epi8(r, opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(bgLo, raLo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(bgLo, raLo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_unpacklo_epi16(bgHi, raHi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48), _mm_unpackhi_epi16(bgHi, raHi));
    }
}

template <int Bpp>
__attribute__((target("ssse3"))) inline void Row16(const std::uint8_t* y, std::uint8_t* d, const VectorChroma& c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i scale = _mm_set1_epi16(19077);
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    // Unpacking zero below each luma byte gives Y * 256, which can exceed 32767, so the multiply
    // is the unsigned one: Y * 256 * 19077 / 65536 ≈ 74.5 Y.
    const __m128i lo = _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, luma), scale);
    const __m128i hi = _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, luma), scale);
    // For example Y=235 with U=V=128: lo is 17512, the chroma terms are 0 and the bias is -1160,
    // so each channel is 16352 >> 6 = 255; packus then clamps each lane to 0..255.
    const __m128i r = _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(lo, c.rLo), 6),
                                       _mm_srai_epi16(_mm_adds_epi16(hi, c.rHi), 6));
    const __m128i g = _mm_packus_epi16(_mm_srai_epi16(_mm_subs_epi16(lo, c.gLo), 6),
                                       _mm_srai_epi16(_mm_subs_epi16(hi, c.gHi), 6));
    const __m128i b = _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(lo, c.bLo), 6),
                                       _mm_srai_epi16(_mm_adds_epi16(hi, c.bHi), 6));
    Store16<Bpp>(d, b, g, r);
}

// Columns [0, 16 * blocks) of one or two rows.
template <int Bpp>
__attribute__((target("ssse3"))) void RowsByVector(const std::uint8_t* y0, const std::uint8_t* y1,
                                                   const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* d0,
                                                   std::uint8_t* d1, int blocks) {
    // Chroma advances 8 samples per 16 pixels; ConvertAll derives blocks from the width, so each
    // block's 16 luma bytes lie inside the row.
    for (int i = 0; i < blocks; ++i) {
        const VectorChroma c = ChromaFor16(u + 8 * i, v + 8 * i);
        Row16<Bpp>(y0 + 16 * i, d0 + 16 * Bpp * i, c);
        if (y1) Row16<Bpp>(y1 + 16 * i, d1 + 16 * Bpp * i, c);
    }
}

// The same arithmetic on 32 pixels at a time. In-lane unpacking keeps the pixel order: the low
// unpack of each 128-bit lane pairs pixels 0-7 / 16-23 with chroma 0-3 / 8-11, the high unpack
// pixels 8-15 / 24-31 with chroma 4-7 / 12-15, and the packs restore pixels 0-31 in order.
struct WideChroma {
    __m256i rLo, rHi, gLo, gHi, bLo, bHi;
};

__attribute__((target("avx2"))) inline WideChroma ChromaFor32(const std::uint8_t* u, const std::uint8_t* v) {
    const __m256i c128 = _mm256_set1_epi16(128);
    // 16 U and 16 V bytes are widened in order to 16 lanes: chroma 0-7 go to the low 128-bit lane
    // and chroma 8-15 to the high one.
    const __m256i uu = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u))), c128);
    const __m256i vv = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v))), c128);
    const __m256i u8 = _mm256_slli_epi16(uu, 8);
    const __m256i v7 = _mm256_slli_epi16(vv, 7);
    const __m256i bias = _mm256_set1_epi16(kHalf - kLumaOffset);
    const __m256i r = _mm256_add_epi16(_mm256_mulhrs_epi16(v7, _mm256_set1_epi16(26149)), bias);
    const __m256i b = _mm256_add_epi16(_mm256_mulhrs_epi16(u8, _mm256_set1_epi16(16525)), bias);
    const __m256i g = _mm256_sub_epi16(_mm256_add_epi16(_mm256_mulhrs_epi16(u8, _mm256_set1_epi16(3209)),
                                                        _mm256_mulhrs_epi16(v7, _mm256_set1_epi16(13320))),
                                       bias);
    return {_mm256_unpacklo_epi16(r, r), _mm256_unpackhi_epi16(r, r), _mm256_unpacklo_epi16(g, g),
            _mm256_unpackhi_epi16(g, g), _mm256_unpacklo_epi16(b, b), _mm256_unpackhi_epi16(b, b)};
}

template <int Bpp>
__attribute__((target("avx2"))) inline void Row32(const std::uint8_t* y, std::uint8_t* d, const WideChroma& c) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i scale = _mm256_set1_epi16(19077);
    const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    const __m256i lo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, luma), scale);
    const __m256i hi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, luma), scale);
    const __m256i r = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_adds_epi16(lo, c.rLo), 6),
                                          _mm256_srai_epi16(_mm256_adds_epi16(hi, c.rHi), 6));
    const __m256i g = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_subs_epi16(lo, c.gLo), 6),
                                          _mm256_srai_epi16(_mm256_subs_epi16(hi, c.gHi), 6));
    const __m256i b = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_adds_epi16(lo, c.bLo), 6),
                                          _mm256_srai_epi16(_mm256_adds_epi16(hi, c.bHi), 6));
    // The low 128 bits hold pixels 0-15 and the high 128 bits pixels 16-31; each half goes through
    // the same 16-pixel interleave.
    Store16<Bpp>(d, _mm256_castsi256_si128(b), _mm256_castsi256_si128(g), _mm256_castsi256_si128(r));
    Store16<Bpp>(d + 16 * Bpp, _mm256_extracti128_si256(b, 1), _mm256_extracti128_si256(g, 1),
                 _mm256_extracti128_si256(r, 1));
}

// Columns [0, 32 * blocks) of one or two rows.
template <int Bpp>
__attribute__((target("avx2"))) void RowsByWideVector(const std::uint8_t* y0, const std::uint8_t* y1,
                                                      const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* d0,
                                                      std::uint8_t* d1, int blocks) {
    for (int i = 0; i < blocks; ++i) {
        const WideChroma c = ChromaFor32(u + 16 * i, v + 16 * i);
        Row32<Bpp>(y0 + 32 * i, d0 + 32 * Bpp * i, c);
        if (y1) Row32<Bpp>(y1 + 32 * i, d1 + 32 * Bpp * i, c);
    }
}
#endif

template <int Bpp>
void ConvertAll(const YuvPlanes& s, std::uint8_t* dst, std::ptrdiff_t stride, CYuvConverter::Kernel kernel) {
    const TermTables& t = Tables();
    // For width 100, Avx2 gives 96 wide columns and no narrow block, Ssse3 gives 6 narrow blocks
    // (96 columns), and Table gives none; the table loop then converts columns 96-99, or all 100.
    // vectorColumns is a multiple of 16, so RowsByTable starts on an even column.
    const int wideColumns = kernel == CYuvConverter::Kernel::Avx2 ? s.width / 32 * 32 : 0;
    // Without the x86 kernels, BestKernel and SetKernel always yield Table, so both counts are 0
    // and the table loop converts every column.
    const int narrowBlocks = kernel == CYuvConverter::Kernel::Table ? 0 : (s.width - wideColumns) / 16;
    const int vectorColumns = wideColumns + narrowBlocks * 16;
    for (int row = 0; row < s.height; row += 2) {
        const std::uint8_t* y0 = s.y + static_cast<std::ptrdiff_t>(row) * s.yStride;
        // With an odd height the last row has no partner; it is converted alone, with a null
        // second row and second destination.
        const bool pair = row + 1 < s.height;
        const std::uint8_t* y1 = pair ? y0 + s.yStride : nullptr;
        const std::uint8_t* u = s.u + static_cast<std::ptrdiff_t>(row / 2) * s.uStride;
        const std::uint8_t* v = s.v + static_cast<std::ptrdiff_t>(row / 2) * s.vStride;
        // row times the ptrdiff_t stride is computed in ptrdiff_t, so a negative stride walks a
        // bottom-up destination upward.
        std::uint8_t* d0 = dst + row * stride;
        std::uint8_t* d1 = pair ? d0 + stride : nullptr;
#ifdef VM_HAVE_X86_KERNEL
        if (wideColumns > 0) RowsByWideVector<Bpp>(y0, y1, u, v, d0, d1, wideColumns / 32);
        if (narrowBlocks > 0) {
            const int x = wideColumns;
            RowsByVector<Bpp>(y0 + x, y1 ? y1 + x : nullptr, u + x / 2, v + x / 2, d0 + x * Bpp,
                              d1 ? d1 + x * Bpp : nullptr, narrowBlocks);
        }
#endif
        RowsByTable<Bpp>(t, y0, y1, u, v, d0, d1, vectorColumns, s.width);
    }
}

template <int Bpp>
void ConvertSampled(const YuvPlanes& s, std::uint8_t* dst, std::ptrdiff_t stride, int dw, int dh) {
    const TermTables& t = Tables();
    std::vector<int> columns(static_cast<std::size_t>(dw));
    // The sampled columns are the same for every row, so they are computed once; for example 1920
    // columns into 640 give source columns 1, 4, 7 and so on, since floor(3 * 1920 / 1280) = 4.
    for (int x = 0; x < dw; ++x) columns[x] = CYuvConverter::SampleIndex(x, s.width, dw);
    for (int row = 0; row < dh; ++row) {
        const int sy = CYuvConverter::SampleIndex(row, s.height, dh);
        const std::uint8_t* y = s.y + static_cast<std::ptrdiff_t>(sy) * s.yStride;
        const std::uint8_t* u = s.u + static_cast<std::ptrdiff_t>(sy / 2) * s.uStride;
        // Chroma comes from row sy / 2 and column sx / 2 of the sampled pixel, so it is never
        // interpolated.
        const std::uint8_t* v = s.v + static_cast<std::ptrdiff_t>(sy / 2) * s.vStride;
        std::uint8_t* d = dst + row * stride;
        for (int x = 0; x < dw; ++x) {
            const int sx = columns[x];
            PutPixel<Bpp>(t, d + x * Bpp, y[sx], LookUpChroma(t, u[sx >> 1], v[sx >> 1]));
        }
    }
}

}  // namespace

// Building the tables here keeps their one-time cost out of the first conversion.
CYuvConverter::CYuvConverter() : kernel_(BestKernel()) { Tables(); }

bool CYuvConverter::KernelAvailable(Kernel kernel) {
#ifdef VM_HAVE_X86_KERNEL
    // Each CPU feature is queried once per process and cached in a function-local static.
    static const bool ssse3 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    switch (kernel) {
    case Kernel::Table: return true;
    case Kernel::Ssse3: return ssse3;
    case Kernel::Avx2: return avx2;
    }
    // Reached only by a value outside the enumerators.
    return false;
#else
    return kernel == Kernel::Table;
#endif
}

// Prefers AVX2, then SSSE3, then the table loop.
CYuvConverter::Kernel CYuvConverter::BestKernel() {
    for (Kernel kernel : {Kernel::Avx2, Kernel::Ssse3})
        if (KernelAvailable(kernel)) return kernel;
    return Kernel::Table;
}

void CYuvConverter::SetKernel(Kernel kernel) { kernel_ = KernelAvailable(kernel) ? kernel : Kernel::Table; }

void CYuvConverter::Convert(const YuvPlanes& src, std::uint8_t* dst, std::ptrdiff_t dstStride, Layout layout) const {
    // An invalid picture or a null destination writes nothing.
    if (!src.Valid() || !dst) return;
    if (layout == Layout::BGR24)
        ConvertAll<3>(src, dst, dstStride, kernel_);
    else
        ConvertAll<4>(src, dst, dstStride, kernel_);
}

void CYuvConverter::ConvertScaled(const YuvPlanes& src, std::uint8_t* dst, std::ptrdiff_t dstStride, int dstWidth,
                                  int dstHeight, Layout layout) const {
    // A destination larger than the source is refused; equal sizes make SampleIndex the identity,
    // since floor((2i + 1) / 2) = i.
    if (!src.Valid() || !dst || dstWidth <= 0 || dstHeight <= 0 || dstWidth > src.width || dstHeight > src.height)
        return;
    if (layout == Layout::BGR24)
        ConvertSampled<3>(src, dst, dstStride, dstWidth, dstHeight);
    else
        ConvertSampled<4>(src, dst, dstStride, dstWidth, dstHeight);
}

}  // namespace vm
