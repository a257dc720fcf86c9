// ReduceDepth: a decoded picture reduced to 8 bits (a colour table) or 16 bits (5-5-5).
#ifndef VANDARO_IMAGE_REDUCEDEPTH_H
#define VANDARO_IMAGE_REDUCEDEPTH_H

#include "image/BitmapBuffer.h"

namespace vandaro {

// Dither modes of ReduceDepth.
enum ReduceDither : int {
    kReduceNone = 0,            // nearest colour (16 bits: truncation)
    kReduceOrdered = 1,         // ordered dithering (16 bits: to 5-5-5)
    kReduceFloydSteinberg = 2,  // uniform cube with error diffusion, or a given palette
    kReduceMedianCut = 3,       // adaptive colour table by median cut, error diffusion
};

// A new owned buffer of the source's size and row order at bitCount 8 or 16, or null.
// 8 bits: colourCount 2..256 entries in biClrUsed. Mode 3 or a palette: median cut to at most
// min(236, colourCount) colours (a palette's first that many entries are the map instead) with
// Floyd-Steinberg; other modes: the uniform cube of at most colourCount (at least 8) colours,
// dithered by mode 0, 1 or 2 (any other mode as 0). 16 bits: colourCount 0; mode 1 dithers
// to 5-5-5, any other truncates. Null for a palette with a mode other than 2, for any other
// colour count or bit count, a source of an unsupported format, or short memory. No progress.
BitmapBuffer* ReduceDepth(const BitmapBuffer* source, int ditherMode, int bitCount, int colourCount,
                          const RGBQUAD* palette);

}  // namespace vandaro

#endif
