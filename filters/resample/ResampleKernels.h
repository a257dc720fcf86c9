// The reconstruction kernels of the resampler, its contribution lists in 16.16 fixed point and
// the clamp table of the 8-bit paths.
//
// A contribution list says, for one output row or column, which source pixels it takes and
// with what weight. For source length n, output length m, scale s = m / n and a kernel of
// support r:
//   reduction (s < 1): reach w = r / s, centre c = i / s, raw weight of j k((c - j) s) s;
//   otherwise:         reach w = r,     centre c = (i + 0.5) / s - 0.5, raw weight k(c - j).
// The reduction's centre i / s puts output pixel i over the left edge of its span, (1 / s - 1)
// / 2 source pixels before the span's middle (half a source pixel at a reduction by 2): the
// picture moves up and left by that much. With centred positions the reduction takes the
// middle of the span, c = (i + 0.5) / s - 0.5, as the enlargement does; the rest is the same.
// j runs from ceil(c - w) to floor(c + w). Each weight is stored as trunc(raw x 65536 + 0.5),
// then multiplied by 1 / (sum of the raw weights) and truncated again, so a list's weights may
// sum to slightly less than 65536; the passes copy runs of equal pixels unchanged so flat areas
// stay exact. Indices outside 0..n-1 are mirrored at the edges (MirrorIndex).
#ifndef VANDARO_FILTERS_RESAMPLE_RESAMPLEKERNELS_H
#define VANDARO_FILTERS_RESAMPLE_RESAMPLEKERNELS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vandaro {

enum ResampleMethod : int32_t {
    kMethodBox = 0,
    kMethodTriangle = 1,
    kMethodHermite = 2,
    kMethodBell = 3,
    kMethodBSpline = 4,
    kMethodLanczos3 = 5,
    kMethodMitchell = 6,
    kMethodTable = 7,  // method 7, BlendedTaps.cpp
};

// Fraction bits of the weights.
constexpr int kWeightBits = 16;

// The kernel's support (half-width in source pixels at scale 1) for methods 0..6; -1 otherwise.
double KernelSupport(int32_t method);

// The kernel's value at signed distance x (double precision); 0 for an unknown method.
double KernelValue(int32_t method, double x);

// The index of a source pixel for list position j along an axis of n pixels: -j for negative
// j, then 2n - t - 1 for t of n or more, then the absolute value. Where that is still outside
// 0..n-1 (a source shorter than the kernel's reach), the step is repeated until it lands
// inside, so no index ever leaves the picture. n must be at least 1.
int32_t MirrorIndex(int64_t j, int32_t n);

struct Contribution {
    int32_t index;   // source pixel
    int32_t weight;  // 16.16, may be negative
};

// The contribution lists of output indices first .. end - 1 along one axis.
class ContributionTable {
public:
    // Builds the lists for method (0..6) from n source to m output pixels, a reduction with
    // centred positions when centred is set (above). False for a bad method or length, or
    // when memory is short (the table is then empty).
    bool Build(int32_t method, int32_t n, int32_t m, int32_t first, int32_t end,
               bool centred = false);

    int32_t First() const { return first_; }
    int32_t End() const { return first_ + static_cast<int32_t>(count_.size()); }
    // Entries per list at most: the integer part of 2 x reach + 1.5.
    int32_t Capacity() const { return capacity_; }
    double Reach() const { return reach_; }
    int32_t Count(int32_t i) const { return count_[static_cast<size_t>(i - first_)]; }
    const Contribution* Entries(int32_t i) const {
        return entries_.data() + static_cast<size_t>(i - first_) * static_cast<size_t>(capacity_);
    }
    // Lowest and highest source index any list of the table takes (0, -1 when empty).
    int32_t LowestIndex() const { return lowest_; }
    int32_t HighestIndex() const { return highest_; }

private:
    std::vector<Contribution> entries_;  // capacity_ slots per list
    std::vector<int32_t> count_;
    int32_t first_ = 0;
    int32_t capacity_ = 0;
    double reach_ = 0;
    int32_t lowest_ = 0;
    int32_t highest_ = -1;
};

// The 768-byte clamp table, filled once per process (thread-safe), offset so that entry v for
// -256 <= v <= 511 is ClampTable()[v]: 0 below 0, v itself up to 255, then 255.
const uint8_t* ClampTable();

}  // namespace vandaro

#endif
