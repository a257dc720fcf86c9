// The scaling entry of the image model: a nearest-neighbour copy, the area-average downscaler
// (optionally sharpened), the filtered resampler through the filter runner, and the filtered
// reduction that keeps the picture in place (centred sampling positions).
#ifndef VANDARO_FILTERS_SCALEBITMAP_H
#define VANDARO_FILTERS_SCALEBITMAP_H

#include <cstdint>

#include "image/BitmapBuffer.h"
#include "vandaro/Progress.h"

namespace vandaro {

// The ways of ScaleBitmap when the target is no larger than the source in either direction;
// any enlargement takes the resampler. Other mode values behave like kScaleArea.
enum ScaleMode : int32_t {
    kScaleArea = 0,           // AreaScaler (AreaScaler.h)
    kScaleAreaSharpened = 1,  // AreaScaler, then RowSharpener
    kScaleResample = 2,       // CResample through CImageFilter::Run
    kScaleNearest = 3,        // nearest neighbour
    kScaleFiltered = 4,       // CResample with centred positions
    kScaleAreaFiltered = 5,   // AreaScaler by whole factors (FilteredAverageSize), then 4
};

// kScaleAreaFiltered is meant for reductions of kFilteredPreReduce or more in a direction: it
// first averages by the area way down by the whole factor floor(ratio / 2) there, so the
// resampler reduces by 2 to 4: its reach (3 x ratio source pixels for Lanczos-3) and cost stay
// bounded, and a box of a few pixels before a filter of twice that width loses little that the
// filter would keep.
constexpr int32_t kFilteredPreReduce = 4;

// The size kScaleAreaFiltered averages a sourceWidth x sourceHeight picture to on its way to
// width x height: along each axis the source length divided by floor(ratio / 2) when the ratio
// (integer division) is kFilteredPreReduce or more, else the source length.
void FilteredAverageSize(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height,
                         int32_t* averageWidth, int32_t* averageHeight);

// source scaled to width x height: a new bitmap owned by the caller, or null (no source, a
// size below 1, short memory, a zero answer from progress, or a resampler failure). The
// nearest way keeps the source's format; the area way gives 8-bit grey for grey sources and
// 24-bit otherwise; the resampler keeps the source's format code (kScaleAreaFiltered, when it
// averages first, gives the area way's format). Every way keeps the source's row order.
// progress (may be null) gets (progressData, row, source height) after each row in the fast
// ways and plain percentages from the resampler (kScaleAreaFiltered: only the
// resampler's).
// method and allowFloatPath go to CResampleParams.
BitmapBuffer* ScaleBitmap(const BitmapBuffer* source, int32_t width, int32_t height, int32_t mode,
                          ProgressCallback progress, void* progressData, int32_t method,
                          int32_t allowFloatPath);

// Nearest-neighbour pixel choice along one row of sw pixels into tw pixels at bitCount bits per
// pixel (1, 4, 8, 16, 24, 32 or 64); out is cleared first for 1 and 4 bits.
void NearestRow(const uint8_t* in, int32_t sw, uint8_t* out, int32_t tw, int bitCount);

}  // namespace vandaro

#endif
