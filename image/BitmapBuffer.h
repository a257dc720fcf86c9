// BitmapBuffer: the one in-memory picture of the library, a thin owner of a device-independent
// bitmap (a BITMAPINFOHEADER with its colour table, and the pixel rows).
//
// Rows start on 4-byte boundaries (stride = ((width x bits + 31) >> 5) x 4); a positive
// biHeight puts the bottom row first in memory, a negative one the top row. 1-bit pixels are
// packed eight to a byte (leftmost in the most significant bit), 4-bit two to a byte (leftmost in
// the high nibble), 16-bit colour is 5-5-5 (red in bits 14-10), 24-bit is blue, green, red.
// biCompression 1000 marks one 16-bit grey sample per pixel, 1001 four 16-bit words per pixel
// (red, green, blue, spare) at 64 bits (see FormatCode.h).
//
// A buffer made here is owned by the caller: delete it (the destructor calls Release), or call
// Release and then delete. Header and pixel memory the buffer owns come from std::malloc.
// A buffer with ownsBits clear is a view on pixel memory that must outlive it.
// One thread uses a buffer at a time; views on disjoint rows may be written by two threads.
#ifndef VANDARO_IMAGE_BITMAPBUFFER_H
#define VANDARO_IMAGE_BITMAPBUFFER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/FormatCode.h"
#include "platform/Dib.h"
#include "vandaro/tpi_dib.h"
#include "vandaro/tpi_memory.h"

namespace vandaro {

// The most colour-table entries a bitmap of more than 8 bits keeps (DibColourCount's bound).
constexpr int kMaxTrueColourTable = 256;

// Bit 0 of CreateBitmap's flags: the buffer gets pixel memory of its own.
constexpr uint32_t kBitmapOwnPixels = 1;

struct BitmapBuffer {
    HGLOBAL globalBlock = nullptr;       // packed DIB attached to (then nothing else is owned)
    BITMAPINFOHEADER* header = nullptr;  // header followed by the colour table
    uint8_t* bits = nullptr;             // first row in memory
    int32_t ownsBits = 0;
    int32_t ownsHeader = 0;
    HBITMAP dibSection = nullptr;  // holds the pixels; deleted instead of freeing them

    BitmapBuffer() = default;
    ~BitmapBuffer() { Release(); }
    BitmapBuffer(const BitmapBuffer&) = delete;
    BitmapBuffer& operator=(const BitmapBuffer&) = delete;

    // A new buffer of width x height (negative height: top-down) at bitCount bits (1, 4, 8,
    // 16, 24, 32 or 64). Up to 8 bits the colour table has colourCount entries (0: 2^bitCount)
    // copied from palette, or a grey ramp (entry i = i x 255 / (count - 1), rounded) when
    // palette is null; above 8 bits the table is optional (up to kMaxTrueColourTable entries,
    // as a DIB's biClrUsed can carry on any depth). grey16 marks 16-bit grey (bitCount
    // 16 only); 64 bits get the 1001 mark. With kBitmapOwnPixels in flags the buffer owns
    // image-size bytes, copied from pixels when given (else uninitialised); without, it is a
    // view on pixels (which may be null). Null for any other argument, for a size whose memory
    // would exceed kMaxDibImageBytes, and when memory is short.
    static BitmapBuffer* CreateBitmap(int32_t width, int32_t height, int bitCount, int colourCount,
                                      const RGBQUAD* palette, void* pixels, bool grey16,
                                      uint32_t flags);

    // A new buffer owning a copy of a DIB section's header, colour table and pixels; 16-bit
    // sections with bit-field masks are converted to 5-5-5 (32-bit ones keep their masks behind
    // the header and compression 3). A null handle, one that is not a DIB section, or short
    // memory gives a buffer without header. Null only when the object itself cannot be had.
    static BitmapBuffer* CreateFromDibSection(HBITMAP section);

    // A new buffer on the packed DIB in a global block (header, colour table, pixels), taking
    // ownership of the block on success. Null, with the block left to the caller, when the
    // block is too small for what its header describes, or the header has a bit count,
    // compression or size the library does not take (biSize must be a multiple of 4).
    static BitmapBuffer* AttachPackedDib(HGLOBAL block);

    // A new buffer owning header and pixels, both from std::malloc (the results of
    // ConvertRows); the header must describe the pixels. Null (nothing taken) for null header.
    static BitmapBuffer* Adopt(BITMAPINFOHEADER* header, uint8_t* pixels);

    // Frees what the buffer owns and clears every field; calling it twice is harmless.
    void Release();

    // Queries: 0 / null / false for a buffer without header.
    int32_t Width() const;
    int32_t Height() const;  // absolute value
    int BitCount() const;
    unsigned ColourCount() const;
    RGBQUAD* Palette() const;  // null when the colour count is 0
    uint32_t Stride() const;
    size_t ImageSize() const;  // stride x height
    bool HasGreyPalette() const;
    bool IsGrey() const;  // the 16-bit grey mark, or a grey palette
    int FormatCode() const;
    // Row y in memory order (row 0 is the first row in memory).
    uint8_t* Row(int32_t y) const { return bits + static_cast<size_t>(y) * Stride(); }

    // A new DIB section holding a copy of the pixels (the caller deletes it with DeleteObject);
    // null for the library's marks, 64 bits, or when the layer refuses.
    HBITMAP MakeDibSection() const;

    // A new logical palette of the colour table (version 0x300), gamma-corrected unless gamma
    // is 1.0 (0 counts as 1); the caller deletes it. Null above 8 bits or without header.
    HPALETTE MakePalette(double gamma) const;

    // Gamma-corrects in place: the colour table up to 8 bits, the three 5-bit components of
    // 5-5-5 pixels, every byte of 24-bit pixels; other formats are left as they are.
    void ApplyGamma(double gamma);
};

/* Owner of a bitmap made by the functions that answer a new BitmapBuffer. */
using BitmapBufferPtr = std::unique_ptr<BitmapBuffer>;

}  // namespace vandaro

#endif
