// Oil-paint kernel.
//
// Intensity (5 green + 2 red + blue) / 8 is binned; the window's histogram of bins, with the
// colour sums of each bin, slides along the row: moving one pixel adds the window's new column
// and removes its old one, so a pixel costs O(r) rather than O(r^2). The most frequent bin is
// kept up to date while columns are added and found again by a scan only when a column
// removal takes from the bin that led.
//
// The colour boost raises the largest mean component (ties go to blue, then red, then green).
// The raised value is clamped to 0..255 rather than wrapped into a byte, which would turn a
// boosted bright component dark.
#include "filters/effects/OilPaintKernels.h"

#include <cstring>

namespace vandaro {

int OilPaintBins(int levels, int* shift) {
    levels = std::clamp(levels, 2, 255);
    int bins = 2;
    int sh = 7;
    while (bins < levels && bins < 128) {
        bins *= 2;
        --sh;
    }
    if (bins < levels) {
        bins = 255;
        sh = 0;
    }
    if (shift) *shift = sh;
    return bins;
}

void OilPaintBoost(uint8_t bgr[3], int c) {
    if (c == 0) return;
    // Any |c| above 51 already moves a byte from one end to the other.
    c = std::clamp(c, -1000, 1000);
    // Candidates in tie order: blue, red, green, with their large and small steps.
    struct Step {
        int index, large, small;
    };
    const Step steps[3] = {{0, 10 * c, 5 * c}, {2, 6 * c, 3 * c}, {1, 3 * c, c}};
    const Step* best = &steps[0];
    for (const Step& s : steps)
        if (bgr[s.index] > bgr[best->index]) best = &s;
    const int v = bgr[best->index];
    int add = 0;
    if (c > 0)
        add = v < 140 ? best->large : v < 180 ? best->small : 0;
    else
        add = v > 100 ? best->large : v > 60 ? best->small : 0;
    bgr[best->index] = ClampByte(v + add);
}

namespace {

struct Histogram {
    int count[256];
    int sum[256][3];
    int best = 0;
    bool dirty = false;

    void Clear() {
        std::memset(count, 0, sizeof count);
        std::memset(sum, 0, sizeof sum);
        best = 0;
        dirty = false;
    }
    void Add(int bin, const uint8_t* p) {
        ++count[bin];
        sum[bin][0] += p[0];
        sum[bin][1] += p[1];
        sum[bin][2] += p[2];
        if (count[bin] > count[best] || (count[bin] == count[best] && bin < best)) best = bin;
    }
    void Remove(int bin, const uint8_t* p) {
        --count[bin];
        sum[bin][0] -= p[0];
        sum[bin][1] -= p[1];
        sum[bin][2] -= p[2];
        if (bin == best) dirty = true;
    }
    int Leader(int bins) {
        if (dirty) {
            best = 0;
            for (int b = 1; b < bins; ++b)
                if (count[b] > count[best]) best = b;
            dirty = false;
        }
        return best;
    }
};

}  // namespace

bool OilPaintRows(const RowsView& src, const RowsView& dst, int radius, int levels, int boost,
                  const RowProgress& progress) {
    if (radius < 0) return false;
    int shift = 0;
    const int bins = OilPaintBins(levels, &shift);
    const int w = src.width;
    const int h = src.height;
    const int r = radius;
    Histogram hist;
    auto bin = [&](const uint8_t* p) { return ((5 * p[1] + 2 * p[2] + p[0]) >> 3) >> shift; };
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(0, y - r);
        const int y1 = std::min(h - 1, y + r);
        auto column = [&](int x, bool add) {
            for (int yy = y0; yy <= y1; ++yy) {
                const uint8_t* p = src.Row(yy) + 3 * x;
                if (add)
                    hist.Add(bin(p), p);
                else
                    hist.Remove(bin(p), p);
            }
        };
        hist.Clear();
        for (int x = 0; x <= std::min(w - 1, r); ++x) column(x, true);
        uint8_t* out = dst.Row(y);
        for (int x = 0; x < w; ++x) {
            if (x > 0) {
                if (x + r < w) column(x + r, true);
                if (x - r - 1 >= 0) column(x - r - 1, false);
            }
            const int b = hist.Leader(bins);
            const int n = hist.count[b];
            uint8_t* o = out + 3 * x;
            o[0] = static_cast<uint8_t>(hist.sum[b][0] / n);
            o[1] = static_cast<uint8_t>(hist.sum[b][1] / n);
            o[2] = static_cast<uint8_t>(hist.sum[b][2] / n);
            OilPaintBoost(o, boost);
        }
        if (!Tick(progress, y, h)) return false;
    }
    return true;
}

}  // namespace vandaro
