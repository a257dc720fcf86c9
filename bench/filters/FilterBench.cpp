// Benchmarks of the filter engine on camera pictures: the Lanczos-3 reduction of a 20-megapixel
// picture to one third through the runner (two threads) and on one thread, a 2x Lanczos-3
// enlargement of a 6-megapixel photo through the runner, and the area way reducing a
// 6000 x 4000 picture to 1024 x 683 beside a plain read (a sum) of the same source bytes.
//
// The pictures are binary PPM files in VANDARO_BENCH_DIR: 20mp.ppm, 6mp.ppm and 24mp.ppm (run.sh
// makes them from a camera photo and measures libvips and Pillow on the same files). Without
// them, synthetic pictures of the same sizes are used (bench/Pictures.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "bench/Pictures.h"
#include "filters/ScaleBitmap.h"
#include "filters/resample/Resample.h"
#include "image/BitmapBuffer.h"

namespace {

using vandaro::BitmapBuffer;
using vandaro::BitmapBufferPtr;

const BitmapBuffer& Picture(const char* name, int w, int h) {
    static std::map<std::string, BitmapBufferPtr> cache;
    BitmapBufferPtr& p = cache[name];
    if (!p) p = vandaro::bench::ToBitmap(vandaro::bench::LoadPicture(name, w, h));
    return *p;
}

void Resample(benchmark::State& state, const char* name, int w, int h, double scale, bool threads) {
    const BitmapBuffer& src = Picture(name, w, h);
    vandaro::CResampleParams p;
    p.width = static_cast<int32_t>(src.Width() * scale + 0.5);
    p.height = static_cast<int32_t>(src.Height() * scale + 0.5);
    p.method = 5;
    p.allowThreads = threads;
    for (auto _ : state) {
        vandaro::CResample f;
        BitmapBufferPtr out(f.Run(&src, &p));
        if (!out) state.SkipWithError("resample failed");
        benchmark::DoNotOptimize(out.get());
    }
    state.counters["width"] = p.width;
    state.counters["height"] = p.height;
    state.counters["source_pixels"] = static_cast<double>(src.Width()) * src.Height();
}

void BM_Lanczos3Third_Run(benchmark::State& s) {
    Resample(s, "20mp.ppm", 5472, 3648, 1.0 / 3, true);
}
void BM_Lanczos3Third_OneThread(benchmark::State& s) {
    Resample(s, "20mp.ppm", 5472, 3648, 1.0 / 3, false);
}
void BM_Lanczos3Double_Run(benchmark::State& s) { Resample(s, "6mp.ppm", 3088, 2056, 2.0, true); }

void BM_AreaReduce(benchmark::State& state) {
    const BitmapBuffer& src = Picture("24mp.ppm", 6000, 4000);
    for (auto _ : state) {
        BitmapBufferPtr out(
            vandaro::ScaleBitmap(&src, 1024, 683, vandaro::kScaleArea, nullptr, nullptr, 5, 0));
        if (!out) state.SkipWithError("area scale failed");
        benchmark::DoNotOptimize(out.get());
    }
}

// A plain read of the same source bytes: the sum of every byte, 8 bytes at a time.
void BM_SumRead(benchmark::State& state) {
    const BitmapBuffer& src = Picture("24mp.ppm", 6000, 4000);
    const size_t words = src.ImageSize() / 8;
    for (auto _ : state) {
        const auto* p = reinterpret_cast<const uint64_t*>(src.bits);
        uint64_t sum = 0;
        for (size_t i = 0; i < words; ++i)
            sum += (p[i] & 0x00FF00FF00FF00FFull) + ((p[i] >> 8) & 0x00FF00FF00FF00FFull);
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(BM_Lanczos3Third_Run)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Lanczos3Third_OneThread)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Lanczos3Double_Run)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_AreaReduce)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SumRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
