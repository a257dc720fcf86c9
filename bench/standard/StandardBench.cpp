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
#include <utility>
#include <vector>

#include "modules/standard/Encoder.h"
#include "modules/standard/Picture.h"
#include "tests/modules/standard/SampleProfiles.h"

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
    if (f.size() < 16 ||
        std::sscanf(reinterpret_cast<const char*>(f.data()), "P6 %d %d %d%n", &width, &height, &max,
                    &consumed) != 3 ||
        max != 255)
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

// Opens and decodes the picture for the 1024 x 768 box as the image object asks; the sizes of
// the page and of the decoded picture come back. False (the state skipped) on a failure.
bool DecodeForBox(benchmark::State& state, const std::vector<uint8_t>& bytes, int32_t* pageW,
                  int32_t* pageH, int32_t* outW, int32_t* outH) {
    std::unique_ptr<Picture> picture;
    if (OpenPicture(Span{bytes.data(), bytes.size()}, &picture) != kOk) {
        state.SkipWithError("cannot open the JPEG");
        return false;
    }
    int32_t tw = 0, th = 0;
    picture->PageSize(0, pageW, pageH);
    FittedSize(*pageW, *pageH, 1024, 768, &tw, &th);
    Dib dib;
    if (picture->Decode(0, tw, th, &dib) != kOk) {
        state.SkipWithError("decode failed");
        return false;
    }
    *outW = dib.Width();
    *outH = dib.Height();
    benchmark::DoNotOptimize(dib.Row(0));
    return true;
}

void BM_DecodeForAlbumBox(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = BigJpeg();
    int32_t outW = 0, outH = 0, w = 0, h = 0;
    for (auto _ : state)
        if (!DecodeForBox(state, bytes, &w, &h, &outW, &outH)) return;
    state.counters["out_w"] = outW;
    state.counters["out_h"] = outH;
}
BENCHMARK(BM_DecodeForAlbumBox)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cost of an embedded colour profile: a 20-megapixel photo converted to Display P3 with
// the profile embedded, and the same JPEG bytes without the APP2 segment (identical DCT data),
// both decoded for the 1024 x 768 box. The difference is the profile's transform at the
// reduced size, and reading and linking the profile.
//   STANDARD_BENCH_PROFILED_SOURCE=big.jpg: the sRGB photo to convert (run.sh enlarges one to
//   5472 x 3648); without it a 5472 x 3648 textured picture.
struct ProfiledPair {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> profiled;
};

const ProfiledPair& Profiled() {
    static const ProfiledPair pair = [] {
        ProfiledPair p;
        Pixels pixels;
        if (const char* path = std::getenv("STANDARD_BENCH_PROFILED_SOURCE")) {
            const std::vector<uint8_t> source = ReadAll(path);
            std::unique_ptr<Picture> picture;
            Dib dib;
            if (OpenPicture(Span{source.data(), source.size()}, &picture) == kOk &&
                picture->Decode(0, 0, 0, &dib) == kOk && dib.BitCount() == 24) {
                pixels.header =
                    BITMAPINFOHEADER{40, dib.Width(), dib.Height(), 1, 24, BI_RGB, 0, 0, 0, 0, 0};
                pixels.bits.assign(dib.Row(dib.Height() - 1),
                                   dib.Row(dib.Height() - 1) + size_t(dib.Stride()) * dib.Height());
            }
        }
        if (pixels.bits.empty()) pixels = Textured(5472, 3648);
        // To Display P3, a row at a time (the DIB holds BGR, the conversion takes RGB).
        const std::vector<uint8_t> icc =
            vandaro::test::MakeProfile(vandaro::test::SampleProfile::DisplayP3);
        const int32_t width = pixels.header.biWidth, height = pixels.header.biHeight;
        const uint32_t stride = TPI_DibStride(width, 24);
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = pixels.bits.data() + size_t(y) * stride;
            for (int32_t x = 0; x < width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
            vandaro::test::ConvertFromSrgb(icc, row, row, size_t(width));
            for (int32_t x = 0; x < width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
        }
        const std::string scratch = "/tmp/standard_bench_profiled.jpg";
        Progress none(nullptr);
        EncodeJpeg(InputOf(pixels), 92, &none, scratch.c_str());
        p.plain = ReadAll(scratch);
        std::remove(scratch.c_str());
        // APP2 "ICC_PROFILE", chunk 1 of 1, after SOI and the JFIF APP0 segment.
        static const uint8_t kHead[18] = {0xFF, 0xE2, 0,   0,   'I', 'C', 'C', '_', 'P',
                                          'R',  'O',  'F', 'I', 'L', 'E', 0,   1,   1};
        std::vector<uint8_t> app2(sizeof kHead + icc.size());
        std::memcpy(app2.data(), kHead, sizeof kHead);
        std::memcpy(app2.data() + sizeof kHead, icc.data(), icc.size());
        const size_t length = app2.size() - 2;
        app2[2] = static_cast<uint8_t>(length >> 8);
        app2[3] = static_cast<uint8_t>(length);
        size_t at = 2;
        if (p.plain.size() > 6 && p.plain[2] == 0xFF && p.plain[3] == 0xE0)
            at = 4 + (size_t(p.plain[4]) << 8 | p.plain[5]);
        p.profiled = p.plain;
        p.profiled.insert(p.profiled.begin() + static_cast<std::ptrdiff_t>(at), app2.begin(),
                          app2.end());
        return p;
    }();
    return pair;
}

void BM_DecodeProfiledForAlbumBox(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = state.range(0) ? Profiled().profiled : Profiled().plain;
    int32_t outW = 0, outH = 0, w = 0, h = 0;
    for (auto _ : state)
        if (!DecodeForBox(state, bytes, &w, &h, &outW, &outH)) return;
    state.SetLabel(state.range(0) ? "Display P3 profile" : "no profile");
    state.counters["in_w"] = w;
    state.counters["in_h"] = h;
    state.counters["out_w"] = outW;
    state.counters["out_h"] = outH;
}
BENCHMARK(BM_DecodeProfiledForAlbumBox)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
