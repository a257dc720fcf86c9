// Format codes read off DIB headers.
#include "image/FormatCode.h"

namespace vandaro {

// Reads the colour table and the pixel format straight off a DIB header, without touching the
// pixels. DibFormatCode relies on DibHasGreyPalette to tell grey from colour among indexed
// formats, and that in turn walks the table found through DibPalette and DibColourCount, so the
// table must really lie in memory behind the header.
unsigned DibColourCount(const BITMAPINFOHEADER* header) {
    if (!header) return 0;
    if (header->biClrUsed != 0) return header->biClrUsed > 256 ? 256u : header->biClrUsed;
    if (header->biBitCount <= 8) return 1u << header->biBitCount;
    return 0;
}

const RGBQUAD* DibPalette(const BITMAPINFOHEADER* header) {
    if (!header || DibColourCount(header) == 0) return nullptr;
    return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(header) +
                                            header->biSize);
}

bool DibHasGreyPalette(const BITMAPINFOHEADER* header) {
    if (!header || header->biBitCount > 8) return false;
    const RGBQUAD* table = DibPalette(header);
    const unsigned count = DibColourCount(header);
    // At 8 bits or fewer the count is at least 1, so table is not null here.
    for (unsigned i = 0; i < count; ++i)
        if (table[i].rgbRed != table[i].rgbGreen || table[i].rgbGreen != table[i].rgbBlue)
            return false;
    return true;
}

int DibFormatCode(const BITMAPINFOHEADER* header) {
    if (!header) return kFormatNone;
    const uint32_t c = header->biCompression;
    // Tested before the bit count, because 16 bits alone would read as 5-5-5.
    if (c == kCompressionGrey16) return kFormatGrey16;
    const int bits = header->biBitCount;
    if (c != BI_RGB && c != kCompression64 && !(c == BI_BITFIELDS && (bits == 16 || bits == 32)))
        return kFormatNone;
    switch (bits) {
    case 1:
    case 4:
    case 8:
        // For example, 8 bits with a grey table gives 72, and 4 bits with a coloured one 132.
        return (DibHasGreyPalette(header) ? 64 : 128) + bits;
    case 16:
        return kFormat555;
    case 24:
        return kFormat24;
    case 32:
        return kFormat32;
    case 64:
        return kFormat64;
    default:
        return kFormatNone;
    }
}

int FormatBitCount(int code) {
    switch (code) {
    case kFormat1Grey:
    case kFormat1Colour:
        return 1;
    case kFormat4Grey:
    case kFormat4Colour:
        return 4;
    case kFormat8Grey:
    case kFormat8Colour:
        return 8;
    case kFormat555:
    case kFormatGrey16:
        return 16;
    case kFormat24:
        return 24;
    case kFormat32:
        return 32;
    case kFormat64:
        return 64;
    default:
        return 0;
    }
}

}  // namespace vandaro
