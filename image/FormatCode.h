// Pixel-format codes and the facts every part of the image model reads off a DIB header.
//
// A format code names what a row of pixels holds: the indexed codes are 64 (grey colour table)
// or 128 (colour table) plus the bit count; 37 is 5-5-5 colour, 40 24-bit blue-green-red, 296
// 32-bit, 80 16-bit grey (the library's compression mark 1000) and 48 64-bit colour (four
// 16-bit words red, green, blue, spare; the mark 1001). Neither mark ever reaches a drawing call.
#ifndef VANDARO_IMAGE_FORMATCODE_H
#define VANDARO_IMAGE_FORMATCODE_H

#include <cstddef>
#include <cstdint>

#include "vandaro/tpi_dib.h"

namespace vandaro {

enum FormatCodes : int {
    kFormatNone = 0,
    kFormat1Grey = 65,
    kFormat4Grey = 68,
    kFormat8Grey = 72,
    kFormat1Colour = 129,
    kFormat4Colour = 132,
    kFormat8Colour = 136,
    kFormat555 = 37,
    kFormat24 = 40,
    kFormat32 = 296,
    kFormatGrey16 = 80,
    kFormat64 = 48,
};

// biCompression marks of the library's own.
constexpr uint32_t kCompressionGrey16 = 1000;
constexpr uint32_t kCompression64 = 1001;

// Entries of the colour table behind the header: biClrUsed when not zero (at most 256), else
// 2^biBitCount up to 8 bits, else 0. 0 for a null header.
unsigned DibColourCount(const BITMAPINFOHEADER* header);

// The colour table right behind the biSize bytes of the header (null when it has none).
const RGBQUAD* DibPalette(const BITMAPINFOHEADER* header);

// True when the header has at most 8 bits and every colour-table entry is grey.
bool DibHasGreyPalette(const BITMAPINFOHEADER* header);

// The format code of the header; 0 for a null header, an unlisted bit count, or a compression
// other than BI_RGB, the two marks, or BI_BITFIELDS at 16 or 32 bits.
int DibFormatCode(const BITMAPINFOHEADER* header);

// Bits per pixel of the rows of a format code (0 for an unknown code).
int FormatBitCount(int code);

// True for the six indexed codes.
inline bool IsIndexedFormat(int code) {
    return code == kFormat1Grey || code == kFormat4Grey || code == kFormat8Grey ||
           code == kFormat1Colour || code == kFormat4Colour || code == kFormat8Colour;
}

}  // namespace vandaro

#endif
