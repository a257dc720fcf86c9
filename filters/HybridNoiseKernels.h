// The multistage median noise removal on raw rows: window sets, the median of one pixel and
// the filtering of whole pictures (grey planes straight, colour through a ring of YCbCr rows).
#ifndef VANDARO_FILTERS_HYBRIDNOISEKERNELS_H
#define VANDARO_FILTERS_HYBRIDNOISEKERNELS_H

#include "filters/EffectRows.h"

#include <cstdint>

namespace vandaro {

// Windows tried from the largest to the smallest, with the largest move each may make.
struct NoiseWindowSet {
    int count = 0;
    int half[4] = {};       // window half-sizes; 0 means the window is skipped
    int threshold[4] = {};  // a replacement must move the sample by less than this
    int Largest() const;
};

// The luminance and chrominance sets for `strength`, `windowSize` and `chromaPercent`;
// `wide` selects 16-bit samples (strength counts 256 times, the top is 65535).
void MakeNoiseWindowSets(int strength, int windowSize, int chromaPercent, bool wide,
                         NoiseWindowSet& luma, NoiseWindowSet& chroma);

// Median of five and of three by the fixed compare-exchange networks.
template <typename T>
inline void CompareExchange(T& a, T& b)
{
    // Branch-free, so that loops over rows of pixels vectorise.
    const T lo = b < a ? b : a;
    const T hi = b < a ? a : b;
    a = lo;
    b = hi;
}

template <typename T>
inline T Median5(T a0, T a1, T a2, T a3, T a4)
{
    CompareExchange(a0, a1);
    CompareExchange(a3, a4);
    CompareExchange(a0, a3);
    CompareExchange(a1, a4);
    CompareExchange(a1, a2);
    CompareExchange(a2, a3);
    CompareExchange(a1, a2);
    return a2;
}

template <typename T>
inline T Median3(T a0, T a1, T a2)
{
    CompareExchange(a0, a1);
    CompareExchange(a1, a2);
    CompareExchange(a0, a1);
    return a1;
}

// The multistage median of pixel x of row 0 of `rows`, where rows[dy] is the row dy below
// (in memory order) for -n <= dy <= n; (x, y) is the pixel's place in a picture of w x h
// samples. Pixels closer than n to an edge answer themselves.
template <typename T>
inline T MultistageMedian(const T* const* rows, int x, int y, int n, int w, int h)
{
    const T c = rows[0][x];
    if (x < n || x >= w - n || y < n || y >= h - n)
        return c;
    const int m = (n + 1) / 2;
    const T* un = rows[-n];
    const T* um = rows[-m];
    const T* dm = rows[m];
    const T* dn = rows[n];
    const T* mid = rows[0];
    const T v = Median5(c, un[x], um[x], dm[x], dn[x]);
    const T hz = Median5(c, mid[x - n], mid[x - m], mid[x + m], mid[x + n]);
    const T d1 = Median5(c, un[x - n], um[x - m], dm[x + m], dn[x + n]);
    const T d2 = Median5(c, un[x + n], um[x + m], dm[x - m], dn[x - n]);
    return Median3(Median3(v, d1, c), Median3(hz, d2, c), c);
}

// What a set makes of one pixel: the first window's median that moves it by less than the
// window's threshold, else the pixel itself.
template <typename T>
inline T ChooseValue(const T* const* rows, int x, int y, int w, int h, const NoiseWindowSet& set)
{
    const T c = rows[0][x];
    for (int i = 0; i < set.count; ++i) {
        const int n = set.half[i];
        if (n == 0)
            continue;
        const T g = MultistageMedian(rows, x, y, n, w, h);
        if (g != c) {
            const int diff = g > c ? g - c : c - g;
            if (diff < set.threshold[i])
                return g;
        }
    }
    return c;
}

// ChooseValue for every pixel of row y (rows as for MultistageMedian, rows[dy] needed only
// where some window reaches) into out[0..w); `taken` is scratch of w bytes. Gives the bytes
// ChooseValue gives, window by window over the whole row.
template <typename T>
void ChooseRow(const T* const* rows, int y, int w, int h, const NoiseWindowSet& set, T* out, uint8_t* taken)
{
    const T* mid = rows[0];
    for (int x = 0; x < w; ++x) {
        out[x] = mid[x];
        taken[x] = 0;
    }
    for (int i = 0; i < set.count; ++i) {
        const int n = set.half[i];
        if (n == 0 || y < n || y >= h - n || w - n <= n)
            continue;
        const int m = (n + 1) / 2;
        const int thr = set.threshold[i];
        const T* un = rows[-n];
        const T* um = rows[-m];
        const T* dm = rows[m];
        const T* dn = rows[n];
        // out and taken never overlap the rows read.
#if defined(__clang__)
#pragma clang loop vectorize(assume_safety)
#elif defined(__GNUC__)
#pragma GCC ivdep
#endif
        for (int x = n; x < w - n; ++x) {
            const T c = mid[x];
            const T v = Median5(c, un[x], um[x], dm[x], dn[x]);
            const T hz = Median5(c, mid[x - n], mid[x - m], mid[x + m], mid[x + n]);
            const T d1 = Median5(c, un[x - n], um[x - m], dm[x + m], dn[x + n]);
            const T d2 = Median5(c, un[x + n], um[x + m], dm[x - m], dn[x - n]);
            const T g = Median3(Median3(v, d1, c), Median3(hz, d2, c), c);
            const int diff = g > c ? g - c : c - g;
            const bool accept = !taken[x] && diff != 0 && diff < thr;
            out[x] = accept ? g : out[x];
            taken[x] = static_cast<uint8_t>(taken[x] | accept);
        }
    }
}

// The sample layouts the filter takes.
enum class NoiseLayout { Grey8, Grey16, Bgr24, Rgbx64 };

// Filters src into dst (same size and layout). `progress` gets (step, height + d) after each
// of the height + d steps, d the largest window half-size in use (the steps that only fill
// the ring count too, and the report never passes its total). Answers false when a buffer
// cannot be had or on cancel.
bool HybridNoiseRemovalRows(const RowsView& src, const RowsView& dst, NoiseLayout layout,
                            int strength, int windowSize, int chromaPercent,
                            const RowProgress& progress);

}  // namespace vandaro

#endif
