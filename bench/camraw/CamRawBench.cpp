// The camera RAW module's album-path costs on files run.sh makes from one camera photo: the
// DNG with its embedded preview decoded for a 1024 x 768 album box against the same photo as
// a JPEG through the standard module, and the half-size demosaic of the DNG without a preview
// (run.sh times dcraw_emu -h on the same file beside it).
//
//   CAMRAW_BENCH_JPEG=photo.jpg CAMRAW_BENCH_PREVIEW_DNG=a.dng CAMRAW_BENCH_DNG=b.dng camraw_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "modules/camraw/RawPicture.h"
#include "modules/standard/Picture.h"

using namespace vandaro::standard;
using vandaro::camraw::RawPath;
using vandaro::camraw::RawPicture;

namespace {

std::vector<uint8_t> ReadEnv(const char* name) {
    const char* path = std::getenv(name);
    if (!path) return {};
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The album box of a 3:2 photo in 1024 x 768.
constexpr int32_t kBoxWidth = 1024, kBoxHeight = 683;

void BM_JpegForAlbumBox(benchmark::State& state) {
    static const std::vector<uint8_t> jpeg = ReadEnv("CAMRAW_BENCH_JPEG");
    if (jpeg.empty()) return state.SkipWithError("CAMRAW_BENCH_JPEG not set");
    for (auto _ : state) {
        std::unique_ptr<Picture> picture;
        Dib dib;
        if (OpenPicture(Span{jpeg.data(), jpeg.size()}, &picture) != kOk ||
            picture->Decode(0, kBoxWidth, kBoxHeight, &dib) != kOk)
            return state.SkipWithError("the JPEG did not decode");
        benchmark::DoNotOptimize(dib.Row(0));
    }
}

void DecodeRaw(benchmark::State& state, const std::vector<uint8_t>& bytes, bool half,
               RawPath want) {
    if (bytes.empty()) return state.SkipWithError("input not set");
    for (auto _ : state) {
        std::unique_ptr<RawPicture> picture;
        if (RawPicture::Open(Span{bytes.data(), bytes.size()}, &picture) != kOk)
            return state.SkipWithError("the DNG did not open");
        const int32_t w = half ? picture->Width() / 2 : kBoxWidth,
                      h = half ? picture->Height() / 2 : kBoxHeight;
        Dib dib;
        if (picture->Decode(w, h, &dib) != kOk || picture->LastPath() != want)
            return state.SkipWithError("the DNG did not decode by the expected path");
        benchmark::DoNotOptimize(dib.Row(0));
    }
}

void BM_DngPreviewForAlbumBox(benchmark::State& state) {
    static const std::vector<uint8_t> dng = ReadEnv("CAMRAW_BENCH_PREVIEW_DNG");
    DecodeRaw(state, dng, false, RawPath::Preview);
}

// What opening costs before any pixel is decoded (the signature check and LibRaw's
// identification), on the DNG with the preview.
void BM_DngOpen(benchmark::State& state) {
    static const std::vector<uint8_t> dng = ReadEnv("CAMRAW_BENCH_PREVIEW_DNG");
    if (dng.empty()) return state.SkipWithError("CAMRAW_BENCH_PREVIEW_DNG not set");
    for (auto _ : state) {
        std::unique_ptr<RawPicture> picture;
        if (RawPicture::Open(Span{dng.data(), dng.size()}, &picture) != kOk)
            return state.SkipWithError("the DNG did not open");
        benchmark::DoNotOptimize(picture.get());
    }
}

void BM_DngHalfSize(benchmark::State& state) {
    static const std::vector<uint8_t> dng = ReadEnv("CAMRAW_BENCH_DNG");
    DecodeRaw(state, dng, true, RawPath::HalfSize);
}

}  // namespace

BENCHMARK(BM_JpegForAlbumBox)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DngPreviewForAlbumBox)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DngOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DngHalfSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
