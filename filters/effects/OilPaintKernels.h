// The oil-paint effect on raw 24-bit rows.
#ifndef VANDARO_FILTERS_EFFECTS_OILPAINTKERNELS_H
#define VANDARO_FILTERS_EFFECTS_OILPAINTKERNELS_H

#include "filters/EffectRows.h"

namespace vandaro {

// Number of intensity bins for `levels` (clamped to 2..255): the smallest of 2, 4, ... 128,
// 255 that is at least levels; *shift is how far an intensity is shifted right to its bin.
int OilPaintBins(int levels, int* shift);

// Each pixel becomes the mean colour of the pixels of its (2r + 1)^2 window (inside the
// picture) that fall into the window's most frequent intensity bin (the first on ties), its
// dominant component then raised by the colour boost. Answers false for a negative radius or
// on cancel.
bool OilPaintRows(const RowsView& src, const RowsView& dst, int radius, int levels, int boost,
                  const RowProgress& progress);

// The colour boost of one mean colour (bytes blue, green, red), in place.
void OilPaintBoost(uint8_t bgr[3], int boost);

}  // namespace vandaro

#endif
