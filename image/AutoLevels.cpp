// AutoLevels: per-channel histograms, the input range that leaves a given share of the pixels
// outside at each end, and a 256-entry table per channel that stretches that range to 0..255.
//
// Two passes over the pixels and no intermediate image: one counts, one maps through the
// tables. The pixel count is the absolute width times the absolute height in 64 bits, so a
// top-down picture (negative height) is stretched like a bottom-up one rather than getting
// negative shares, and a large picture does not wrap around.
//
// 8-bit pictures are counted by the green level of each pixel's colour-table entry, the same
// level that the mapping then stretches: for a grey ramp that is the index itself, and for any
// other table the range found and the range stretched are the same levels.
#include "image/AutoLevels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/RowPercent.h"

namespace vandaro {

namespace {

struct Levels {
    int32_t low = 0;
    int32_t high = 255;
};

Levels FindLevels(const uint64_t* histogram, uint64_t dark, uint64_t bright) {
    Levels l;
    uint64_t sum = 0;
    while (sum <= dark && l.low < 256) sum += histogram[l.low++];
    sum = 0;
    while (sum <= bright && l.high >= 0) sum += histogram[l.high--];
    return l;
}

// The count of a share of the pixels: N x p / 100 + 0.5 truncated toward zero, in floating
// point, then taken into 0..N. A negative share (or not a number) counts no pixel, and one of
// more than 100 % all of them (the range then collapses); no double out of the 64-bit range
// is ever converted.
uint64_t ShareCount(double pixels, double share) {
    const double count = std::trunc(pixels * share / 100.0 + 0.5);
    if (!(count > 0)) return 0;
    return count < pixels ? static_cast<uint64_t>(count) : static_cast<uint64_t>(pixels);
}

void MakeTable(const Levels& l, uint8_t* table) {
    const double span = l.high - l.low;
    for (int v = 0; v < 256; ++v) {
        const double mapped = 255.0 * (v - l.low) / span + 0.5;
        const int32_t t = static_cast<int32_t>(std::clamp(mapped, -1.0, 256.0));  // toward zero
        table[v] = static_cast<uint8_t>(std::clamp(t, 0, 255));
    }
}

}  // namespace

BitmapBuffer* AutoLevels(const BitmapBuffer& source, double darkShare, double brightShare,
                         ProgressCallback progress, void* progressData) {
    if (!source.header || !source.bits) return nullptr;
    const int bits = source.BitCount();
    if (!(bits == 8 || bits == 24) || source.header->biCompression != BI_RGB) return nullptr;

    const int32_t w = source.Width(), h = source.Height();
    const int channels = bits == 24 ? 3 : 1;
    // 8 bits: the level of each index, 0 beyond the colour table.
    uint8_t levelOf[256] = {};
    if (bits == 8) {
        const unsigned n = std::min(source.ColourCount(), 256u);
        const RGBQUAD* table = source.Palette();
        for (unsigned i = 0; i < n; ++i) levelOf[i] = table[i].rgbGreen;
    }

    // Two sets of counts, for even and odd pixels, so that neighbouring pixels of one level do
    // not wait on each other's increment; each set counts at most half of the pixels (at most
    // 2^31 for the largest picture), and the sets are added after the pass.
    uint32_t counts[2][3][256] = {};
    RowPercent percent(progress, progressData, h);
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* p = source.Row(r);
        int32_t c = 0;
        if (bits == 24) {
            for (; c + 1 < w; c += 2, p += 6) {
                ++counts[0][0][p[0]];
                ++counts[0][1][p[1]];
                ++counts[0][2][p[2]];
                ++counts[1][0][p[3]];
                ++counts[1][1][p[4]];
                ++counts[1][2][p[5]];
            }
            if (c < w) {
                ++counts[0][0][p[0]];
                ++counts[0][1][p[1]];
                ++counts[0][2][p[2]];
            }
        } else {
            for (; c + 1 < w; c += 2) {
                ++counts[0][0][levelOf[p[c]]];
                ++counts[1][0][levelOf[p[c + 1]]];
            }
            if (c < w) ++counts[0][0][levelOf[p[c]]];
        }
        if (!percent.RowDone(r + 1)) return nullptr;
    }
    uint64_t histogram[3][256];
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 256; ++v) histogram[k][v] = uint64_t(counts[0][k][v]) + counts[1][k][v];
    if (progress && !progress(progressData, 0, 1)) return nullptr;

    const double pixels = double(w) * double(h);
    const uint64_t dark = ShareCount(pixels, darkShare);
    const uint64_t bright = ShareCount(pixels, brightShare);
    uint8_t tables[3][256];
    for (int k = 0; k < channels; ++k) {
        const Levels l = FindLevels(histogram[k], dark, bright);
        if (l.low >= l.high) return nullptr;
        MakeTable(l, tables[k]);
    }

    // Grey ramp for 8 bits (palette null), nothing for 24.
    BitmapBufferPtr out(BitmapBuffer::CreateBitmap(w, source.header->biHeight, bits,
                                                   bits == 8 ? 256 : 0, nullptr, nullptr, false,
                                                   kBitmapOwnPixels));
    if (!out) return nullptr;
    const size_t used = size_t(w) * (bits / 8), stride = out->Stride();
    uint8_t indexMap[256];
    if (bits == 8)
        for (int i = 0; i < 256; ++i) indexMap[i] = tables[0][levelOf[i]];
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* in = source.Row(r);
        uint8_t* o = out->Row(r);
        if (bits == 24) {
            for (int32_t c = 0; c < w; ++c, in += 3, o += 3) {
                o[0] = tables[0][in[0]];
                o[1] = tables[1][in[1]];
                o[2] = tables[2][in[2]];
            }
        } else {
            for (int32_t c = 0; c < w; ++c) o[c] = indexMap[in[c]];
        }
        std::memset(out->Row(r) + used, 0, stride - used);
    }
    return out.release();
}

}  // namespace vandaro
