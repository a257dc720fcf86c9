// Gamma correction of bitmap buffers and their logical palettes.
#include "image/Gamma.h"

#include <algorithm>
#include <cmath>

#include "image/BitmapBuffer.h"

namespace vandaro {

void GammaTable::Build(double gamma) {
    // 0 counts as 1; so do negative and non-finite values, whose powers would leave 0..max.
    if (!(gamma > 0.0) || !std::isfinite(gamma)) gamma = 1.0;
    if (gamma == gamma_) return;
    gamma_ = gamma;
    // The small bias keeps exact powers (a gamma of 1) from truncating one step low.
    for (int i = 0; i < 256; ++i)
        table256_[i] =
            static_cast<uint8_t>(std::min(255.0, std::pow(i / 255.0, 1.0 / gamma) * 255.0 + 1e-9));
    for (int i = 0; i < 32; ++i)
        table32_[i] =
            static_cast<uint8_t>(std::min(31.0, std::pow(i / 31.0, 1.0 / gamma) * 31.0 + 1e-9));
}

void BitmapBuffer::ApplyGamma(double gamma) {
    if (!header) return;
    GammaTable t;
    t.Build(gamma);
    const int bitCount = header->biBitCount;
    if (bitCount <= 8) {
        RGBQUAD* table = Palette();
        for (unsigned i = 0, n = ColourCount(); i < n; ++i) {
            table[i].rgbBlue = t.Byte(table[i].rgbBlue);
            table[i].rgbGreen = t.Byte(table[i].rgbGreen);
            table[i].rgbRed = t.Byte(table[i].rgbRed);
        }
        return;
    }
    if (!bits) return;
    const int32_t width = Width(), height = Height();
    // 16-bit grey has the same bit count as 5-5-5 but no components to correct.
    if (bitCount == 16 && header->biCompression != kCompressionGrey16) {
        for (int32_t y = 0; y < height; ++y) {
            auto* p = reinterpret_cast<uint16_t*>(Row(y));
            for (int32_t x = 0; x < width; ++x) {
                const unsigned v = p[x];
                p[x] = static_cast<uint16_t>((t.Five(v >> 10) << 10) | (t.Five(v >> 5) << 5) |
                                             t.Five(v));
            }
        }
    } else if (bitCount == 24) {
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* p = Row(y);
            for (int32_t x = 0; x < width * 3; ++x) p[x] = t.Byte(p[x]);
        }
    }
}

HPALETTE BitmapBuffer::MakePalette(double gamma) const {
    if (!header || header->biBitCount > 8) return nullptr;
    const unsigned count = ColourCount();
    const RGBQUAD* table = Palette();
    if (count == 0 || !table) return nullptr;
    GammaTable t;
    t.Build(gamma);
    PALETTEENTRY entries[256];
    for (unsigned i = 0; i < count; ++i)
        entries[i] = PALETTEENTRY{t.Byte(table[i].rgbRed), t.Byte(table[i].rgbGreen),
                                  t.Byte(table[i].rgbBlue), 0};
    return CreatePalette(0x300, count, entries);
}

}  // namespace vandaro
