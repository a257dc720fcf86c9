// Benchmarks of the image model: the median-cut reduction of a large 24-bit picture to 236
// colours, and the row conversions that copy or widen, beside a plain memcpy of the same bytes.
//
// The picture is the 24-bit BMP named by VANDARO_BENCH_BMP (run.sh makes a 12-megapixel one
// from a camera photo); without it a synthetic 4240 x 2830 picture is used. Two helper modes
// serve run.sh: --reduce SRC.bmp OUT.bmp writes the median-cut result as an 8-bit BMP, and
// --mse SRC.bmp OTHER.bmp prints the mean squared error of OTHER against SRC per component.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/BitmapBuffer.h"
#include "image/Convert.h"
#include "image/ReduceDepth.h"
#include "image/RowPixels.h"

namespace {

using vandaro::BitmapBuffer;
using vandaro::BitmapBufferPtr;

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Reads a BMP file of 8 or 24 bits into a top-down buffer (rows in the order a JPEG decoder
// delivers them), or null.
BitmapBufferPtr ReadBmp(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    std::vector<uint8_t> data;
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') return nullptr;
    const uint32_t off = U32(&data[10]);
    BITMAPINFOHEADER h;
    std::memcpy(&h, &data[14], sizeof h);
    if (h.biBitCount != 8 && h.biBitCount != 24) return nullptr;
    const int32_t w = h.biWidth, rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const unsigned colours = h.biBitCount == 8 ? (h.biClrUsed ? h.biClrUsed : 256) : 0;
    const auto* table = reinterpret_cast<const RGBQUAD*>(&data[14 + h.biSize]);
    BitmapBufferPtr b(BitmapBuffer::CreateBitmap(w, -rows, h.biBitCount, int(colours),
                                                 colours ? table : nullptr, nullptr, false,
                                                 vandaro::kBitmapOwnPixels));
    const uint32_t stride = TPI_DibStride(w, h.biBitCount);
    if (!b || off + size_t(stride) * rows > data.size()) return nullptr;
    for (int32_t y = 0; y < rows; ++y) {
        const int32_t fileRow = h.biHeight < 0 ? y : rows - 1 - y;
        std::memcpy(b->Row(y), &data[off + size_t(fileRow) * stride], stride);
    }
    return b;
}

bool WriteBmp(const char* path, const BitmapBuffer& b) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const uint32_t tableBytes = 4 * b.ColourCount();
    const uint32_t off = 14 + 40 + tableBytes;
    const uint32_t size = off + uint32_t(b.ImageSize());
    uint8_t head[14] = {'B', 'M'};
    std::memcpy(head + 2, &size, 4);
    std::memcpy(head + 10, &off, 4);
    std::fwrite(head, 1, 14, f);
    std::fwrite(b.header, 1, 40, f);
    if (tableBytes) std::fwrite(b.Palette(), 1, tableBytes, f);
    std::fwrite(b.bits, 1, b.ImageSize(), f);
    return std::fclose(f) == 0;
}

BitmapBufferPtr Synthetic(int32_t w, int32_t h) {
    BitmapBufferPtr b(BitmapBuffer::CreateBitmap(w, -h, 24, 0, nullptr, nullptr, false,
                                                 vandaro::kBitmapOwnPixels));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = b->Row(y) + 3 * x;
            p[0] = uint8_t((x * 255) / w);
            p[1] = uint8_t((y * 255) / h);
            p[2] = uint8_t(((x ^ y) >> 3) + ((x * y) >> 14));
        }
    return b;
}

BitmapBuffer& Source() {
    static BitmapBufferPtr source = [] {
        const char* path = std::getenv("VANDARO_BENCH_BMP");
        BitmapBufferPtr b = path ? ReadBmp(path) : nullptr;
        if (path && !b) std::fprintf(stderr, "cannot read %s; using a synthetic picture\n", path);
        return b ? std::move(b) : Synthetic(4240, 2830);
    }();
    return *source;
}

void BM_MedianCut236(benchmark::State& state) {
    BitmapBuffer& src = Source();
    for (auto _ : state) {
        BitmapBufferPtr out(vandaro::ReduceDepth(&src, vandaro::kReduceMedianCut, 8, 236, nullptr));
        benchmark::DoNotOptimize(out->bits);
    }
    state.counters["megapixels"] = double(src.Width()) * src.Height() / 1e6;
}
// Best of the repetitions beside the mean: run.sh sets it against the best runs of the tools.
double Least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
BENCHMARK(BM_MedianCut236)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ComputeStatistics("min", Least);

// A source of the format code for the row benchmarks, made once from the picture.
BitmapBuffer& SourceOf(int code) {
    static BitmapBufferPtr b136, b37;
    BitmapBuffer& src = Source();
    if (code == 136) {
        if (!b136)
            b136.reset(vandaro::ReduceDepth(&src, vandaro::kReduceMedianCut, 8, 236, nullptr));
        return *b136;
    }
    if (code == 37) {
        if (!b37) b37.reset(vandaro::ReduceDepth(&src, vandaro::kReduceNone, 16, 0, nullptr));
        return *b37;
    }
    return src;
}

void BM_ConvertRows(benchmark::State& state) {
    const int from = int(state.range(0)), to = int(state.range(1));
    BitmapBuffer& src = SourceOf(from);
    size_t outBytes = 0;
    for (auto _ : state) {
        BITMAPINFOHEADER* oh = nullptr;
        uint8_t* op = nullptr;
        if (!vandaro::ConvertRows(from, src.header, src.bits, to, &oh, &op, nullptr, nullptr,
                                  nullptr, 0)) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(op);
        outBytes = size_t(TPI_DibStride(oh->biWidth, oh->biBitCount)) * src.Height();
        if (oh != src.header) {
            std::free(oh);
            std::free(op);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(outBytes));
}
BENCHMARK(BM_ConvertRows)
    ->Args({40, 40})
    ->Args({136, 40})
    ->Args({37, 40})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// What the widening conversions write: the 24-bit rows of the picture, copied into memory that
// is already mapped.
void BM_Memcpy24(benchmark::State& state) {
    BitmapBuffer& src = Source();
    std::vector<uint8_t> dst(src.ImageSize(), 1);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.bits, src.ImageSize());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.ImageSize()));
}
BENCHMARK(BM_Memcpy24)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same copy into fresh memory each time, as a conversion's new pixel memory is.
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
BENCHMARK(BM_MemcpyFresh24)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int Mse(const char* a, const char* b) {
    BitmapBufferPtr x = ReadBmp(a), y = ReadBmp(b);
    if (!x || !y || x->Width() != y->Width() || x->Height() != y->Height()) {
        std::fprintf(stderr, "cannot compare %s and %s\n", a, b);
        return 1;
    }
    vandaro::RowWidener wx(x->FormatCode(), x->Palette(), x->ColourCount());
    vandaro::RowWidener wy(y->FormatCode(), y->Palette(), y->ColourCount());
    std::vector<uint8_t> rx(3 * x->Width()), ry(3 * y->Width());
    double sum = 0;
    for (int32_t r = 0; r < x->Height(); ++r) {
        wx.Widen(x->Row(r), rx.data(), x->Width());
        wy.Widen(y->Row(r), ry.data(), y->Width());
        for (size_t i = 0; i < rx.size(); ++i) {
            const double d = double(rx[i]) - ry[i];
            sum += d * d;
        }
    }
    std::printf("%.3f\n", sum / (3.0 * x->Width() * x->Height()));
    return 0;
}

int Reduce(const char* in, const char* out) {
    BitmapBufferPtr src = ReadBmp(in);
    if (!src) return 1;
    BitmapBufferPtr q(vandaro::ReduceDepth(src.get(), vandaro::kReduceMedianCut, 8, 236, nullptr));
    return q && WriteBmp(out, *q) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--mse") return Mse(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--reduce") return Reduce(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
