// ScaleBitmap and the nearest-neighbour way (see ScaleBitmap.h).
//
// Nearest neighbour picks rows by MulDiv(y, sh, height) and pixels by error accumulation, so no
// pixel needs a division: from 4 bits up, output pixel j > 0 takes source pixel
// ceil(j x sw / tw) - 1 and pixel 0 takes pixel 0; at 1 bit, output pixel j takes source pixel
// ceil((j + 1) x sw / tw) - 1.
#include "filters/ScaleBitmap.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "filters/resample/AreaScaler.h"
#include "filters/resample/Resample.h"
#include "platform/Time.h"

namespace vandaro {

namespace {

// The filtered modes split the resampler's output rows over this many threads at most, each
// band at least kFilteredBandRows rows.
constexpr int32_t kFilteredThreads = 4;
constexpr int32_t kFilteredBandRows = 64;

BitmapBuffer* Nearest(const BitmapBuffer& source, int32_t width, int32_t height,
                      ProgressCallback progress, void* data) {
    const int32_t sw = source.Width(), sh = source.Height();
    const bool topDown = source.header->biHeight < 0;
    BitmapBufferPtr out(BitmapBuffer::CreateBitmap(
        width, topDown ? -height : height, source.BitCount(),
        static_cast<int>(source.ColourCount()), source.Palette(), nullptr,
        source.header->biCompression == kCompressionGrey16, kBitmapOwnPixels));
    if (!out) return nullptr;
    for (int32_t y = 0; y < height; ++y) {
        int32_t row = MulDiv(y, sh, height);
        if (row < 0 || row >= sh) row = sh - 1;
        NearestRow(source.Row(row), sw, out->Row(y), width, source.BitCount());
        if (progress && !progress(data, y, sh)) return nullptr;
    }
    return out.release();
}

BitmapBuffer* Area(const BitmapBuffer& source, int32_t width, int32_t height, bool sharpen,
                   ProgressCallback progress, void* data) {
    auto scaler = std::make_unique<AreaScaler>();
    if (!scaler->Init(source, width, height, sharpen)) return nullptr;
    const int bits = scaler->OutputBitCount();
    const bool topDown = source.header->biHeight < 0;
    // 8-bit output: CreateBitmap writes the grey ramp (entry i = (i, i, i, 0)).
    BitmapBufferPtr out(BitmapBuffer::CreateBitmap(width, topDown ? -height : height, bits, 0,
                                                   nullptr, nullptr, false, kBitmapOwnPixels));
    if (!out) return nullptr;
    const int32_t sh = source.Height();
    int32_t fed = 0, produced = 0;
    // The last source row completes the last output row, and the sharpener delivers its last
    // row on the call after that: a run takes sh + 1 calls at most. The bound guards the loop.
    const int64_t calls = static_cast<int64_t>(sh) + 2;
    for (int64_t call = 0; produced < height; ++call) {
        if (call > calls) return nullptr;
        const uint8_t* row = source.Row(fed < sh ? fed : sh - 1);
        if (fed < sh) ++fed;
        if (scaler->FeedRow(row, out->Row(produced))) ++produced;
        if (progress && !progress(data, static_cast<int>(call + 1), sh)) return nullptr;
    }
    return out.release();
}

// The filtered modes' resampler run, on up to kFilteredThreads threads when nobody watches the
// progress: each thread computes a band of output rows through CResample::Apply into the one
// output (the bands give the bytes of one run). A source the resampler takes only through the
// runner's conversion, or a picture with a progress function, goes through CImageFilter::Run.
BitmapBuffer* Filtered(const BitmapBuffer& source, CResampleParams params) {
    const int bits = source.BitCount();
    const uint32_t compression = source.header->biCompression;
    const bool grey16 = compression == kCompressionGrey16;
    const bool direct = (bits == 24 && compression == BI_RGB) ||
                        (bits == 64 && compression == kCompression64) || (bits == 16 && grey16) ||
                        (bits == 8 && compression == BI_RGB && source.HasGreyPalette());
    const unsigned processors = std::thread::hardware_concurrency();
    const int32_t bands =
        std::min<int32_t>({kFilteredThreads, processors > 0 ? int32_t(processors) : 1,
                           params.height / kFilteredBandRows});
    CResample resample;
    if (params.progress || !direct || bands < 2) return resample.Run(&source, &params);
    const bool topDown = source.header->biHeight < 0;
    BitmapBufferPtr out(
        BitmapBuffer::CreateBitmap(params.width, topDown ? -params.height : params.height, bits,
                                   static_cast<int>(source.ColourCount()), source.Palette(),
                                   nullptr, grey16, kBitmapOwnPixels));
    if (!out) return nullptr;
    std::atomic<bool> ok{true};
    auto band = [&](int32_t k) {
        CResample f;
        CResampleParams p = params;
        p.output = out.get();
        p.firstRow = static_cast<int32_t>(int64_t(params.height) * k / bands);
        p.endRow = static_cast<int32_t>(int64_t(params.height) * (k + 1) / bands);
        if (!f.Apply(&source, &p)) ok = false;
    };
    std::vector<std::thread> helpers;
    for (int32_t k = 1; k < bands; ++k) {
        try {
            helpers.emplace_back(band, k);
        } catch (...) {
            band(k);  // no thread to be had: this band here
        }
    }
    band(0);
    for (std::thread& t : helpers) t.join();
    return ok ? out.release() : nullptr;
}

}  // namespace

void NearestRow(const uint8_t* in, int32_t sw, uint8_t* out, int32_t tw, int bitCount) {
    if (bitCount == 1) {
        std::memset(out, 0, (static_cast<size_t>(tw) + 7) / 8);
        int64_t sum = 0;
        int32_t j = 0;
        for (int32_t i = 0; i < sw && j < tw; ++i) {
            sum += tw;
            if (sum >= sw) {
                sum -= sw;
                if ((in[i >> 3] >> (7 - (i & 7))) & 1)
                    out[j >> 3] |= static_cast<uint8_t>(0x80 >> (j & 7));
                ++j;
            }
        }
        return;
    }
    if (bitCount == 4) std::memset(out, 0, (static_cast<size_t>(tw) + 1) / 2);
    const size_t bytes = static_cast<size_t>(bitCount / 8);
    int64_t sum = 0;
    int32_t pos = 0;
    for (int32_t j = 0; j < tw; ++j) {
        if (bitCount == 4) {
            const unsigned v = (in[pos >> 1] >> ((pos & 1) ? 0 : 4)) & 15;
            out[j >> 1] |= static_cast<uint8_t>((j & 1) ? v : v << 4);
        } else {
            std::memcpy(out + j * bytes, in + static_cast<size_t>(pos) * bytes, bytes);
        }
        sum += sw;
        while (sum > tw) {
            sum -= tw;
            ++pos;
        }
        if (pos >= sw) pos = sw - 1;  // only after the last pixel
    }
}

void FilteredAverageSize(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height,
                         int32_t* averageWidth, int32_t* averageHeight) {
    auto side = [](int32_t source, int32_t target) {
        if (target < 1 || source / target < kFilteredPreReduce) return source;
        return std::max(target, source / (source / target / 2));
    };
    *averageWidth = side(sourceWidth, width);
    *averageHeight = side(sourceHeight, height);
}

BitmapBuffer* ScaleBitmap(const BitmapBuffer* source, int32_t width, int32_t height, int32_t mode,
                          ProgressCallback progress, void* progressData, int32_t method,
                          int32_t allowFloatPath) {
    if (!source || !source->header || !source->bits || width < 1 || height < 1) return nullptr;
    const int32_t sw = source->Width(), sh = source->Height();
    const bool filtered = mode == kScaleFiltered || mode == kScaleAreaFiltered;
    if (sw >= width && sh >= height && mode != kScaleResample && !filtered) {
        const int bits = source->BitCount();
        if (mode == kScaleNearest) {
            if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32 &&
                bits != 64)
                return nullptr;
            return Nearest(*source, width, height, progress, progressData);
        }
        return Area(*source, width, height, mode == kScaleAreaSharpened, progress, progressData);
    }
    BitmapBufferPtr averaged;
    if (mode == kScaleAreaFiltered) {
        int32_t aw = sw, ah = sh;
        FilteredAverageSize(sw, sh, width, height, &aw, &ah);
        if (aw != sw || ah != sh) {
            averaged.reset(Area(*source, aw, ah, false, nullptr, nullptr));
            if (!averaged) return nullptr;
            source = averaged.get();
        }
    }
    CResampleParams params;
    params.width = width;
    params.height = height;
    params.method = method;
    params.allowFloatPath = allowFloatPath;
    params.centred = filtered ? 1 : 0;
    params.progress = progress;
    params.progressData = progressData;
    if (filtered) return Filtered(*source, params);
    CResample resample;
    return resample.Run(source, &params);
}

}  // namespace vandaro
