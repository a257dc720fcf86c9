// Pixel kernels of the convolution family (convolution, Sobel edges, emboss shading) on raw
// rows. The filter classes wrap them; they are exposed for the tests.
#ifndef VANDARO_FILTERS_EFFECTS_CONVOLUTIONKERNELS_H
#define VANDARO_FILTERS_EFFECTS_CONVOLUTIONKERNELS_H

#include "filters/EffectRows.h"

namespace vandaro {

// Convolves 24-bit rows with an n x n kernel (row by row, rows in memory order). Pixels
// closer than n / 2 to an edge take s x their own byte, s the kernel sum. The sum is divided
// by `divisor` unless that is 0 or 1, else by s unless that is 0 or 1 (truncating), `bias`
// is added and the result clamped. Answers false for an even n, n larger than the picture,
// or a cancel through `progress`; dst must have src's size and must not overlap it.
bool ConvolveRows(const RowsView& src, const RowsView& dst, const int* kernel, int n, int divisor,
                  int bias, const RowProgress& progress);

// Per component of 24-bit rows: the largest response of the two 3 x 3 Sobel kernels and
// their negations (that is, the larger absolute response), clamped to 255; the outermost
// rows and columns become 0. Answers false on cancel.
bool SobelRows(const RowsView& src, const RowsView& dst, const RowProgress& progress);

// Shades 8-bit grey rows as a bump map lit from (azimuth, elevation), both in degrees;
// `depth` scales the bumps (values below 1 count as 1). Border pixels and flat places take
// the flat value 255.9 x sin(elevation). Answers false on cancel.
bool EmbossRows(const RowsView& src, const RowsView& dst, int azimuth, int elevation, int depth,
                const RowProgress& progress);

}  // namespace vandaro

#endif
