// The standard module's two album-path costs: decoding a large camera JPEG for a 1024 x 768
// album box (the DCT-scaled path), and encoding an album-sized picture as JPEG at quality 85
// with optimised tables. run.sh runs this beside djpeg -scale 1/4 and cjpeg -quality 85
// -optimize on the same file and the same pixels.
//
//   STANDARD_BENCH_JPEG=big.jpg STANDARD_BENCH_PPM=pixels.ppm standard_bench
// Without them the benchmark makes a 6000 x 4000 textured JPEG and takes its pixels.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "modules/standard/Encoder.h"
#include "modules/standard/Picture.h"

using namespace vandaro::standard;

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// 24-bit pixels in DIB layout (bottom-up BGR rows), with the header the encoder reads.
struct Pixels {
    BITMAPINFOHEADER header{};
    std::vector<uint8_t> bits;
};

Pixels Textured(int width, int height) {
    Pixels p;
    p.header = BITMAPINFOHEADER{40, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const uint32_t stride = TPI_DibStride(width, 24);
    p.bits.resize(size_t(stride) * height);
    uint32_t seed = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            uint8_t* d = p.bits.data() + size_t(y) * stride + 3 * size_t(x);
            d[0] = static_cast<uint8_t>((x / 7 + (seed >> 27)) & 0xFF);
            d[1] = static_cast<uint8_t>((y / 5 + (seed >> 26)) & 0xFF);
            d[2] = static_cast<uint8_t>(((x + y) / 9) & 0xFF);
        }
    return p;
}

// A binary PPM (P6) as DIB pixels.
Pixels ReadPpm(const std::string& path) {
    std::vector<uint8_t> f = ReadAll(path);
    int width = 0, height = 0, max = 0, consumed = 0;
    if (f.size() < 16 || std::sscanf(reinterpret_cast<const char*>(f.data()), "P6 %d %d %d%n", &width, &height,
                                     &max, &consumed) != 3 || max != 255)
        return Textured(1500, 1000);
    const uint8_t* rgb = f.data() + consumed + 1;
    Pixels p;
    p.header = BITMAPINFOHEADER{40, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const uint32_t stride = TPI_DibStride(width, 24);
    p.bits.resize(size_t(stride) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* s = rgb + (size_t(y) * width + x) * 3;
            uint8_t* d = p.bits.data() + size_t(height - 1 - y) * stride + 3 * size_t(x);
            d[0] = s[2], d[1] = s[1], d[2] = s[0];
        }
    return p;
}

EncodeInput InputOf(const Pixels& p) {
    TPI_EncodeImage image{};
    image.header = &p.header;
    image.pixels = p.bits.data();
    image.pixelFormat = TPI_PF_RGB24;
    EncodeInput in;
    ReadEncodeInput(&image, &in);
    return in;
}

const std::vector<uint8_t>& BigJpeg() {
    static const std::vector<uint8_t> bytes = [] {
        if (const char* path = std::getenv("STANDARD_BENCH_JPEG")) return ReadAll(path);
        const std::string scratch = "/tmp/standard_bench_big.jpg";
        Pixels p = Textured(6000, 4000);
        Progress none(nullptr);
        EncodeJpeg(InputOf(p), 92, &none, scratch.c_str());
        std::vector<uint8_t> b = ReadAll(scratch);
        std::remove(scratch.c_str());
        return b;
    }();
    return bytes;
}

// The size the library's image object asks for: the page fitted into the box, never enlarged.
void FittedSize(int32_t w, int32_t h, int32_t bw, int32_t bh, int32_t* tw, int32_t* th) {
    if (int64_t(bw) * h < int64_t(bh) * w) {
        *tw = bw < w ? bw : w;
        *th = bw < w ? static_cast<int32_t>((int64_t(h) * bw + w / 2) / w) : h;
    } else {
        *th = bh < h ? bh : h;
        *tw = bh < h ? static_cast<int32_t>((int64_t(w) * bh + h / 2) / h) : w;
    }
}

void BM_DecodeForAlbumBox(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = BigJpeg();
    int32_t outW = 0, outH = 0;
    for (auto _ : state) {
        std::unique_ptr<Picture> picture;
        if (OpenPicture(Span{bytes.data(), bytes.size()}, &picture) != kOk) {
            state.SkipWithError("cannot open the JPEG");
            return;
        }
        int32_t w = 0, h = 0, tw = 0, th = 0;
        picture->PageSize(0, &w, &h);
        FittedSize(w, h, 1024, 768, &tw, &th);
        Dib dib;
        if (picture->Decode(0, tw, th, &dib) != kOk) {
            state.SkipWithError("decode failed");
            return;
        }
        outW = dib.Width();
        outH = dib.Height();
        benchmark::DoNotOptimize(dib.Row(0));
    }
    state.counters["out_w"] = outW;
    state.counters["out_h"] = outH;
}
BENCHMARK(BM_DecodeForAlbumBox)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeJpegQuality85(benchmark::State& state) {
    static const Pixels pixels = [] {
        if (const char* path = std::getenv("STANDARD_BENCH_PPM")) return ReadPpm(path);
        return Textured(1500, 1000);
    }();
    const EncodeInput in = InputOf(pixels);
    const std::string path = "/tmp/standard_bench_out.jpg";
    for (auto _ : state) {
        Progress progress(nullptr);
        if (EncodeJpeg(in, 85, &progress, path.c_str()) != kOk) {
            state.SkipWithError("encode failed");
            return;
        }
    }
    std::remove(path.c_str());
    state.counters["w"] = in.width;
    state.counters["h"] = in.height;
}
BENCHMARK(BM_EncodeJpegQuality85)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
