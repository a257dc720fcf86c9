// The blended five-tap resampler (method 7): five taps per axis whose weights blend the cubic kernel (a = -0.5) towards
// Lanczos-3 by passParameter / 1.5, both read from tables in steps of 1/256 and normalised to
// a sum of 1; centres as in enlargement, (i + 0.5) x n / m - 0.5, edges clamped. Five float
// weights are kept per output column; a row's five weights are computed as it is made.
//
// When the output is nowhere smaller than the source, a refinement pass sharpens the colour
// components of every pixel against the mean of its 3 x 3 neighbourhood with a strength of
// refineParameter percent, scaled by the logarithm of its brightness (dark pixels, where
// noise shows most, are sharpened least). A half of a split run recomputes the unrefined row
// above and below its range, so both halves read only rows they made themselves.
#include "filters/resample/BlendedTaps.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "filters/resample/ResampleKernels.h"
#include "platform/Time.h"

namespace vandaro {

namespace {

float CubicValue(double a) {
    constexpr double k = -0.5;
    if (a < 1.0) return static_cast<float>(((k + 2.0) * a - (k + 3.0)) * a * a + 1.0);
    if (a < 2.0) return static_cast<float>(((k * a - 5.0 * k) * a + 8.0 * k) * a - 4.0 * k);
    return 0.0f;
}

float TableAt(const float* table, int entries, double d) {
    const auto i = static_cast<int>(d * 256.0 + 0.5);
    return i < entries ? table[i] : 0.0f;
}

// The five weights and first tap of output index i along an axis of n source, m output pixels.
void FiveTaps(int32_t i, int32_t n, int32_t m, float blend, const BlendedTapTables& t,
              float* weights, int32_t* firstTap) {
    const double c = (i + 0.5) * n / m - 0.5;
    const auto base = static_cast<int32_t>(std::floor(c));
    float sum = 0.0f;
    for (int k = 0; k < 5; ++k) {
        const double d = std::fabs(c - (base - 2 + k));
        const float cu = TableAt(t.cubic, 512, d);
        const float la = TableAt(t.lanczos, 738, d);
        weights[k] = cu + blend * (la - cu);
        sum += weights[k];
    }
    for (int k = 0; k < 5; ++k) weights[k] /= sum;
    *firstTap = base - 2;
}

inline int32_t ClampIndex(int32_t j, int32_t n) { return j < 0 ? 0 : j >= n ? n - 1 : j; }

// One unrefined output row y into out (bytes of the output's row).
template <typename T>
void MakeRow(const BitmapBuffer& source, int32_t y, int32_t m, int32_t g, int comps,
             const std::vector<float>& colWeights, const std::vector<int32_t>& colFirst,
             float blend, const BlendedTapTables& t, std::vector<float>& line, T* out) {
    const int32_t n = source.Width(), h = source.Height();
    float rw[5];
    int32_t rowFirst;
    FiveTaps(y, h, g, blend, t, rw, &rowFirst);
    // Vertical first into a source-width line, then the five column taps.
    std::fill(line.begin(), line.end(), 0.0f);
    for (int k = 0; k < 5; ++k) {
        const auto* row = reinterpret_cast<const T*>(source.Row(ClampIndex(rowFirst + k, h)));
        for (int32_t i = 0; i < n * comps; ++i) line[i] += rw[k] * static_cast<float>(row[i]);
    }
    const float top = sizeof(T) == 1 ? 255.0f : 65535.0f;
    for (int32_t x = 0; x < m; ++x) {
        const float* w = &colWeights[static_cast<size_t>(x) * 5];
        for (int c = 0; c < comps; ++c) {
            float s = 0.0f;
            for (int k = 0; k < 5; ++k)
                s += w[k] * line[static_cast<size_t>(ClampIndex(colFirst[x] + k, n)) * comps + c];
            s = std::min(std::max(s, 0.0f), top);
            out[static_cast<size_t>(x) * comps + c] = static_cast<T>(std::lround(s));
        }
    }
}

template <typename T>
bool BlendedTaps(const BitmapBuffer& source, BitmapBuffer& output, int32_t first, int32_t end,
                 float passParameter, int32_t refine, ProgressCallback progress, void* data) {
    const BlendedTapTables& t = GetBlendedTapTables();
    const int comps = sizeof(T) == 1 ? 3 : 4;
    const int32_t n = source.Width(), h = source.Height();
    const int32_t m = output.Width(), g = output.Height();
    const float blend = passParameter / 1.5f;
    const bool refineRows = m >= n && g >= h;
    std::vector<float> colWeights, line;
    std::vector<int32_t> colFirst;
    std::vector<T> rows;  // unrefined rows first - 1 .. end when refining
    try {
        colWeights.resize(static_cast<size_t>(m) * 5);
        colFirst.resize(static_cast<size_t>(m));
        line.resize(static_cast<size_t>(n) * comps);
        if (refineRows) rows.resize(static_cast<size_t>(end - first + 2) * m * comps);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int32_t x = 0; x < m; ++x)
        FiveTaps(x, n, m, blend, t, &colWeights[static_cast<size_t>(x) * 5], &colFirst[x]);
    const size_t rowLen = static_cast<size_t>(m) * comps;
    auto unrefined = [&](int32_t y) { return &rows[static_cast<size_t>(y - first + 1) * rowLen]; };
    const int32_t lo = refineRows ? std::max(first - 1, 0) : first;
    const int32_t hi = refineRows ? std::min(end + 1, g) : end;
    for (int32_t y = lo; y < hi; ++y) {
        T* out = refineRows ? unrefined(y) : reinterpret_cast<T*>(output.Row(y));
        MakeRow<T>(source, y, m, g, comps, colWeights, colFirst, blend, t, line, out);
        if (progress) {
            const int32_t p = MulDiv(y - lo, 100, hi - lo);
            if (p != MulDiv(y - lo - 1, 100, hi - lo) && !progress(data, p, 100)) return false;
        }
    }
    if (!refineRows) return true;
    const float top = sizeof(T) == 1 ? 255.0f : 65535.0f;
    const float strength = static_cast<float>(refine) / 100.0f;
    for (int32_t y = first; y < end; ++y) {
        const T* above = unrefined(std::max(y - 1, 0));
        const T* mid = unrefined(y);
        const T* below = unrefined(std::min(y + 1, g - 1));
        T* out = reinterpret_cast<T*>(output.Row(y));
        for (int32_t x = 0; x < m; ++x) {
            const size_t l = static_cast<size_t>(std::max(x - 1, 0)) * comps;
            const size_t c0 = static_cast<size_t>(x) * comps;
            const size_t r = static_cast<size_t>(std::min(x + 1, m - 1)) * comps;
            const float bright = sizeof(T) == 1 ? mid[c0 + 1] : mid[c0 + 1] / 257.0f;
            const float gain = strength * t.logarithm[static_cast<int>(bright)];
            for (int c = 0; c < comps; ++c) {
                if (c == 3) {
                    out[c0 + c] = mid[c0 + c];
                    continue;
                }
                const float mean =
                    (above[l + c] + above[c0 + c] + above[r + c] + mid[l + c] + mid[c0 + c] +
                     mid[r + c] + below[l + c] + below[c0 + c] + below[r + c]) /
                    9.0f;
                float v = mid[c0 + c] + gain * (mid[c0 + c] - mean);
                v = std::min(std::max(v, 0.0f), top);
                out[c0 + c] = static_cast<T>(std::lround(v));
            }
        }
    }
    return true;
}

}  // namespace

const BlendedTapTables& GetBlendedTapTables() {
    static const BlendedTapTables tables = [] {
        BlendedTapTables t{};
        for (int i = 0; i < 738; ++i)
            t.lanczos[i] = static_cast<float>(KernelValue(kMethodLanczos3, i / 256.0));
        for (int i = 0; i < 512; ++i) t.cubic[i] = CubicValue(i / 256.0);
        for (int i = 0; i < 256; ++i)
            t.logarithm[i] = static_cast<float>(std::log(1.0 + i) / std::log(256.0));
        return t;
    }();
    return tables;
}

bool ResampleBlendedTaps(const BitmapBuffer& source, BitmapBuffer& output, int32_t first,
                         int32_t end, float passParameter, int32_t refineParameter,
                         ProgressCallback progress, void* progressData) {
    const int bits = source.BitCount();
    if ((bits != 24 && bits != 64) || output.BitCount() != bits) return false;
    if (source.Width() < 8 || source.Height() < 8 || output.Width() < 8 || output.Height() < 8)
        return false;
    if (source.Width() == output.Width() && source.Height() == output.Height()) return false;
    if (!(passParameter >= 0.0f && passParameter <= 1.5f)) return false;
    if (end <= first) return true;
    return bits == 24 ? BlendedTaps<uint8_t>(source, output, first, end, passParameter,
                                             refineParameter, progress, progressData)
                      : BlendedTaps<uint16_t>(source, output, first, end, passParameter,
                                              refineParameter, progress, progressData);
}

}  // namespace vandaro
