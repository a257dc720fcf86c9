// Sampling of a source picture at a real position, for the geometric warps.
//
// Positions are in pixel-index units: (0, 0) is the centre of the first pixel of the first row
// in memory. Nearest sampling takes floor(position + 0.5); bilinear weights the four
// neighbours by the fractional parts (optionally cut to quarters); bicubic takes 4 x 4
// neighbours with the kernel |x|^3 - 2|x|^2 + 1 (|x| < 1), -|x|^3 + 5|x|^2 - 8|x| + 4
// (1 <= |x| < 2), divides by the sum of the weights and clamps. A neighbour outside the
// picture is replaced by the sample's own (truncated) column or row.
#ifndef VANDARO_FILTERS_EFFECTS_WARPSAMPLING_H
#define VANDARO_FILTERS_EFFECTS_WARPSAMPLING_H

#include "filters/EffectRows.h"

#include <cmath>

namespace vandaro {

enum WarpInterpolation : int { kWarpNearest = 0, kWarpBilinear = 1, kWarpBicubic = 2 };

// What a warp answers for one output pixel.
struct WarpSource {
    enum Kind { Sample, Copy, Fill } kind = Sample;
    double x = 0, y = 0;  // source position when kind is Sample
    int shade = 0;        // added to each component of a sample, then clamped
};

inline double CubicWeight(double t) {
    t = std::fabs(t);
    if (t < 1.0) return t * t * t - 2.0 * t * t + 1.0;
    if (t < 2.0) return -t * t * t + 5.0 * t * t - 8.0 * t + 4.0;
    return 0.0;
}

// floor() for positions already known to be near the picture (no library call on processors
// without a rounding instruction).
inline long FloorIndex(double p) {
    const long i = static_cast<long>(p);
    return p < static_cast<double>(i) ? i - 1 : i;
}

// Index of a position on an axis of n pixels when sampled nearest; outside when not in 0..n-1.
inline long NearestIndex(double p) { return FloorIndex(p + 0.5); }

inline bool InsideAxis(double p, int n) {
    // Written so that NaN and huge positions answer false without a conversion.
    return p >= -0.5 && p < n - 0.5;
}

// Samples src (Bpp components of type T per pixel) at (x, y), which must be inside the
// picture by InsideAxis on both axes; writes Bpp components to out.
template <typename T, int Bpp>
inline void SampleAt(const RowsView& src, double x, double y, int mode, bool quarterSteps, T* out) {
    constexpr double kTop = sizeof(T) == 1 ? 255.0 : 65535.0;
    const int w = src.width;
    const int h = src.height;
    if (mode == kWarpBilinear) {
        const long ix = FloorIndex(x);
        const long iy = FloorIndex(y);
        double fx = x - ix;
        double fy = y - iy;
        if (quarterSteps) {
            fx = std::floor(fx * 4.0) / 4.0;
            fy = std::floor(fy * 4.0) / 4.0;
        }
        const long ox = NearestIndex(x);
        const long oy = NearestIndex(y);
        const long x0 = ix >= 0 && ix < w ? ix : ox;
        const long x1 = ix + 1 >= 0 && ix + 1 < w ? ix + 1 : ox;
        const long y0 = iy >= 0 && iy < h ? iy : oy;
        const long y1 = iy + 1 >= 0 && iy + 1 < h ? iy + 1 : oy;
        const T* a = src.RowAs<const T>(static_cast<int>(y0));
        const T* b = src.RowAs<const T>(static_cast<int>(y1));
        for (int c = 0; c < Bpp; ++c) {
            const double top = a[x0 * Bpp + c] + (a[x1 * Bpp + c] - double(a[x0 * Bpp + c])) * fx;
            const double bot = b[x0 * Bpp + c] + (b[x1 * Bpp + c] - double(b[x0 * Bpp + c])) * fx;
            out[c] = static_cast<T>(std::clamp(top + (bot - top) * fy + 0.5, 0.0, kTop));
        }
        return;
    }
    if (mode == kWarpBicubic) {
        const long ix = FloorIndex(x);
        const long iy = FloorIndex(y);
        const double fx = x - ix;
        const double fy = y - iy;
        double wx[4], wy[4];
        long cx[4], cy[4];
        double sum = 0.0;
        for (int k = 0; k < 4; ++k) {
            wx[k] = CubicWeight(fx - (k - 1));
            wy[k] = CubicWeight(fy - (k - 1));
            const long px = ix + k - 1;
            const long py = iy + k - 1;
            cx[k] = px >= 0 && px < w ? px : std::clamp<long>(ix, 0, w - 1);
            cy[k] = py >= 0 && py < h ? py : std::clamp<long>(iy, 0, h - 1);
        }
        double sx = 0.0, sy = 0.0;
        for (int k = 0; k < 4; ++k) {
            sx += wx[k];
            sy += wy[k];
        }
        sum = sx * sy;
        double acc[Bpp] = {};
        for (int j = 0; j < 4; ++j) {
            const T* row = src.RowAs<const T>(static_cast<int>(cy[j]));
            for (int i = 0; i < 4; ++i) {
                const double wgt = wx[i] * wy[j];
                const T* p = row + cx[i] * Bpp;
                for (int c = 0; c < Bpp; ++c) acc[c] += wgt * p[c];
            }
        }
        for (int c = 0; c < Bpp; ++c)
            out[c] = static_cast<T>(std::clamp(acc[c] / sum + 0.5, 0.0, kTop));
        return;
    }
    const T* p = src.RowAs<const T>(static_cast<int>(NearestIndex(y))) + NearestIndex(x) * Bpp;
    for (int c = 0; c < Bpp; ++c) out[c] = p[c];
}

// Computes rows [firstRow, endRow) of dst from src through `map(x, y)`, which answers a
// WarpSource for each output pixel; Fill writes `fill`. Answers false on cancel.
template <typename T, int Bpp, typename Map>
bool WarpRows(const RowsView& src, const RowsView& dst, int firstRow, int endRow, int mode,
              bool quarterSteps, const T* fill, Map&& map, const RowProgress& progress) {
    constexpr int kTop = sizeof(T) == 1 ? 255 : 65535;
    for (int y = firstRow; y < endRow; ++y) {
        T* out = dst.RowAs<T>(y);
        for (int x = 0; x < dst.width; ++x, out += Bpp) {
            const WarpSource s = map(x, y);
            if (s.kind == WarpSource::Fill) {
                for (int c = 0; c < Bpp; ++c) out[c] = fill[c];
                continue;
            }
            if (s.kind == WarpSource::Copy) {
                const T* p = src.RowAs<const T>(y) + x * Bpp;
                for (int c = 0; c < Bpp; ++c) out[c] = p[c];
                continue;
            }
            SampleAt<T, Bpp>(src, s.x, s.y, mode, quarterSteps, out);
            if (s.shade != 0)
                for (int c = 0; c < Bpp; ++c)
                    out[c] = static_cast<T>(std::clamp(int(out[c]) + s.shade, 0, kTop));
        }
        if (!Tick(progress, y, dst.height)) return false;
    }
    return true;
}

}  // namespace vandaro

#endif
