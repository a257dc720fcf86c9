// Widening rows to 24 bits, and packing index rows.
#include "image/RowPixels.h"

#include <array>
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

// Four 24-bit pixels (blue | green << 8 | red << 16) as twelve bytes in three words.
inline void Put4(uint8_t* out, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t w0 = a | b << 24, w1 = b >> 8 | c << 16, w2 = c >> 16 | d << 8;
    std::memcpy(out, &w0, 4);
    std::memcpy(out + 4, &w1, 4);
    std::memcpy(out + 8, &w2, 4);
}

// A 5-5-5 word widened without bit replication.
constexpr uint32_t Widen555(uint32_t w) {
    return (w & 0x1F) << 3 | (w << 6 & 0xF800) | (w << 9 & 0xF80000);
}

// Every 5-5-5 word widened (bit 15 is not used): 128 KiB that stay in the second-level cache
// while a picture is converted, cheaper than the shifts and masks per pixel.
constexpr auto k555Table = [] {
    std::array<uint32_t, 32768> t{};
    for (uint32_t w = 0; w < 32768; ++w) t[w] = Widen555(w);
    return t;
}();
constexpr const uint32_t* k555 = k555Table.data();

// A little-endian 5-5-5 word at p, widened.
inline uint32_t From555(const uint8_t* p) { return Widen555(uint32_t(p[0]) | uint32_t(p[1]) << 8); }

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
    case kFormat8Colour: {
        int32_t x = 0;
        for (; x + 4 <= width; x += 4, out += 12)
            Put4(out, packed_[in[x]], packed_[in[x + 1]], packed_[in[x + 2]], packed_[in[x + 3]]);
        for (; x < width; ++x, out += 3) PutLast3(out, packed_[in[x]]);
        break;
    }
    case kFormat555: {
        int32_t x = 0;
        for (; x + 4 <= width; x += 4, out += 12) {
            uint64_t q;
            std::memcpy(&q, in + 2 * x, 8);
            Put4(out, k555[q & 0x7FFF], k555[(q >> 16) & 0x7FFF], k555[(q >> 32) & 0x7FFF],
                 k555[(q >> 48) & 0x7FFF]);
        }
        for (; x < width; ++x, out += 3) PutLast3(out, From555(in + 2 * x));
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
        for (int32_t x = 0; x < width; ++x)
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[2 * x + 1];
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
