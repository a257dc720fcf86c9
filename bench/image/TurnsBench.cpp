// Benchmarks of the whole-picture transforms on a 20-megapixel 24-bit picture (5472 x 3648,
// the size of the album conversion's largest camera photos): RotateOrthogonal by 90, 180 and
// 270 degrees beside a plain memcpy of the same bytes and beside a pixel-by-pixel quarter turn
// without tiles (what the tiles are for), and AutoLevels. The album conversion itself turns and
// levels the album-sized picture (BM_AlbumSized: 1024 x 768, a quarter turn, then levels).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "image/AutoLevels.h"
#include "image/BitmapBuffer.h"
#include "image/RotateOrthogonal.h"

namespace {

using vandaro::BitmapBuffer;
using vandaro::BitmapBufferPtr;

constexpr int32_t kWidth = 5472, kHeight = 3648;

BitmapBuffer& Source() {
    static BitmapBufferPtr b = [] {
        BitmapBufferPtr p(BitmapBuffer::CreateBitmap(kWidth, kHeight, 24, 0, nullptr, nullptr,
                                                     false, vandaro::kBitmapOwnPixels));
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                uint8_t* q = p->Row(y) + 3 * x;
                q[0] = uint8_t(x * 255 / kWidth);
                q[1] = uint8_t(y * 255 / kHeight);
                q[2] = uint8_t((x ^ y) >> 2);
            }
        return p;
    }();
    return *b;
}

void BM_RotateOrthogonal24(benchmark::State& state) {
    BitmapBuffer& src = Source();
    for (auto _ : state) {
        BitmapBufferPtr out(vandaro::RotateOrthogonal(src, int(state.range(0)), nullptr, nullptr));
        benchmark::DoNotOptimize(out->bits);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.ImageSize()));
    state.counters["megapixels"] = double(kWidth) * kHeight / 1e6;
}
BENCHMARK(BM_RotateOrthogonal24)->Arg(90)->Arg(180)->Arg(270)->Unit(benchmark::kMillisecond);

// The untiled quarter turn: reads run along a source row while the writes stride a whole
// result row apart per pixel.
void BM_PlainQuarterTurn24(benchmark::State& state) {
    BitmapBuffer& src = Source();
    for (auto _ : state) {
        BitmapBufferPtr out(BitmapBuffer::CreateBitmap(kHeight, kWidth, 24, 0, nullptr, nullptr,
                                                       false, vandaro::kBitmapOwnPixels));
        for (int32_t r = 0; r < kHeight; ++r) {
            const uint8_t* in = src.Row(r);
            for (int32_t c = 0; c < kWidth; ++c, in += 3) {
                uint8_t* o = out->Row(kWidth - 1 - c) + 3 * size_t(r);
                o[0] = in[0];
                o[1] = in[1];
                o[2] = in[2];
            }
        }
        benchmark::DoNotOptimize(out->bits);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.ImageSize()));
}
BENCHMARK(BM_PlainQuarterTurn24)->Unit(benchmark::kMillisecond);

// The floor of any turn: the same bytes copied into fresh memory.
void BM_MemcpyFresh24(benchmark::State& state) {
    BitmapBuffer& src = Source();
    for (auto _ : state) {
        auto* dst = static_cast<uint8_t*>(std::malloc(src.ImageSize()));
        std::memcpy(dst, src.bits, src.ImageSize());
        benchmark::DoNotOptimize(dst);
        std::free(dst);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.ImageSize()));
}
BENCHMARK(BM_MemcpyFresh24)->Unit(benchmark::kMillisecond);

void BM_AutoLevels24(benchmark::State& state) {
    BitmapBuffer& src = Source();
    for (auto _ : state) {
        BitmapBufferPtr out(vandaro::AutoLevels(src, 0.5, 0.5, nullptr, nullptr));
        benchmark::DoNotOptimize(out->bits);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.ImageSize()));
}
BENCHMARK(BM_AutoLevels24)->Unit(benchmark::kMillisecond);

// What one album picture with a turn and levels costs on top of its conversion.
void BM_AlbumSized(benchmark::State& state) {
    BitmapBufferPtr src(BitmapBuffer::CreateBitmap(1024, 768, 24, 0, nullptr, nullptr, false,
                                                   vandaro::kBitmapOwnPixels));
    for (int32_t y = 0; y < 768; ++y) std::memcpy(src->Row(y), Source().Row(y), src->Stride());
    for (auto _ : state) {
        BitmapBufferPtr turned(vandaro::RotateOrthogonal(*src, 90, nullptr, nullptr));
        BitmapBufferPtr levelled(vandaro::AutoLevels(*turned, 0.5, 0.5, nullptr, nullptr));
        benchmark::DoNotOptimize(levelled->bits);
    }
}
BENCHMARK(BM_AlbumSized)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
