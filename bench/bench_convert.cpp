// Our YUV 4:2:0 -> BGR24 converter against libswscale, measured in the same run.
//
// For each picture size both converters run in alternating rounds of a fixed number of frames;
// the best round of each counts, so that other work on the machine disturbs the ratio as little as
// possible. Prints megapixels per second and the ratio (ours / libswscale; above 1 = faster).
#include "client/media/CYuvConverter.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace {

// Each size runs this many rounds per side, and only the fastest round of each side counts, so a
// round slowed by other work on the machine is dropped.
constexpr int kRounds = 11;
// A round converts about this many pixels, so frames per round shrink as the picture grows:
// 352x288 (101376 pixels) gives 394 frames, 1280x720 gives 43 and 1920x1080 gives 19. Measure
// never goes below 4.
constexpr double kPixelsPerRound = 40e6;

// One synthetic 4:2:0 picture: a full-size luma plane and two chroma planes of half width and half
// height. For example, 1920x1080 gives 2073600 luma bytes and 518400 bytes per chroma plane.
struct Picture {
    int width, height;
    std::vector<std::uint8_t> y, u, v;
    // planes points into y, u and v, so it is valid only while this object lives; a copied Picture
    // would still point at the original's buffers.
    vm::YuvPlanes planes;

    Picture(int w, int h) : width(w), height(h), y(std::size_t(w) * h), u(std::size_t(w / 2) * (h / 2)), v(u.size()) {
        // A smooth picture with some noise, like camera video.
        std::mt19937 rng(7);
        // With the fixed seed, every run converts the same bytes, so results from separate runs
        // can be compared.
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) y[std::size_t(r) * w + x] = static_cast<std::uint8_t>((x + r) / 8 + rng() % 16 + 16);
        // Both chroma planes change slowly along the index: u steps every 7 samples through
        // 64..191, and v steps every 5 samples from 192 down to 65.
        for (std::size_t i = 0; i < u.size(); ++i) {
            u[i] = static_cast<std::uint8_t>(64 + (i / 7) % 128);
            v[i] = static_cast<std::uint8_t>(192 - (i / 5) % 128);
        }
        planes = {y.data(), u.data(), v.data(), w, w / 2, w / 2, w, h};
    }
};

// Wall-clock time from steady_clock, which does not jump with clock adjustments, averaged over the
// frames of one round.
double SecondsPerFrame(int frames, const std::function<void()>& convert) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) convert();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
}

struct Result {
    double reference, ours;
};

// Best seconds per frame of each side over alternating rounds.
Result Measure(int pixels, const std::function<void()>& reference, const std::function<void()>& ours) {
    const int frames = std::max(4, static_cast<int>(kPixelsPerRound / pixels));
    // 1e9 seconds is far above any real round, so the first round always replaces it.
    Result best{1e9, 1e9};
    // The two sides alternate inside each round, so a slow period of the machine tends to hit both
    // sides rather than one.
    for (int round = 0; round < kRounds; ++round) {
        best.reference = std::min(best.reference, SecondsPerFrame(frames, reference));
        best.ours = std::min(best.ours, SecondsPerFrame(frames, ours));
    }
    return best;
}

// Prints milliseconds per frame and megapixels per second for each side, then reference time over
// ours; 4 ms against 2 ms prints a ratio of 2.00. pixels is passed apart from w and h so that a
// scaled conversion can count output pixels.
void PrintRow(const char* what, int w, int h, const Result& r, int pixels) {
    const double mp = pixels / 1e6;
    std::printf("%-28s %5dx%-5d %9.3f %9.1f %9.3f %9.1f %7.2f\n", what, w, h, r.reference * 1e3, mp / r.reference,
                r.ours * 1e3, mp / r.ours, r.reference / r.ours);
}

// The uint8_t values are promoted to int before subtracting, so 3 - 250 gives -247 and std::abs
// gives 247. b must be at least as long as a.
int MaxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

void SameSize(int w, int h) {
    const Picture pic(w, h);
    std::vector<std::uint8_t> theirs(std::size_t(w) * h * 3), ours(theirs.size());
    // Input and output have the same size, so the run times colour conversion with no resampling;
    // the output is packed BGR, 3 bytes per pixel, in one plane.
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr,
                                     nullptr);
    const std::uint8_t* src[3] = {pic.y.data(), pic.u.data(), pic.v.data()};
    const int srcStride[3] = {w, w / 2, w / 2};
    std::uint8_t* dst[1] = {theirs.data()};
    const int dstStride[1] = {w * 3};
    vm::CYuvConverter converter;
    // Both lambdas capture everything by reference, and mine keeps using converter, so a later
    // SetKernel changes what it runs.
    auto reference = [&] { sws_scale(sws, src, srcStride, 0, h, dst, dstStride); };
    auto mine = [&] { converter.Convert(pic.planes, ours.data(), w * 3, vm::CYuvConverter::Layout::BGR24); };
    PrintRow("YUV420P->BGR24", w, h, Measure(w * h, reference, mine), w * h);
    // One more conversion on each side, then the two outputs are compared byte by byte.
    reference();
    mine();
    std::printf("%-28s largest difference from libswscale: %d\n", "", MaxDifference(theirs, ours));

    const std::pair<vm::CYuvConverter::Kernel, const char*> others[] = {
        {vm::CYuvConverter::Kernel::Ssse3, "  (SSSE3 kernel)"}, {vm::CYuvConverter::Kernel::Table, "  (table loop only)"}};
    for (const auto& [kernel, name] : others) {
        // Only kernels other than the one already measured, and only those this CPU offers, get
        // their own row; the difference check above covers the default kernel alone.
        if (kernel == converter.ActiveKernel() || !vm::CYuvConverter::KernelAvailable(kernel)) continue;
        converter.SetKernel(kernel);
        PrintRow(name, w, h, Measure(w * h, reference, mine), w * h);
    }
    sws_freeContext(sws);
}

void Shrunk(int w, int h, int dw, int dh) {
    const Picture pic(w, h);
    // 4 bytes per output pixel for BGRA/BGR32.
    std::vector<std::uint8_t> out(std::size_t(dw) * dh * 4);
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr,
                                     nullptr);
    const std::uint8_t* src[3] = {pic.y.data(), pic.u.data(), pic.v.data()};
    const int srcStride[3] = {w, w / 2, w / 2};
    std::uint8_t* dst[1] = {out.data()};
    const int dstStride[1] = {dw * 4};
    vm::CYuvConverter converter;
    auto reference = [&] { sws_scale(sws, src, srcStride, 0, h, dst, dstStride); };
    auto mine = [&] {
        converter.ConvertScaled(pic.planes, out.data(), dw * 4, dw, dh, vm::CYuvConverter::Layout::BGR32);
    };
    // Frames per round follow the source size (w*h), while the rate is counted in output pixels
    // (dw*dh = 129600), since the row describes the shrink.
    PrintRow("shrink to 480x270, BGR32", w, h, Measure(w * h, reference, mine), dw * dh);
    sws_freeContext(sws);
}

}  // namespace

int main() {
    // Indexed by the integer value of BestKernel's enum, so these names must follow the enum's
    // order.
    const char* const kernelNames[] = {"table loop", "SSSE3", "AVX2"};
    std::printf("our kernel: %s\n", kernelNames[static_cast<int>(vm::CYuvConverter::BestKernel())]);
    std::printf("%-28s %11s %9s %9s %9s %9s %7s\n", "conversion", "size", "sws ms", "sws MP/s", "ours ms",
                "ours MP/s", "ratio");
    SameSize(352, 288);
    SameSize(1280, 720);
    SameSize(1920, 1080);
    Shrunk(1920, 1080, 480, 270);
    std::printf("ratio = libswscale time / our time (above 1: ours is faster); best of %d rounds each\n", kRounds);
    return 0;
}
