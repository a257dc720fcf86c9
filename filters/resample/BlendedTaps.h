// The blended five-tap resampler (method 7 of the resampler): five taps per axis whose weights
// blend the cubic kernel towards Lanczos-3, read from tables, for 24- and 64-bit pictures, with
// a refinement pass for pictures that are nowhere reduced.
#ifndef VANDARO_FILTERS_RESAMPLE_BLENDEDTAPS_H
#define VANDARO_FILTERS_RESAMPLE_BLENDEDTAPS_H

#include <cstdint>

#include "image/BitmapBuffer.h"
#include "vandaro/Progress.h"

namespace vandaro {

// Writes output rows first .. end - 1 (memory order) of output from source. False, output
// rows undefined, when source or output is not 24- or 64-bit, their bit counts differ, either
// is smaller than 8 x 8, both have the same size, passParameter is outside 0 .. 1.5, memory is
// short, or progress answers zero.
bool ResampleBlendedTaps(const BitmapBuffer& source, BitmapBuffer& output, int32_t first,
                         int32_t end, float passParameter, int32_t refineParameter,
                         ProgressCallback progress, void* progressData);

// The shared tables, filled once per process (thread-safe): Lanczos-3 and the cubic kernel
// (a = -0.5) in steps of 1/256, and 256 logarithms log(1 + i) / log(256).
struct BlendedTapTables {
    float lanczos[738];
    float cubic[512];
    float logarithm[256];
};
const BlendedTapTables& GetBlendedTapTables();

}  // namespace vandaro

#endif
