// ScaleBitmap and the nearest-neighbour way (see ScaleBitmap.h).
//
// Nearest neighbour picks rows by MulDiv(y, sh, height) and pixels by error accumulation, so no
// pixel needs a division: from 4 bits up, output pixel j > 0 takes source pixel
// ceil(j x sw / tw) - 1 and pixel 0 takes pixel 0; at 1 bit, output pixel j takes source pixel
// ceil((j + 1) x sw / tw) - 1.
#include "filters/ScaleBitmap.h"

#include <cstring>
#include <memory>

#include "filters/resample/AreaScaler.h"
#include "filters/resample/Resample.h"
#include "platform/Time.h"

namespace vandaro {

namespace {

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
    BitmapBufferPtr out(BitmapBuffer::CreateBitmap(
        width, topDown ? -height : height, bits, 0, nullptr, nullptr, false, kBitmapOwnPixels));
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
                if ((in[i >> 3] >> (7 - (i & 7))) & 1) out[j >> 3] |= static_cast<uint8_t>(0x80 >> (j & 7));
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

BitmapBuffer* ScaleBitmap(const BitmapBuffer* source, int32_t width, int32_t height,
                          int32_t mode, ProgressCallback progress, void* progressData,
                          int32_t method, int32_t allowFloatPath) {
    if (!source || !source->header || !source->bits || width < 1 || height < 1) return nullptr;
    const int32_t sw = source->Width(), sh = source->Height();
    if (sw >= width && sh >= height && mode != kScaleResample) {
        const int bits = source->BitCount();
        if (mode == kScaleNearest) {
            if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32 &&
                bits != 64)
                return nullptr;
            return Nearest(*source, width, height, progress, progressData);
        }
        return Area(*source, width, height, mode == kScaleAreaSharpened, progress, progressData);
    }
    CResample resample;
    CResampleParams params;
    params.width = width;
    params.height = height;
    params.method = method;
    params.allowFloatPath = allowFloatPath;
    params.progress = progress;
    params.progressData = progressData;
    return resample.Run(source, &params);
}

}  // namespace vandaro
