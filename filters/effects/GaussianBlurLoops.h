// The loops of the Gaussian blur, compiled once plainly and once for AVX2 (the twin file
// GaussianBlurKernelsAvx2.cpp); GaussianBlurKernels.cpp picks one. Everything here has internal
// linkage in each file that includes it.
#ifndef VANDARO_FILTERS_EFFECTS_GAUSSIANBLURLOOPS_H
#define VANDARO_FILTERS_EFFECTS_GAUSSIANBLURLOOPS_H

#include "filters/EffectRows.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace vandaro {
namespace {

constexpr int kBlock = 1024;  // samples per block of a row: accumulators stay in L1

template <typename Sample, typename Acc, typename Real>
class Blur {
public:
    Blur(int radius, int channels) : r_(radius), c_(channels), w_(radius + 1) {
        for (int d = 0; d <= r_; ++d) w_[d] = static_cast<Acc>((r_ + 1 - d) * (r_ + 1 - d));
        total_ = w_[0];
        for (int d = 1; d <= r_; ++d) total_ += 2 * w_[d];
        inv_ = Real(1) / Real(total_);
    }

    // One line of n pixels, `step` bytes between pixels' samples along the line is 1 sample
    // apart for the horizontal pass; the vertical pass goes through BlurColumns.
    void Line(const Sample* in, Sample* out, int n) const {
        const int c = c_;
        // Interior: every tap inside the line.
        const int first = r_;
        const int last = n - 1 - r_;  // inclusive
        if (first <= last) {
            Acc acc[kBlock];
            for (int k0 = first * c; k0 < (last + 1) * c; k0 += kBlock) {
                const int len = std::min(kBlock, (last + 1) * c - k0);
                const Sample* base = in + k0;
                const Acc w0 = w_[0];
                for (int i = 0; i < len; ++i) acc[i] = w0 * base[i];
                for (int d = 1; d <= r_; ++d) {
                    const Acc wd = w_[d];
                    const Sample* lo = base - d * c;
                    const Sample* hi = base + d * c;
                    for (int i = 0; i < len; ++i) acc[i] += wd * (Acc(lo[i]) + Acc(hi[i]));
                }
                Sample* o = out + k0;
                for (int i = 0; i < len; ++i)
                    o[i] = static_cast<Sample>((Real(acc[i]) + Real(0.5)) * inv_);
            }
        }
        // Edges: only taps inside the line count.
        for (int x = 0; x < n; ++x) {
            if (x >= first && x <= last) {
                x = last;
                continue;
            }
            const int lo = std::max(0, x - r_);
            const int hi = std::min(n - 1, x + r_);
            Acc wsum = 0;
            for (int t = lo; t <= hi; ++t) wsum += w_[std::abs(t - x)];
            for (int ch = 0; ch < c; ++ch) {
                Acc sum = 0;
                for (int t = lo; t <= hi; ++t) sum += w_[std::abs(t - x)] * in[t * c + ch];
                out[x * c + ch] = static_cast<Sample>(sum / wsum);
            }
        }
    }

    // Output row y of the vertical pass from `rows` (all rows of the buffer), len samples.
    void Column(const RowsView& buf, int y, Sample* out, int len) const {
        const int h = buf.height;
        const int lo = std::max(0, y - r_);
        const int hi = std::min(h - 1, y + r_);
        const bool interior = y - r_ >= 0 && y + r_ <= h - 1;
        Acc wsum = total_;
        Real inv = inv_;
        if (!interior) {
            wsum = 0;
            for (int t = lo; t <= hi; ++t) wsum += w_[std::abs(t - y)];
            inv = Real(1) / Real(wsum);
        }
        Acc acc[kBlock];
        for (int k0 = 0; k0 < len; k0 += kBlock) {
            const int n = std::min(kBlock, len - k0);
            const Sample* mid = buf.RowAs<const Sample>(y) + k0;
            const Acc w0 = w_[0];
            for (int i = 0; i < n; ++i) acc[i] = w0 * mid[i];
            for (int d = 1; d <= r_; ++d) {
                const Acc wd = w_[d];
                const bool hasLo = y - d >= lo;
                const bool hasHi = y + d <= hi;
                if (hasLo && hasHi) {
                    const Sample* a = buf.RowAs<const Sample>(y - d) + k0;
                    const Sample* b = buf.RowAs<const Sample>(y + d) + k0;
                    for (int i = 0; i < n; ++i) acc[i] += wd * (Acc(a[i]) + Acc(b[i]));
                } else if (hasLo || hasHi) {
                    const Sample* a = buf.RowAs<const Sample>(hasLo ? y - d : y + d) + k0;
                    for (int i = 0; i < n; ++i) acc[i] += wd * a[i];
                }
            }
            Sample* o = out + k0;
            if (interior || Fits(wsum)) {
                for (int i = 0; i < n; ++i)
                    o[i] = static_cast<Sample>((Real(acc[i]) + Real(0.5)) * inv);
            } else {
                for (int i = 0; i < n; ++i) o[i] = static_cast<Sample>(acc[i] / wsum);
            }
        }
    }

private:
    // The reciprocal path is exact for every partial sum not above the full one.
    static bool Fits(Acc) { return true; }

    int r_;
    int c_;
    std::vector<Acc> w_;
    Acc total_ = 0;
    Real inv_;
};

template <typename Sample, typename Acc, typename Real>
bool Run(const RowsView& src, const RowsView& dst, int channels, int radius,
         const RowProgress& progress) {
    const int w = src.width;
    const int h = src.height;
    const int len = w * channels;
    const ptrdiff_t stride = static_cast<ptrdiff_t>(len) * sizeof(Sample);
    std::unique_ptr<uint8_t[]> mem(new (std::nothrow) uint8_t[static_cast<size_t>(stride) * h]);
    if (!mem) return false;
    RowsView buf{mem.get(), stride, w, h};
    Blur<Sample, Acc, Real> blur(radius, channels);
    for (int y = 0; y < h; ++y) {
        blur.Line(src.RowAs<const Sample>(y), buf.RowAs<Sample>(y), w);
        if (!Tick(progress, y, 2 * h)) return false;
    }
    for (int y = 0; y < h; ++y) {
        blur.Column(buf, y, dst.RowAs<Sample>(y), len);
        if (!Tick(progress, h + y, 2 * h)) return false;
    }
    return true;
}

// The blur for checked arguments, choosing the arithmetic by sample width and weight sum.
bool BlurChecked(const RowsView& src, const RowsView& dst, int channels, bool wide, int radius,
                 const RowProgress& progress) {
    if (wide) return Run<uint16_t, uint64_t, double>(src, dst, channels, radius, progress);
    int64_t total = (radius + 1) * (radius + 1);
    for (int d = 1; d <= radius; ++d) total += 2 * (radius + 1 - d) * (radius + 1 - d);
    if (total < 16000) return Run<uint8_t, uint32_t, float>(src, dst, channels, radius, progress);
    return Run<uint8_t, uint32_t, double>(src, dst, channels, radius, progress);
}

}  // namespace
}  // namespace vandaro

#endif
