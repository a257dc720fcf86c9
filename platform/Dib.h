// DIB sections and logical palettes: the drawing objects the image model makes for display.
//
// Both are small objects of this layer behind opaque handles. A DIB section is made from a
// header (with its colour table, or three 32-bit masks after the header for BI_BITFIELDS) and
// owns zero-filled pixel memory of stride x |height| bytes; it can describe itself, hand out its
// colour table and be deleted. A logical palette holds up to 256 entries. Handles are checked
// against the set of live objects, so a null, stale or foreign handle is refused (false / 0 /
// null) and never dereferenced. Every function may be called from any thread.
#ifndef VANDARO_PLATFORM_DIB_H
#define VANDARO_PLATFORM_DIB_H

#include <cstddef>
#include <cstdint>

#include "vandaro/tpi_dib.h"

namespace vandaro {

struct GdiObject;
using HGDIOBJ = GdiObject*;
using HBITMAP = GdiObject*;
using HPALETTE = GdiObject*;

// The largest pixel memory (stride x |height|) of any bitmap: it must fit biSizeImage.
constexpr uint64_t kMaxDibImageBytes = 0xFFFFFFFFu;

// Computes the pixel memory of a width x height picture at bitCount bits into *bytes and
// answers true; answers false (and leaves *bytes alone) for a width below 1, a height of 0 or
// INT32_MIN, a bit count of 0 or above 64, or a size above kMaxDibImageBytes.
bool DibImageBytes(int32_t width, int32_t height, uint32_t bitCount, size_t* bytes);

// The description of a bitmap object.
struct BITMAP {
    int32_t bmType;  // 0
    int32_t bmWidth;
    int32_t bmHeight;      // absolute value
    int32_t bmWidthBytes;  // stride
    uint16_t bmPlanes;
    uint16_t bmBitsPixel;
    void* bmBits;
};

// The description of a DIB section: the bitmap, the header it was made from (biSizeImage set
// to the pixel memory's size) and its three colour masks (zero unless BI_BITFIELDS).
struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    uint32_t dsBitfields[3];
};

struct PALETTEENTRY {
    uint8_t peRed;
    uint8_t peGreen;
    uint8_t peBlue;
    uint8_t peFlags;
};

constexpr int DIB_RGB_COLORS = 0;

// A new DIB section for the header (biSize at least 40, biPlanes 1, bit count 1, 4, 8, 16, 24
// or 32, compression BI_RGB, or BI_BITFIELDS at 16 or 32 bits; colour table or masks right
// behind the biSize bytes of the header), with *bits (when bits is not null) set to its
// zero-filled pixel memory; the caller deletes it with DeleteObject. Null for any other
// header, for usage other than DIB_RGB_COLORS, or when memory is short; *bits is then null.
HBITMAP CreateDIBSection(const BITMAPINFOHEADER* info, int usage, void** bits);

// Fills *out and answers true when the handle is a live DIB section; false otherwise.
bool GetDibSection(HGDIOBJ handle, DIBSECTION* out);

// Copies up to count colour-table entries from index start of a DIB section into out and
// answers how many were copied (0 for a handle that is not a DIB section).
unsigned GetDIBColorTable(HBITMAP bitmap, unsigned start, unsigned count, RGBQUAD* out);

// A new logical palette of count (1..256) entries, version 0x300; the caller deletes it with
// DeleteObject. Null for another version, a count outside 1..256 or null entries.
HPALETTE CreatePalette(uint16_t version, unsigned count, const PALETTEENTRY* entries);

// Copies up to count entries from index start of a palette into out and answers how many were
// copied; with out null, answers the palette's number of entries. 0 for a handle that is not a
// palette.
unsigned GetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, PALETTEENTRY* out);

// Deletes a DIB section or palette with everything it owns; false for a handle that is not a
// live object.
bool DeleteObject(HGDIOBJ handle);

}  // namespace vandaro

#endif
