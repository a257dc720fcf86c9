// Bitmaps for the filter tests: made from a function of (x, y, component), compared bytewise.
#ifndef VANDARO_TESTS_FILTERS_SUPPORT_H
#define VANDARO_TESTS_FILTERS_SUPPORT_H

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/BitmapBuffer.h"

namespace vandaro::test {

// A bitmap of bits 8 (grey ramp), 16 (grey16 when grey16, else 5-5-5), 24 or 64 whose
// component c of pixel (x, memory row y) is value(x, y, c) (masked to the component's size).
inline BitmapBufferPtr MakeBitmap(int32_t w, int32_t h, int bits,
                                  const std::function<uint32_t(int, int, int)>& value,
                                  bool grey16 = false) {
    BitmapBufferPtr b(
        BitmapBuffer::CreateBitmap(w, h, bits, 0, nullptr, nullptr, grey16, kBitmapOwnPixels));
    if (!b) return b;
    std::memset(b->bits, 0, b->ImageSize());
    const int32_t rows = h < 0 ? -h : h;
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* row = b->Row(y);
        for (int32_t x = 0; x < w; ++x) {
            if (bits == 8) {
                row[x] = static_cast<uint8_t>(value(x, y, 0));
            } else if (bits == 16) {
                reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(value(x, y, 0));
            } else if (bits == 24 || bits == 32) {
                const int n = bits / 8;
                for (int c = 0; c < n; ++c) row[x * n + c] = static_cast<uint8_t>(value(x, y, c));
            } else if (bits == 64) {
                for (int c = 0; c < 4; ++c)
                    reinterpret_cast<uint16_t*>(row)[x * 4 + c] =
                        static_cast<uint16_t>(value(x, y, c));
            }
        }
    }
    return b;
}

// A reproducible pseudo-random texture with smooth and sharp parts.
inline uint32_t Texture(int x, int y, int c) {
    uint32_t v = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                 static_cast<uint32_t>(c) * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    if ((x / 7 + y / 5) % 3 == 0) return static_cast<uint32_t>((x * 5 + y * 3 + c * 40) * 257);
    return v;
}

// The pixel memory of a bitmap, its width x height significant bytes per row only.
inline std::vector<uint8_t> Pixels(const BitmapBuffer& b) {
    std::vector<uint8_t> out;
    const size_t rowBytes = (static_cast<size_t>(b.Width()) * b.BitCount() + 7) / 8;
    for (int32_t y = 0; y < b.Height(); ++y) {
        const uint8_t* r = b.Row(y);
        out.insert(out.end(), r, r + rowBytes);
    }
    return out;
}

}  // namespace vandaro::test

#endif
