// Widening rows to 24 bits, and packing index rows.
#include "image/RowPixels.h"

#include <cstring>

#include "image/FormatCode.h"

namespace vandaro {

RowWidener::RowWidener(int code, const RGBQUAD* table, unsigned count) : code_(code) {
    std::memset(table_, 0, sizeof table_);
    if (table) std::memcpy(table_, table, (count > 256 ? 256 : count) * sizeof(RGBQUAD));
    for (int i = 0; i < 256; ++i)
        packed_[i] = table_[i].rgbBlue | uint32_t(table_[i].rgbGreen) << 8 |
                     uint32_t(table_[i].rgbRed) << 16;
    if (FormatBitCount(code) == 0) code_ = 0;
}

namespace {

// Stores three bytes of v; the caller guarantees the fourth byte may be written too, except at
// the last pixel, which goes byte by byte.
inline void Put3(uint8_t* out, uint32_t v) { std::memcpy(out, &v, 4); }

inline void PutLast3(uint8_t* out, uint32_t v) {
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v >> 16);
}

}  // namespace

void RowWidener::Widen(const uint8_t* in, uint8_t* out, int32_t width) const {
    if (width <= 0) return;
    const int32_t last = width - 1;
    switch (code_) {
    case kFormat1Grey:
    case kFormat1Colour:
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = packed_[(in[x >> 3] >> (7 - (x & 7))) & 1];
            x < last ? Put3(out + 3 * x, v) : PutLast3(out + 3 * x, v);
        }
        break;
    case kFormat4Grey:
    case kFormat4Colour:
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = packed_[(in[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
            x < last ? Put3(out + 3 * x, v) : PutLast3(out + 3 * x, v);
        }
        break;
    case kFormat8Grey:
    case kFormat8Colour:
        for (int32_t x = 0; x < last; ++x) Put3(out + 3 * x, packed_[in[x]]);
        PutLast3(out + 3 * last, packed_[in[last]]);
        break;
    case kFormat555: {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = uint32_t(in[2 * x]) | uint32_t(in[2 * x + 1]) << 8;
            const uint32_t v = (p & 0x1F) << 3 | ((p >> 2) & 0xF8) << 8 | ((p >> 7) & 0xF8) << 16;
            x < last ? Put3(out + 3 * x, v) : PutLast3(out + 3 * x, v);
        }
        break;
    }
    case kFormat24:
        std::memcpy(out, in, 3 * static_cast<size_t>(width));
        break;
    case kFormat32:
        for (int32_t x = 0; x < width; ++x) {
            out[3 * x] = in[4 * x];
            out[3 * x + 1] = in[4 * x + 1];
            out[3 * x + 2] = in[4 * x + 2];
        }
        break;
    case kFormatGrey16:
        for (int32_t x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[2 * x + 1];
        break;
    case kFormat64:
        // words red, green, blue, spare; the high byte of a little-endian word is its second
        for (int32_t x = 0; x < width; ++x) {
            out[3 * x] = in[8 * x + 5];
            out[3 * x + 1] = in[8 * x + 3];
            out[3 * x + 2] = in[8 * x + 1];
        }
        break;
    default:
        break;
    }
}

void PackBits1(const uint8_t* indices, uint8_t* out, int32_t width) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint8_t* p = indices + x;
        *out++ = uint8_t(p[0] << 7 | p[1] << 6 | p[2] << 5 | p[3] << 4 | p[4] << 3 | p[5] << 2 |
                         p[6] << 1 | p[7]);
    }
    if (x < width) {
        uint8_t v = 0;
        for (int k = 0; x < width; ++x, ++k) v |= uint8_t((indices[x] & 1) << (7 - k));
        *out = v;
    }
}

void PackBits4(const uint8_t* indices, uint8_t* out, int32_t width) {
    int32_t x = 0;
    for (; x + 2 <= width; x += 2) *out++ = uint8_t(indices[x] << 4 | (indices[x + 1] & 15));
    if (x < width) *out = uint8_t(indices[x] << 4);
}

void UnpackBits(const uint8_t* in, int bits, uint8_t* indices, int32_t width) {
    if (bits == 1) {
        for (int32_t x = 0; x < width; ++x) indices[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
    } else if (bits == 4) {
        for (int32_t x = 0; x < width; ++x) indices[x] = (in[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    } else {
        std::memcpy(indices, in, static_cast<size_t>(width));
    }
}

}  // namespace vandaro
