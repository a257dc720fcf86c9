// BitmapBuffer: construction, release, queries and the DIB section for display.
#include "image/BitmapBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/PixelMemory.h"
#include "platform/Time.h"

namespace vandaro {

namespace {

// Both CreateBitmap and AttachPackedDib pass bit counts through this gate before using them in
// shifts or size calculations.
bool TakenBitCount(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 ||
           bits == 64;
}

// Returns the length of the lowest run of set bits and stores the position of that run in shift.
// For mask 0x07E0 the first loop moves five places, so shift is 5, and the second counts six bits.
unsigned Log2Entries(uint32_t mask, unsigned* shift) {
    *shift = 0;
    // A zero mask has to leave here, because the loop below stops only on a set bit.
    if (mask == 0) return 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++*shift;
    }
    unsigned n = 0;
    while (mask & 1u) {
        mask >>= 1;
        ++n;
    }
    return n;
}

// One bit-field component widened (or narrowed) to 8 bits and cut to its top five.
inline uint32_t FiveBits(uint32_t pixel, uint32_t mask, unsigned shift, unsigned n) {
    if (n == 0) return 0;
    uint32_t v = (pixel & mask) >> shift;
    // Components are first aligned to 8 bits so that one final shift serves each width. A 6-bit
    // green of 45 becomes 180, then 22 in five bits.
    v = n <= 8 ? v << (8 - n) : v >> (n - 8);
    return (v & 0xFFu) >> 3;
}

}  // namespace

// Checks all arguments and the image size before allocating anything, then builds header, pixels
// and colour table in that order. The caller gets either a complete buffer or null with nothing
// left allocated.
BitmapBuffer* BitmapBuffer::CreateBitmap(int32_t width, int32_t height, int bitCount,
                                         int colourCount, const RGBQUAD* palette, void* pixels,
                                         bool grey16, uint32_t flags) {
    if (!TakenBitCount(bitCount) || (grey16 && bitCount != 16)) return nullptr;
    // The shift is evaluated only for depths up to 8, so a 4-bit picture may have at most 16
    // entries.
    if (colourCount < 0 || colourCount > (bitCount <= 8 ? 1 << bitCount : kMaxTrueColourTable))
        return nullptr;
    size_t imageBytes = 0;
    if (!DibImageBytes(width, height, static_cast<uint32_t>(bitCount), &imageBytes)) return nullptr;
    // Zero asks for the full table only at palette depths; above 8 bits it stays zero and means no
    // table.
    if (bitCount <= 8 && colourCount == 0) colourCount = 1 << bitCount;

    auto* b = new (std::nothrow) BitmapBuffer;
    if (!b) return nullptr;
    const size_t headerBytes = sizeof(BITMAPINFOHEADER) + 4u * static_cast<size_t>(colourCount);
    // Zeroed memory matters: fields not set below stay 0, and a one-entry table without a palette
    // stays black.
    b->header = static_cast<BITMAPINFOHEADER*>(std::calloc(1, headerBytes));
    if (!b->header) {
        delete b;
        return nullptr;
    }
    // Set before the pixels are allocated, so that deleting the buffer on a later failure also
    // frees the header.
    b->ownsHeader = 1;
    BITMAPINFOHEADER& h = *b->header;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bitCount);
    h.biCompression = BI_RGB;
    h.biClrUsed = h.biClrImportant = static_cast<uint32_t>(colourCount);
    if (grey16) h.biCompression = kCompressionGrey16;
    if (bitCount == 64) h.biCompression = kCompression64;

    if (flags & kBitmapOwnPixels) {
        b->bits = static_cast<uint8_t*>(AllocatePixels(imageBytes));
        if (!b->bits) {
            delete b;  // releases the header
            return nullptr;
        }
        b->ownsBits = 1;
        // Copies the whole padded image, so the caller's pixels must hold stride x height bytes.
        if (pixels) std::memcpy(b->bits, pixels, imageBytes);
    } else {
        // ownsBits stays 0 here, so Release leaves this memory to the caller.
        b->bits = static_cast<uint8_t*>(pixels);
    }

    RGBQUAD* table = b->Palette();
    if (palette) {
        std::memcpy(table, palette, 4u * static_cast<size_t>(colourCount));
    } else if (colourCount > 1) {
        const int last = colourCount - 1;
        for (int i = 0; i < colourCount; ++i) {
            const auto v = static_cast<uint8_t>(MulDiv(i, 255, last));
            table[i] = RGBQUAD{v, v, v, 0};
        }
    }
    return b;
}

BitmapBuffer* BitmapBuffer::CreateFromDibSection(HBITMAP section) {
    auto* b = new (std::nothrow) BitmapBuffer;
    if (!b) return nullptr;
    DIBSECTION ds;
    // From here on, failures return the empty buffer; its fields are filled only at the end, so a
    // half-built copy is never seen.
    if (!GetDibSection(section, &ds)) return b;
    const unsigned bpp = ds.dsBm.bmBitsPixel;
    // Sizes of full tables at 4 bytes an entry: 2, 16 or 256 entries. Deeper sections get no table
    // space.
    const size_t paletteBytes = bpp == 1 ? 8 : bpp == 4 ? 64 : bpp == 8 ? 1024 : 0;
    const bool masks = ds.dsBmih.biCompression == BI_BITFIELDS;
    const size_t maskBytes = masks ? 12 : 0;
    size_t imageBytes = 0;
    if (!DibImageBytes(ds.dsBm.bmWidth, ds.dsBm.bmHeight, bpp, &imageBytes)) return b;

    auto* header = static_cast<BITMAPINFOHEADER*>(
        std::calloc(1, sizeof(BITMAPINFOHEADER) + 4 + paletteBytes + maskBytes));
    auto* pixels = static_cast<uint8_t*>(AllocatePixels(imageBytes));
    // Either allocation may have failed; freeing a null pointer does nothing, so both are released
    // without further tests.
    if (!header || !pixels) {
        std::free(header);
        std::free(pixels);
        return b;
    }
    std::memcpy(header, &ds.dsBmih, sizeof(BITMAPINFOHEADER));
    auto* tail = reinterpret_cast<uint8_t*>(header) + sizeof(BITMAPINFOHEADER);
    if (paletteBytes) {
        const unsigned got = GetDIBColorTable(section, 0, static_cast<unsigned>(paletteBytes / 4),
                                              reinterpret_cast<RGBQUAD*>(tail));
        // The count is kept within the entries really fetched, and 0, which stands for a full
        // table, is replaced by the actual number.
        if (header->biClrUsed == 0 || header->biClrUsed > got) header->biClrUsed = got;
    }
    if (masks) std::memcpy(tail, ds.dsBitfields, maskBytes);

    const auto* src = static_cast<const uint8_t*>(ds.dsBm.bmBits);
    if (masks && bpp == 16) {
        unsigned s[3], n[3];
        for (int c = 0; c < 3; ++c) n[c] = Log2Entries(ds.dsBitfields[c], &s[c]);
        // Source and result both have 16 bits per pixel, so one stride serves both.
        const size_t stride = TPI_DibStride(ds.dsBm.bmWidth, 16);
        for (int32_t y = 0; y < ds.dsBm.bmHeight; ++y) {
            const auto* in = reinterpret_cast<const uint16_t*>(src + y * stride);
            auto* out = reinterpret_cast<uint16_t*>(pixels + y * stride);
            for (int32_t x = 0; x < ds.dsBm.bmWidth; ++x) {
                const uint32_t p = in[x];
                const uint32_t r = FiveBits(p, ds.dsBitfields[0], s[0], n[0]);
                const uint32_t g = FiveBits(p, ds.dsBitfields[1], s[1], n[1]);
                const uint32_t bl = FiveBits(p, ds.dsBitfields[2], s[2], n[2]);
                out[x] = static_cast<uint16_t>(r << 10 | g << 5 | bl);
            }
        }
        // The pixels are now 5-5-5, which is what BI_RGB means at 16 bits; keeping BI_BITFIELDS
        // would have readers apply the old masks.
        header->biCompression = BI_RGB;
    } else {
        std::memcpy(pixels, src, imageBytes);
    }
    b->header = header;
    b->bits = pixels;
    b->ownsHeader = b->ownsBits = 1;
    return b;
}

// Header, table and pixels are used in place, without a copy. The block is therefore locked here
// and stays locked for as long as the buffer holds it.
BitmapBuffer* BitmapBuffer::AttachPackedDib(HGLOBAL block) {
    const size_t blockBytes = TPI_GlobalSize(block);
    // Must come before any header field is read, since a smaller block would be read past its end.
    if (blockBytes < sizeof(BITMAPINFOHEADER)) return nullptr;
    auto* header = static_cast<BITMAPINFOHEADER*>(TPI_GlobalLock(block));
    if (!header) return nullptr;
    const int bits = header->biBitCount;
    const uint32_t c = header->biCompression;
    size_t imageBytes = 0;
    const bool takenCompression = c == BI_RGB || (c == kCompressionGrey16 && bits == 16) ||
                                  (c == kCompression64 && bits == 64);
    // A header size that is not a multiple of 4 (no header version has one) would leave the
    // rows unaligned for their 16-bit samples.
    bool ok =
        header->biSize >= sizeof(BITMAPINFOHEADER) && header->biSize <= blockBytes &&
        header->biSize % 4 == 0 && TakenBitCount(bits) && takenCompression &&
        DibImageBytes(header->biWidth, header->biHeight, static_cast<uint32_t>(bits), &imageBytes);
    if (ok) {
        // Colour-table entries take 8 bytes in 64-bit pictures and 4 elsewhere, which moves the
        // start of the pixels.
        const size_t entry = bits == 64 ? 8 : 4;
        const size_t tableBytes = DibColourCount(header) * entry;
        // Subtracting from the block size avoids a sum that could overflow, and the first test
        // keeps the second subtraction from wrapping. An 8-bit 10 x 10 picture with a 40-byte
        // header and 256 entries needs 40 + 1024 + 120 = 1184 bytes.
        ok = blockBytes - header->biSize >= tableBytes &&
             blockBytes - header->biSize - tableBytes >= imageBytes;
        if (ok) {
            auto* b = new (std::nothrow) BitmapBuffer;
            if (b) {
                // ownsHeader and ownsBits stay 0, because both pointers lie inside the block and
                // are not allocations of their own.
                b->globalBlock = block;
                b->header = header;
                b->bits = reinterpret_cast<uint8_t*>(header) + header->biSize + tableBytes;
                return b;
            }
        }
    }
    // Reached by each failure after the lock, a failed allocation of the buffer included, so the
    // caller gets the block back unlocked.
    TPI_GlobalUnlock(block);
    return nullptr;
}

BitmapBuffer* BitmapBuffer::Adopt(BITMAPINFOHEADER* header, uint8_t* pixels) {
    if (!header) return nullptr;
    auto* b = new (std::nothrow) BitmapBuffer;
    // On this failure too, header and pixels still belong to the caller.
    if (!b) return nullptr;
    b->header = header;
    b->bits = pixels;
    b->ownsHeader = b->ownsBits = 1;
    return b;
}

void BitmapBuffer::Release() {
    // An attached block is released as a whole; header and bits point into it and must not be
    // freed separately.
    if (globalBlock) {
        TPI_GlobalUnlock(globalBlock);
        TPI_GlobalFree(globalBlock);
    } else {
        if (ownsHeader) std::free(header);
        if (ownsBits) {
            // The pixels of a DIB section belong to the section and go with it, so they are not
            // passed to free.
            if (dibSection)
                DeleteObject(dibSection);
            else
                std::free(bits);
        }
    }
    // Clearing the fields lets the destructor run after an explicit Release without freeing
    // anything twice.
    globalBlock = nullptr;
    header = nullptr;
    bits = nullptr;
    ownsBits = ownsHeader = 0;
    dibSection = nullptr;
}

int32_t BitmapBuffer::Width() const {
    return header ? (header->biWidth < 0 ? -header->biWidth : header->biWidth) : 0;
}

int32_t BitmapBuffer::Height() const {
    return header ? (header->biHeight < 0 ? -header->biHeight : header->biHeight) : 0;
}

int BitmapBuffer::BitCount() const { return header ? header->biBitCount : 0; }

unsigned BitmapBuffer::ColourCount() const { return DibColourCount(header); }

RGBQUAD* BitmapBuffer::Palette() const { return const_cast<RGBQUAD*>(DibPalette(header)); }

// Computed from the absolute width. Five pixels at 24 bits are 120 bits, which rounds up to 16
// bytes.
uint32_t BitmapBuffer::Stride() const {
    return header ? TPI_DibStride(Width(), header->biBitCount) : 0;
}

// The stride is widened before multiplying, so that the product is not cut to 32 bits where size_t
// is 64.
size_t BitmapBuffer::ImageSize() const { return static_cast<size_t>(Stride()) * Height(); }

bool BitmapBuffer::HasGreyPalette() const { return DibHasGreyPalette(header); }

bool BitmapBuffer::IsGrey() const {
    if (!header) return false;
    // 16-bit grey is known by its compression mark alone, as its samples do not depend on a
    // palette.
    return header->biCompression == kCompressionGrey16 || HasGreyPalette();
}

int BitmapBuffer::FormatCode() const { return DibFormatCode(header); }

HBITMAP BitmapBuffer::MakeDibSection() const {
    if (!header || !bits) return nullptr;
    void* pixels = nullptr;
    HBITMAP section = CreateDIBSection(header, DIB_RGB_COLORS, &pixels);
    if (!section) return nullptr;
    // The section is created from the same header, so its rows have the same layout and one copy
    // of the whole image is enough.
    std::memcpy(pixels, bits, ImageSize());
    return section;
}

}  // namespace vandaro
