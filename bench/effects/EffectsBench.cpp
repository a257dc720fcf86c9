// Megapixels per second of every effect filter and of the noise removal through Run, on a
// 24-bit picture (12 megapixels by default). run.sh makes the picture from a photo and times
// the peer blur on the same pixels.
//
// Environment: VANDARO_BENCH_RGB = a raw file of interleaved red, green, blue bytes,
// VANDARO_BENCH_SIZE = "WIDTHxHEIGHT" of it. Without them a synthetic 4000 x 3000 picture is
// used.
#include "filters/effects/ColourEffects.h"
#include "filters/effects/ConvolutionEffects.h"
#include "filters/effects/GaussianBlur.h"
#include "filters/effects/HybridNoiseRemoval.h"
#include "filters/effects/OilPaint.h"
#include "filters/effects/Warps.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vandaro {
namespace {

// A picture from the environment counts only if both variables are set, the size parses as two
// numbers and the file holds at least width x height x 3 bytes. Otherwise rgb is left empty, and
// that emptiness alone selects the synthetic picture.
BitmapBufferPtr LoadPicture() {
    int w = 4000, h = 3000;
    const char* path = std::getenv("VANDARO_BENCH_RGB");
    const char* size = std::getenv("VANDARO_BENCH_SIZE");
    std::vector<uint8_t> rgb;
    if (path && size && std::sscanf(size, "%dx%d", &w, &h) == 2) {
        rgb.resize(static_cast<size_t>(w) * h * 3);
        FILE* f = std::fopen(path, "rb");
        // A short read discards the whole buffer, so a partly filled picture is never measured;
        // bytes beyond the expected size are ignored.
        if (!f || std::fread(rgb.data(), 1, rgb.size(), f) != rgb.size()) rgb.clear();
        if (f) std::fclose(f);
    }
    if (rgb.empty()) {
        // The size is set again because sscanf may have overwritten w or h before the attempt
        // failed, as with "800", which changes w alone.
        w = 4000;
        h = 3000;
        rgb.resize(static_cast<size_t>(w) * h * 3);
        // The fixed seed gives the same noise in every process, so results of separate runs
        // compare.
        std::mt19937 rng(1);
        // A left-to-right ramp plus noise of 0 to 31 drawn for each byte. At width 4000, column
        // 2000 has the base 127; near the right edge the sum can pass 255 and wraps, 254 + 31
        // becoming 29.
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = static_cast<uint8_t>(((i / 3) % w * 255 / w + rng() % 32) & 255);
    }
    // Top-down rows as the file has them; blue, green, red in each pixel.
    BitmapBufferPtr b(
        BitmapBuffer::CreateBitmap(w, -h, 24, 0, nullptr, nullptr, false, kBitmapOwnPixels));
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b->Row(y);
        const uint8_t* in = rgb.data() + static_cast<size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            row[3 * x] = in[3 * x + 2];
            row[3 * x + 1] = in[3 * x + 1];
            row[3 * x + 2] = in[3 * x];
        }
    }
    return b;
}

// The picture is loaded on the first call and kept until the process ends, so the benchmarks share
// one source and the returned pointer stays valid between them.
const BitmapBuffer* Picture() {
    static BitmapBufferPtr picture = LoadPicture();
    return picture.get();
}

// The picture's top-left quarter (a quarter of the pixels), for the size comparison.
const BitmapBuffer* QuarterPicture() {
    static BitmapBufferPtr quarter = [] {
        const BitmapBuffer* p = Picture();
        // Halves round down: 4000 x 3000 gives 2000 x 1500, and an odd last column or row is
        // dropped.
        const int w = p->Width() / 2, h = p->Height() / 2;
        BitmapBufferPtr q(
            BitmapBuffer::CreateBitmap(w, -h, 24, 0, nullptr, nullptr, false, kBitmapOwnPixels));
        for (int y = 0; y < h; ++y) std::copy(p->Row(y), p->Row(y) + 3 * w, q->Row(y));
        return q;
    }();
    return quarter.get();
}

// Four copies of the quarter side by side (2 x 2): the full size with the quarter's content,
// so that megapixels per second on the two compare sizes, not pictures.
const BitmapBuffer* TiledQuarter() {
    static BitmapBufferPtr tiled = [] {
        const BitmapBuffer* q = QuarterPicture();
        const int w = q->Width(), h = q->Height();
        BitmapBufferPtr t(BitmapBuffer::CreateBitmap(2 * w, -2 * h, 24, 0, nullptr, nullptr, false,
                                                     kBitmapOwnPixels));
        // The remainder restarts the quarter at its top row for the lower half: with h = 1500, row
        // 1500 copies row 0 again. The two copies in the loop fill the left and right halves.
        for (int y = 0; y < 2 * h; ++y) {
            std::copy(q->Row(y % h), q->Row(y % h) + 3 * w, t->Row(y));
            std::copy(q->Row(y % h), q->Row(y % h) + 3 * w, t->Row(y) + 3 * w);
        }
        return t;
    }();
    return tiled.get();
}

// Times whole Run calls, including the creation and release of each output picture. The source is
// built before this is entered, so loading it is not timed.
void RunFilter(benchmark::State& state, CImageFilter& filter, CFilterParams& params,
               const BitmapBuffer* src) {
    params.allowThreads = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        BitmapBufferPtr out(filter.Run(src, &params));
        if (!out) {
            state.SkipWithError("filter failed");
            break;
        }
        benchmark::DoNotOptimize(out->bits);
    }
    // The rate counter multiplies this per-iteration figure by the iteration count and divides by
    // the time: 12 megapixels over 10 iterations in 2 seconds reads 60 MP/s.
    const double mp = double(src->Width()) * src->Height() / 1e6;
    state.counters["MP/s"] = benchmark::Counter(mp, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(std::to_string(src->Width()) + "x" + std::to_string(src->Height()) +
                   (params.allowThreads ? " two threads" : " one thread"));
}

template <typename F, typename P>
void Register(const char* name, std::function<void(P&)> set, bool quarterToo = false) {
    // The setter is captured by value because the benchmarks run after Register has returned.
    // Filter and parameters are built anew on each call, so no state carries over between runs; an
    // empty setter leaves the parameters at their defaults.
    auto body = [set](benchmark::State& state, const BitmapBuffer* (*which)()) {
        F filter;
        P params;
        if (set) set(params);
        RunFilter(state, filter, params, which());
    };
    // The source goes in as a function, not as a picture, so nothing is loaded at registration.
    // The arguments 0 and 1 become allowThreads.
    benchmark::RegisterBenchmark(name, body, &Picture)
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // The size comparison runs with allowThreads 0 alone, to be read against the full picture's
    // run with the same argument.
    if (quarterToo) {
        benchmark::RegisterBenchmark((std::string(name) + "/quarter").c_str(), body,
                                     &QuarterPicture)
            ->Arg(0)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string(name) + "/quarter-tiled-2x2").c_str(), body,
                                     &TiledQuarter)
            ->Arg(0)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

// The weights add up to 1, so flat areas keep their value: at 100 the sum is 500 - 400 = 100.
const int32_t kSharpen[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};

void RegisterAll() {
    Register<CGaussianBlur, CGaussianBlurParams>("GaussianBlur/r10",
                                                 [](auto& p) { p.radius = 10; });
    Register<CGaussianBlur, CGaussianBlurParams>("GaussianBlur/r3", [](auto& p) { p.radius = 3; });
    Register<CHybridNoiseRemoval, CHybridNoiseRemovalParams>("HybridNoiseRemoval/w10", nullptr,
                                                             true);
    Register<CConvolve, CConvolveParams>("Convolve/3x3", [](auto& p) { p.kernel = kSharpen; });
    Register<CCrosshatch, CCrosshatchParams>("Crosshatch", nullptr);
    Register<CSobel, CSobelParams>("Sobel", nullptr);
    Register<CEmboss, CEmbossParams>("Emboss", nullptr);
    Register<CHSL, CHSLParams>("HSL", [](auto& p) { p.hue = 10; });
    Register<CColorize, CColorizeParams>("Colorize", nullptr);
    Register<CSolarize, CSolarizeParams>("Solarize", nullptr);
    Register<CThreshold, CThresholdParams>("Threshold", nullptr);
    Register<CChannelMixer, CChannelMixerParams>("ChannelMixer", nullptr);
    Register<CSaturation, CSaturationParams>("Saturation", [](auto& p) { p.amount = 30; });
    Register<CAddNoise, CAddNoiseParams>("AddNoise", nullptr);
    Register<COilPaint, COilPaintParams>("OilPaint/r3", nullptr);
    Register<CRipple, CRippleParams>("Ripple", nullptr);
    Register<CSwirl, CSwirlParams>("Swirl", nullptr);
    Register<CBulge, CBulgeParams>("Bulge/bilinear", nullptr);
    Register<CRadialWaves, CRadialWavesParams>("RadialWaves", nullptr);
    Register<CShear, CShearParams>("Shear/bilinear", nullptr);
    Register<CFreeAngleRotate, CFreeAngleRotateParams>("FreeAngleRotate/30/bilinear",
                                                       [](auto& p) { p.angle = 30; });
    Register<CDistortionCorrection, CDistortionCorrectionParams>("DistortionCorrection/bilinear",
                                                                 [](auto& p) { p.amount = 20; });
}

}  // namespace
}  // namespace vandaro

// Registration must precede RunSpecifiedBenchmarks, which runs what is registered by then, subject
// to the command-line options Initialize has read.
int main(int argc, char** argv) {
    vandaro::RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
