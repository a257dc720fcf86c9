// Pixel-format conversion of whole bitmap buffers (ConvertTo) and of a bare header with its
// pixel memory (ConvertRows).
//
// Both call the progress callback (when not null) once per row converted; a zero answer stops
// the conversion, frees everything it made and the call fails. Two-pass conversions to indexed
// formats report (row, 2 x height) while counting colours and (height + row, 2 x height) while
// mapping; a mapping onto a given palette reports as the second pass. Neither ever changes its
// source, and both may answer their input when nothing is to be done: callers compare before
// releasing.
#ifndef VANDARO_IMAGE_CONVERT_H
#define VANDARO_IMAGE_CONVERT_H

#include <cstdint>

#include "image/BitmapBuffer.h"
#include "image/ConversionCost.h"
#include "vandaro/Progress.h"

namespace vandaro {

// source converted to format code to: source itself when to is its code and it has more than 8
// bits or no palette is given; otherwise a new owned buffer, or null (no conversion, a source
// without header, short memory, or stopped by the callback). palette, when not null, is the
// colour table indexed targets must use, paletteSize its entries (0: the target's full count).
// A target of 48 gets 64-bit pixels (fourth word 65535).
BitmapBuffer* ConvertTo(BitmapBuffer* source, int to, ProgressCallback progress, void* progressData,
                        const RGBQUAD* palette, int paletteSize);

// Converts the pixels of format code from described by header to format code to. Answers 1 with
// *outHeader and *outPixels set either to header and pixels themselves (to equals from and the
// source has more than 8 bits or no palette is given) or to a new header (with its colour table)
// and new pixel memory, both from std::malloc, for the caller to free; answers 0 and sets both
// to null on failure: an unsupported pair, a header that does not match from or has a size the
// library refuses, short memory, or a stop. A target of 48 gets 64-bit rows (mark 1001).
int ConvertRows(int from, const BITMAPINFOHEADER* header, const uint8_t* pixels, int to,
                BITMAPINFOHEADER** outHeader, uint8_t** outPixels, ProgressCallback progress,
                void* progressData, const RGBQUAD* palette, int paletteSize);

}  // namespace vandaro

#endif
