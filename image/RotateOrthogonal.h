// RotateOrthogonal: a bitmap turned by a multiple of 90 degrees, without resampling.
#ifndef VANDARO_IMAGE_ROTATEORTHOGONAL_H
#define VANDARO_IMAGE_ROTATEORTHOGONAL_H

#include "image/BitmapBuffer.h"
#include "vandaro/Vandaro.h"  // ProgressCallback

namespace vandaro {

// A new buffer (owned by the caller) holding `source` turned by `angle` degrees, or null.
// The angle is taken modulo 360 (so -90 is 270); only 0, 90, 180 and 270 are accepted, any
// other angle answers null. 90 is a clockwise quarter turn and 270 a counter-clockwise one as
// the picture is displayed, for bottom-up and top-down sources alike; the result keeps the
// source's row order, bit count, colour table and 16-bit grey mark (64 bits keep the 1001
// mark), and has the source's size with width and height swapped for quarter turns. Pixels
// are moved whole (1, 4, 8, 16, 24 or 64 bits); row padding of the result is zero. Null for
// any other bit count (32 bits among them), a source without header or pixels, short memory,
// or a stop: with `progress`, (progressData, percent, 100) is reported after each source row
// whenever the whole-number percentage of rows done has grown, and a zero answer stops.
// The source is never changed.
BitmapBuffer* RotateOrthogonal(const BitmapBuffer& source, int angle, ProgressCallback progress,
                               void* progressData);

}  // namespace vandaro

#endif
