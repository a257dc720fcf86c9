// One-pass colour reduction to a uniform colour cube.
//
// The method is the one-pass quantizer of the Independent JPEG Group's library, changed in the
// level choice (a fixed 5 x 8 x 6 cube for 240 colours), the component order (blue, green, red,
// blue varying slowest in the map) and the dithering: 8 x 8 ordered-dither matrices of the
// library's own (three, one per component), a 5-5-5 ordered mode for high-colour output, and
// error diffusion that uses the same error limit as the two-pass quantizer. Ordered dithering
// works through one 256-entry table per dither cell and component, built once, so a pixel costs
// three table reads.
#include "image/UniformQuantizer.h"

#include <algorithm>
#include <cstring>

#include "image/ErrorLimit.h"
#include "image/FormatCode.h"

namespace vandaro {

namespace {

// The three dither matrices, as stored; rows are picked by the row index, columns by x.
constexpr uint8_t kMatrix[3][8][8] = {
    {{0, 32, 8, 40, 2, 34, 10, 42},
     {48, 16, 56, 24, 50, 18, 58, 26},
     {12, 44, 4, 36, 14, 46, 6, 38},
     {60, 28, 52, 20, 62, 30, 54, 22},
     {3, 35, 11, 43, 1, 33, 9, 41},
     {51, 19, 59, 27, 49, 17, 57, 25},
     {15, 47, 7, 39, 13, 45, 5, 37},
     {63, 31, 55, 23, 61, 29, 53, 21}},
    {{51, 19, 59, 27, 49, 17, 57, 25},
     {15, 47, 7, 39, 13, 45, 5, 37},
     {63, 31, 55, 23, 61, 29, 53, 21},
     {0, 32, 8, 40, 2, 34, 10, 42},
     {48, 16, 56, 24, 50, 18, 58, 26},
     {12, 44, 4, 36, 14, 46, 6, 38},
     {60, 28, 52, 20, 62, 30, 54, 22},
     {3, 35, 11, 43, 1, 33, 9, 41}},
    {{44, 28, 35, 19, 47, 31, 32, 16},
     {4, 52, 11, 59, 7, 55, 8, 56},
     {36, 20, 43, 27, 39, 23, 50, 24},
     {14, 62, 1, 49, 13, 61, 2, 50},
     {46, 30, 33, 17, 45, 29, 34, 18},
     {6, 54, 9, 57, 5, 53, 10, 58},
     {38, 22, 41, 26, 37, 21, 42, 26},
     {12, 60, 3, 51, 15, 63, 0, 48}},
};

int SourceCode(int bits) {
    switch (bits) {
    case 1:
        return kFormat1Colour;
    case 4:
        return kFormat4Colour;
    case 8:
        return kFormat8Colour;
    case 16:
        return kFormat555;
    case 24:
        return kFormat24;
    case 32:
        return kFormat32;
    default:
        return kFormatNone;
    }
}

inline int LevelValue(int j, int n) { return (255 * j + (n - 1) / 2) / (n - 1); }

}  // namespace

UniformQuantizer::UniformQuantizer(int maxColours, int ditherType, int32_t width, int sourceBits,
                                   const RGBQUAD* sourceTable, unsigned sourceColours)
    : type_(ditherType),
      width_(width),
      maxColours_(maxColours),
      widener_(SourceCode(sourceBits), sourceTable, sourceColours) {
    if (width < 1 || ditherType < kDitherNone || ditherType > kDither24 || !widener_.ok() ||
        maxColours < 1)
        return;
    if (sourceBits != 24) scratch_.resize(3 * static_cast<size_t>(width));

    // Levels, blue, green, red.
    if (maxColours == 240) {
        levels_[0] = 5, levels_[1] = 8, levels_[2] = 6;
    } else {
        int n = 1;
        while (int64_t(n + 1) * (n + 1) * (n + 1) <= maxColours) ++n;
        levels_[0] = levels_[1] = levels_[2] = n;
        for (int c : {1, 2, 0}) {
            int64_t product = int64_t(levels_[0]) * levels_[1] * levels_[2];
            if (product / levels_[c] * (levels_[c] + 1) > maxColours) break;
            ++levels_[c];
        }
    }
    const bool hasMap = maxColours <= 256 && levels_[0] >= 2 && levels_[1] >= 2 && levels_[2] >= 2;
    if (ditherType <= kDitherFloydSteinberg && !hasMap &&
        !(ditherType == kDitherNone && maxColours > 256))
        return;

    if (hasMap) {
        const int nB = levels_[0], nG = levels_[1], nR = levels_[2];
        mapColours_ = nB * nG * nR;
        for (int b = 0; b < nB; ++b)
            for (int g = 0; g < nG; ++g)
                for (int r = 0; r < nR; ++r)
                    map_[b * nG * nR + g * nR + r] =
                        RGBQUAD{uint8_t(LevelValue(b, nB)), uint8_t(LevelValue(g, nG)),
                                uint8_t(LevelValue(r, nR)), 0};
        const int mult[3] = {nG * nR, nR, 1};
        for (int c = 0; c < 3; ++c) {
            const int n = levels_[c];
            int j = 0;
            for (int v = 0; v < 256; ++v) {
                while (v > ((2 * j + 1) * 255 + n - 1) / (2 * (n - 1))) ++j;
                index_[c][v + 255] = int16_t(j * mult[c]);
                value_[c][v] = uint8_t(LevelValue(j, n));
            }
            for (int v = 0; v < 255; ++v) {
                index_[c][v] = index_[c][255];
                index_[c][v + 511] = index_[c][510];
            }
        }
    }

    if (ditherType == kDitherOrdered) {
        cells_.resize(64 * 3 * 256);
        // blue M0, green M1, red M2, at [y mod 8][x mod 8]
        for (int cell = 0; cell < 64; ++cell)
            for (int c = 0; c < 3; ++c) {
                const int m = kMatrix[c][cell >> 3][cell & 7];
                const int d = (16575 - 510 * m) / (130 * (levels_[c] - 1));
                uint8_t* t = &cells_[(cell * 3 + c) * 256];
                for (int v = 0; v < 256; ++v) t[v] = uint8_t(index_[c][v + 255 + d]);
            }
    } else if (ditherType == kDither555 || ditherType == kDither24) {
        cells_.resize(64 * 3 * 256);
        // red M0, green M1, blue M2; the row offset by one is applied when mapping
        const int matrixOf[3] = {2, 1, 0};
        for (int cell = 0; cell < 64; ++cell)
            for (int c = 0; c < 3; ++c) {
                const int m = kMatrix[matrixOf[c]][cell >> 3][cell & 7];
                uint8_t* t = &cells_[(cell * 3 + c) * 256];
                for (int v = 0; v < 256; ++v) {
                    const int u = (v & 7) * 63 > (m - 1) * 7 ? 1 : 0;
                    const int dv = std::min(255, ((v >> 3) + u) << 3);
                    t[v] = uint8_t(ditherType == kDither555 ? dv >> 3 : dv);
                }
            }
    } else if (ditherType == kDitherFloydSteinberg) {
        errors_.assign((static_cast<size_t>(width) + 2) * 3, 0);
    }
    ok_ = true;
}

void UniformQuantizer::MapRow(const uint8_t* in, uint8_t* out, int32_t rowIndex) {
    if (!ok_) return;
    if (!scratch_.empty()) {
        widener_.Widen(in, scratch_.data(), width_);
        in = scratch_.data();
    }
    switch (type_) {
    case kDitherNone:
        if (mapColours_ == 0) {
            for (int32_t x = 0; x < width_; ++x) {
                const uint8_t* p = in + 3 * x;
                const unsigned w = (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3;
                out[2 * x] = uint8_t(w);
                out[2 * x + 1] = uint8_t(w >> 8);
            }
        } else {
            for (int32_t x = 0; x < width_; ++x) {
                const uint8_t* p = in + 3 * x;
                out[x] =
                    uint8_t(index_[0][p[0] + 255] + index_[1][p[1] + 255] + index_[2][p[2] + 255]);
            }
        }
        break;
    case kDitherOrdered:
        MapOrdered(in, out, rowIndex);
        break;
    case kDitherFloydSteinberg:
        MapFloydSteinberg(in, out);
        break;
    default:
        MapFive(in, out, rowIndex);
        break;
    }
}

void UniformQuantizer::MapOrdered(const uint8_t* in, uint8_t* out, int32_t y) const {
    const uint8_t* row = &cells_[(y & 7) * 8 * 3 * 256];
    for (int32_t x = 0; x < width_; ++x) {
        const uint8_t* t = row + (x & 7) * 3 * 256;
        const uint8_t* p = in + 3 * x;
        out[x] = uint8_t(t[p[0]] + t[256 + p[1]] + t[512 + p[2]]);
    }
}

void UniformQuantizer::MapFive(const uint8_t* in, uint8_t* out, int32_t y) const {
    const uint8_t* row = &cells_[((y + 1) & 7) * 8 * 3 * 256];
    if (type_ == kDither555) {
        for (int32_t x = 0; x < width_; ++x) {
            const uint8_t* t = row + (x & 7) * 3 * 256;
            const uint8_t* p = in + 3 * x;
            const unsigned w =
                unsigned(t[512 + p[2]]) << 10 | unsigned(t[256 + p[1]]) << 5 | t[p[0]];
            out[2 * x] = uint8_t(w);
            out[2 * x + 1] = uint8_t(w >> 8);
        }
    } else {
        for (int32_t x = 0; x < width_; ++x) {
            const uint8_t* t = row + (x & 7) * 3 * 256;
            const uint8_t* p = in + 3 * x;
            out[3 * x] = t[p[0]];
            out[3 * x + 1] = t[256 + p[1]];
            out[3 * x + 2] = t[512 + p[2]];
        }
    }
}

// Serpentine Floyd-Steinberg over the three components at once. errors_ holds one entry per
// column plus one at each end: ahead of the current column the errors the previous row left
// for this one, behind it those this row leaves for the next.
void UniformQuantizer::MapFloydSteinberg(const uint8_t* in, uint8_t* out) {
    const bool forward = (fsRow_++ & 1) == 0;
    const int dir = forward ? 1 : -1;
    const int dir3 = 3 * dir;
    int32_t x = forward ? 0 : width_ - 1;
    int* e = errors_.data() + (forward ? 0 : (static_cast<size_t>(width_) + 1) * 3);
    int cur[3] = {0, 0, 0}, below[3] = {0, 0, 0}, prev[3] = {0, 0, 0};
    for (int32_t n = 0; n < width_; ++n, x += dir, e += dir3) {
        const uint8_t* p = in + 3 * x;
        int pix = 0;
        for (int c = 0; c < 3; ++c) {
            int v = LimitError((cur[c] + e[dir3 + c] + 8) >> 4) + p[c];
            v = v < 0 ? 0 : v > 255 ? 255 : v;
            pix += index_[c][v + 255];
            int err = v - value_[c][v];
            const int next = err, delta = err * 2;
            err += delta;  // 3 x error
            e[c] = prev[c] + err;
            err += delta;  // 5 x error
            prev[c] = below[c] + err;
            below[c] = next;
            err += delta;  // 7 x error
            cur[c] = err;
        }
        out[x] = uint8_t(pix);
    }
    for (int c = 0; c < 3; ++c) e[c] = prev[c];
}

int UniformQuantizer::WriteColourMap(RGBQUAD* table) const {
    if (table && mapColours_) std::memcpy(table, map_, mapColours_ * sizeof(RGBQUAD));
    return mapColours_;
}

}  // namespace vandaro
