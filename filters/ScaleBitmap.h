// The scaling entry of the image model: a nearest-neighbour copy, the area-average downscaler
// (optionally sharpened) and the filtered resampler through the filter runner.
#ifndef VANDARO_FILTERS_SCALEBITMAP_H
#define VANDARO_FILTERS_SCALEBITMAP_H

#include <cstdint>

#include "image/BitmapBuffer.h"
#include "vandaro/Progress.h"

namespace vandaro {

// The ways of ScaleBitmap when the target is no larger than the source in either direction;
// any enlargement takes the resampler. Other mode values behave like kScaleArea.
enum ScaleMode : int32_t {
    kScaleArea = 0,            // AreaScaler (AreaScaler.h)
    kScaleAreaSharpened = 1,   // AreaScaler, then RowSharpener
    kScaleResample = 2,        // CResample through CImageFilter::Run
    kScaleNearest = 3,         // nearest neighbour
};

// source scaled to width x height: a new bitmap owned by the caller, or null (no source, a
// size below 1, short memory, a zero answer from progress, or a resampler failure). The
// nearest way keeps the source's format; the area way gives 8-bit grey for grey sources and
// 24-bit otherwise; the resampler keeps the source's format code. Every way keeps the
// source's row order. progress (may be null) gets (progressData, row, source height) after
// each row in the fast ways and plain percentages from the resampler. method and
// allowFloatPath go to CResampleParams.
BitmapBuffer* ScaleBitmap(const BitmapBuffer* source, int32_t width, int32_t height,
                          int32_t mode, ProgressCallback progress, void* progressData,
                          int32_t method, int32_t allowFloatPath);

// Nearest-neighbour pixel choice along one row of sw pixels into tw pixels at bitCount bits per
// pixel (1, 4, 8, 16, 24, 32 or 64); out is cleared first for 1 and 4 bits.
void NearestRow(const uint8_t* in, int32_t sw, uint8_t* out, int32_t tw, int bitCount);

}  // namespace vandaro

#endif
