// RotateOrthogonal: quarter, half and three-quarter turns of a bitmap by moving whole pixels.
//
// Positions are (column, row) in memory order; with a source of w x h pixels a half turn puts
// (c, r) at (w - 1 - c, h - 1 - r), and the two quarter turns put it at (r, w - 1 - c) or at
// (h - 1 - r, c) of the h x w result. For a bottom-up bitmap the first of those is a clockwise
// turn as displayed; a top-down bitmap has its rows the other way up in memory, so there the
// two mappings change places and 90 degrees stays clockwise on screen. The result keeps the
// source's row order, so a turn by 0 degrees is a plain copy of the pixel memory.
//
// Quarter turns of byte-sized pixels are done in tiles of kTile x kTile pixels: a tile reads
// kTile source rows and writes kTile result rows, so both sides stay in the first-level cache
// instead of one side striding through memory a whole row apart per pixel. A plain
// pixel-by-pixel loop over a 20-megapixel 24-bit picture spends most of its time waiting for
// memory (see bench/image). 1- and 4-bit pixels are rare (palette pictures, no album path turns
// them) and are moved one at a time through their bit and nibble positions.
#include "image/RotateOrthogonal.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "image/RowPercent.h"

namespace vandaro {

namespace {

constexpr int32_t kTile = 64;

template <int B>
inline void CopyPixel(uint8_t* dst, const uint8_t* src) {
    if constexpr (B == 1) {
        *dst = *src;
    } else if constexpr (B == 2) {
        std::memcpy(dst, src, 2);
    } else if constexpr (B == 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    } else {
        std::memcpy(dst, src, 8);
    }
}

// Half turn of byte-sized pixels, one source row at a time.
template <int B>
bool HalfTurn(const BitmapBuffer& s, BitmapBuffer& d, RowPercent& percent) {
    const int32_t w = s.Width(), h = s.Height();
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* in = s.Row(r);
        uint8_t* out = d.Row(h - 1 - r) + size_t(w - 1) * B;
        for (int32_t c = 0; c < w; ++c, in += B, out -= B) CopyPixel<B>(out, in);
        if (!percent.RowDone(r + 1)) return false;
    }
    return true;
}

// Quarter turn of byte-sized pixels in tiles. `toFirst` chooses the mapping: true puts (c, r)
// at (r, w - 1 - c), false at (h - 1 - r, c).
template <int B>
bool QuarterTurn(const BitmapBuffer& s, BitmapBuffer& d, bool toFirst, RowPercent& percent) {
    const int32_t w = s.Width(), h = s.Height();
    const size_t dstStride = d.Stride();
    for (int32_t r0 = 0; r0 < h; r0 += kTile) {
        const int32_t r1 = std::min(h, r0 + kTile);
        for (int32_t c0 = 0; c0 < w; c0 += kTile) {
            const int32_t c1 = std::min(w, c0 + kTile);
            for (int32_t r = r0; r < r1; ++r) {
                const uint8_t* in = s.Row(r) + size_t(c0) * B;
                if (toFirst) {
                    // Result row w - 1 - c, column r: one row up in the result per column.
                    uint8_t* out = d.Row(w - 1 - c0) + size_t(r) * B;
                    for (int32_t c = c0; c < c1; ++c, in += B, out -= dstStride)
                        CopyPixel<B>(out, in);
                } else {
                    // Result row c, column h - 1 - r: one row down per column.
                    uint8_t* out = d.Row(c0) + size_t(h - 1 - r) * B;
                    for (int32_t c = c0; c < c1; ++c, in += B, out += dstStride)
                        CopyPixel<B>(out, in);
                }
            }
        }
        if (!percent.RowsDone(r0, r1)) return false;
    }
    return true;
}

template <int B>
bool MoveBytes(const BitmapBuffer& s, BitmapBuffer& d, int memoryAngle, RowPercent& percent) {
    if (memoryAngle == 180) return HalfTurn<B>(s, d, percent);
    return QuarterTurn<B>(s, d, memoryAngle == 90, percent);
}

inline unsigned GetPacked(const uint8_t* row, int32_t c, int bits) {
    if (bits == 1) return (row[c >> 3] >> (7 - (c & 7))) & 1u;
    return (c & 1) ? row[c >> 1] & 0x0Fu : row[c >> 1] >> 4;
}

// The result's pixels start cleared, so setting means or-ing the value into place.
inline void SetPacked(uint8_t* row, int32_t c, int bits, unsigned v) {
    if (bits == 1)
        row[c >> 3] = static_cast<uint8_t>(row[c >> 3] | v << (7 - (c & 7)));
    else
        row[c >> 1] = static_cast<uint8_t>(row[c >> 1] | ((c & 1) ? v : v << 4));
}

bool MovePacked(const BitmapBuffer& s, BitmapBuffer& d, int memoryAngle, RowPercent& percent) {
    const int32_t w = s.Width(), h = s.Height();
    const int bits = s.BitCount();
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* in = s.Row(r);
        for (int32_t c = 0; c < w; ++c) {
            const unsigned v = GetPacked(in, c, bits);
            if (memoryAngle == 180)
                SetPacked(d.Row(h - 1 - r), w - 1 - c, bits, v);
            else if (memoryAngle == 90)
                SetPacked(d.Row(w - 1 - c), r, bits, v);
            else
                SetPacked(d.Row(c), h - 1 - r, bits, v);
        }
        if (!percent.RowDone(r + 1)) return false;
    }
    return true;
}

// Zero for the bytes behind the last pixel of every row, so equal pictures are equal bytes.
void ClearPadding(BitmapBuffer& d) {
    const size_t used = (size_t(d.Width()) * size_t(d.BitCount()) + 7) / 8;
    const size_t stride = d.Stride();
    if (used == stride) return;
    for (int32_t r = 0; r < d.Height(); ++r) std::memset(d.Row(r) + used, 0, stride - used);
}

}  // namespace

BitmapBuffer* RotateOrthogonal(const BitmapBuffer& source, int angle, ProgressCallback progress,
                               void* progressData) {
    if (!source.header || !source.bits) return nullptr;
    const int bits = source.BitCount();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 64)
        return nullptr;
    // The angle plus 360, then its remainder of a division by 360, must be 0, 90, 180 or 270:
    // -90 is 270, but an angle below -360 stays negative and is refused.
    if (angle > INT_MAX - 360) return nullptr;
    const int turn = (angle + 360) % 360;
    if (turn < 0 || turn % 90 != 0) return nullptr;

    const bool topDown = source.header->biHeight < 0;
    const int32_t w = source.Width(), h = source.Height();
    const bool quarter = turn == 90 || turn == 270;
    const int32_t outW = quarter ? h : w, outH = quarter ? w : h;
    // The source's colour count and table, also on a picture deeper than 8 bits that has one.
    const int colours = static_cast<int>(
        std::min(source.ColourCount(), bits <= 8 ? 1u << bits : unsigned(kMaxTrueColourTable)));
    const bool grey16 = bits == 16 && source.header->biCompression == kCompressionGrey16;
    BitmapBufferPtr out(BitmapBuffer::CreateBitmap(outW, topDown ? -outH : outH, bits, colours,
                                                   colours ? source.Palette() : nullptr, nullptr,
                                                   grey16, kBitmapOwnPixels));
    if (!out) return nullptr;

    RowPercent percent(progress, progressData, h);
    bool done;
    if (turn == 0) {
        std::memcpy(out->bits, source.bits, source.ImageSize());
        done = percent.RowsDone(0, h);
    } else {
        // The mapping in memory order: top-down rows swap the two quarter turns.
        const int memoryAngle = quarter && topDown ? 360 - turn : turn;
        switch (bits) {
        case 1:
        case 4:
            std::memset(out->bits, 0, out->ImageSize());
            done = MovePacked(source, *out, memoryAngle, percent);
            break;
        case 8:
            done = MoveBytes<1>(source, *out, memoryAngle, percent);
            break;
        case 16:
            done = MoveBytes<2>(source, *out, memoryAngle, percent);
            break;
        case 24:
            done = MoveBytes<3>(source, *out, memoryAngle, percent);
            break;
        default:
            done = MoveBytes<8>(source, *out, memoryAngle, percent);
            break;
        }
        if (bits > 4) ClearPadding(*out);
    }
    return done ? out.release() : nullptr;
}

}  // namespace vandaro
