// Plain pixel buffers for the kernel tests: rows padded to 4 bytes like bitmap rows, filled
// from a seed or a function.
#ifndef VANDARO_TESTS_EFFECTS_RAWIMAGE_H
#define VANDARO_TESTS_EFFECTS_RAWIMAGE_H

#include "filters/EffectRows.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace vandaro::test {

// Owns a zero-initialised pixel buffer and a RowsView over it, so code given the view and code
// using px or wpx reach the same bytes. Random or Fill sets the pixels, and SamePixels compares
// two images. The view points into data, which must therefore not be resized.
struct RawImage {
    // Three pixels of 3 bytes need 9 bytes, so stride becomes 12.
    RawImage(int w, int h, int bytesPerPixel)
        : bpp(bytesPerPixel),
          stride((w * bytesPerPixel + 3) & ~3),
          data(static_cast<size_t>(stride) * h) {
        view = RowsView{data.data(), stride, w, h};
    }
    // Rebuilds the view over the copy's own data; a memberwise copy would still point into o.
    RawImage(const RawImage& o) : bpp(o.bpp), stride(o.stride), data(o.data) {
        view = RowsView{data.data(), stride, o.view.width, o.view.height};
    }
    RawImage& operator=(const RawImage&) = delete;

    int width() const { return view.width; }
    int height() const { return view.height; }
    uint8_t* px(int x, int y) { return data.data() + static_cast<size_t>(stride) * y + x * bpp; }
    uint16_t* wpx(int x, int y) { return reinterpret_cast<uint16_t*>(px(x, y)); }

    void Random(uint32_t seed) {
        std::mt19937 rng(seed);
        for (int y = 0; y < height(); ++y)
            for (int k = 0; k < width() * bpp; ++k)
                data[static_cast<size_t>(stride) * y + k] = static_cast<uint8_t>(rng());
    }
    // pixel must hold at least bpp bytes.
    void Fill(const std::vector<uint8_t>& pixel) {
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) std::memcpy(px(x, y), pixel.data(), bpp);
    }
    // Compares the pixel bytes only (not the row padding).
    bool SamePixels(const RawImage& o) const {
        // Both images must share dimensions and bpp, since this one's alone set the bounds.
        for (int y = 0; y < height(); ++y)
            if (std::memcmp(data.data() + static_cast<size_t>(stride) * y,
                            o.data.data() + static_cast<size_t>(o.stride) * y, width() * bpp) != 0)
                return false;
        return true;
    }

    int bpp;
    // Declared before data, whose initialiser reads it.
    int stride;
    std::vector<uint8_t> data;
    RowsView view;
};

}  // namespace vandaro::test

#endif
