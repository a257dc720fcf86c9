// AutoLevels: the tonal range of a picture stretched so that a small share of its darkest and
// of its brightest pixels becomes black and white.
#ifndef VANDARO_IMAGE_AUTOLEVELS_H
#define VANDARO_IMAGE_AUTOLEVELS_H

#include "image/BitmapBuffer.h"
#include "vandaro/Vandaro.h"  // ProgressCallback

namespace vandaro {

// A new buffer (owned by the caller) of the source's size, row order and bit count with its
// levels stretched, or null. darkShare and brightShare are percentages of the pixels (the
// album conversion passes 0.5 and 0.5): per channel, `low` is one above the level at which
// the running count from the dark end first exceeds the dark count, `high` one below the level
// at which the count from the bright end first exceeds the bright count, and level v becomes
// 255 x (v - low) / (high - low) + 0.5, truncated and clamped to 0..255.
// 24 bits: blue, green and red each by its own histogram. 8 bits (biCompression 0): the level
// of a pixel is the green component of its colour-table entry (an index beyond the table
// counts as level 0); the result has a 256-entry grey ramp and each pixel is its mapped level.
// Null for any other format, a collapsed range (low not below high in some channel, as for a
// picture of one flat colour), a source without header or pixels, short memory, or a stop:
// with `progress`, (progressData, percent, 100) is reported after each row of the histogram
// pass whenever the whole-number percentage has grown, then (progressData, 0, 1) once after
// it; a zero answer stops. The source is never changed.
BitmapBuffer* AutoLevels(const BitmapBuffer& source, double darkShare, double brightShare,
                         ProgressCallback progress, void* progressData);

}  // namespace vandaro

#endif
