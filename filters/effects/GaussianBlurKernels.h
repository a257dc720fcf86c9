// The separable blur of the Gaussian blur filter on raw rows.
#ifndef VANDARO_FILTERS_EFFECTS_GAUSSIANBLURKERNELS_H
#define VANDARO_FILTERS_EFFECTS_GAUSSIANBLURKERNELS_H

#include "filters/EffectRows.h"

namespace vandaro {

// Blurs rows of `channels` interleaved samples per pixel (1, 3 or 4), 8-bit samples, or
// 16-bit samples when `wide` is set, with the weight (radius + 1 - d)^2 at distance d:
// a horizontal pass into a buffer, then a vertical pass into dst. Near the edges only the
// taps inside the picture count and the sum is divided by their weights (truncating).
// `progress` gets (rows done in both passes, 2 x height). Answers false for a radius outside
// 1..248, an unsupported channel count, a buffer that cannot be had, or a cancel.
bool GaussianBlurRows(const RowsView& src, const RowsView& dst, int channels, bool wide, int radius,
                      const RowProgress& progress);

// The same without the processor-specific twin (GaussianBlurRows takes the AVX2 one when it
// can); the tests hold both to one reference.
bool GaussianBlurRowsPortable(const RowsView& src, const RowsView& dst, int channels, bool wide,
                              int radius, const RowProgress& progress);

}  // namespace vandaro

#endif
