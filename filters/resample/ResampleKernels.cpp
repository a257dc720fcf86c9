// Kernels, contribution lists and the clamp table of the resampler (see ResampleKernels.h).
#include "filters/resample/ResampleKernels.h"

#include <cmath>
#include <cstdlib>
#include <new>

namespace vandaro {

namespace {

// Turns a kernel number and two lengths into lists of source pixels with integer weights, one list
// per output position. Build takes the reach from KernelSupport, samples KernelValue at the
// positions within it, folds positions outside the picture back with MirrorIndex, and divides the
// weights by their sum. KernelSupport and KernelValue must agree on where a kernel ends, since
// Build sizes its lists from the first and fills them from the second.
constexpr double kPi = 3.14159265358979323846;

// At 0 the quotient would be 0 / 0, so its limit 1 is returned.
double Sinc(double t) {
    if (t == 0.0) return 1.0;
    t *= kPi;
    return std::sin(t) / t;
}

}  // namespace

double KernelSupport(int32_t method) {
    switch (method) {
    case kMethodBox:
        return 0.5;
    case kMethodTriangle:
    case kMethodHermite:
        return 1.0;
    case kMethodBell:
        return 1.5;
    case kMethodBSpline:
    case kMethodMitchell:
        return 2.0;
    case kMethodLanczos3:
        return 3.0;
    default:
        return -1.0;
    }
}

double KernelValue(int32_t method, double x) {
    const double a = std::fabs(x);
    switch (method) {
    case kMethodBox:
        // Open on one side, so a pixel exactly on the border counts once: reducing 4 pixels to 2
        // without centring, output 1 has centre 2 and distances 0.5, 0 and -0.5, giving weights
        // 0.5, 0.5 and 0.
        return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0;
    case kMethodTriangle:
        return a < 1.0 ? 1.0 - a : 0.0;
    case kMethodHermite:
        return a < 1.0 ? (2.0 * a - 3.0) * a * a + 1.0 : 0.0;
    case kMethodBell:
        if (a < 0.5) return 0.75 - a * a;
        if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
        return 0.0;
    case kMethodBSpline:
        // The value is 2/3 at 0 and 1/6 at 1, so this kernel blends neighbours even where the size
        // does not change.
        if (a < 1.0) return a * a * a / 2.0 - a * a + 2.0 / 3.0;
        if (a < 2.0) return (2.0 - a) * (2.0 - a) * (2.0 - a) / 6.0;
        return 0.0;
    case kMethodLanczos3:
        return a < 3.0 ? Sinc(a) * Sinc(a / 3.0) : 0.0;
    case kMethodMitchell:
        if (a < 1.0) return (7.0 * a * a * a - 12.0 * a * a + 16.0 / 3.0) / 6.0;
        if (a < 2.0) return (-(7.0 / 3.0) * a * a * a + 12.0 * a * a - 20.0 * a + 32.0 / 3.0) / 6.0;
        return 0.0;
    default:
        return 0.0;
    }
}

// Each round makes t smaller as long as n is at least 1, so the loop ends: for n = 2, j = -5 goes
// through 5 and 2 to 1.
int32_t MirrorIndex(int64_t j, int32_t n) {
    int64_t t = j < 0 ? -j : j;
    while (t >= n) {
        t = 2 * static_cast<int64_t>(n) - t - 1;
        if (t < 0) t = -t;
    }
    return static_cast<int32_t>(t);
}

bool ContributionTable::Build(int32_t method, int32_t n, int32_t m, int32_t first, int32_t end,
                              bool centred) {
    // Cleared before the checks, so a refused call leaves no lists from an earlier one.
    entries_.clear();
    count_.clear();
    first_ = first;
    capacity_ = 0;
    lowest_ = 0;
    highest_ = -1;
    const double r = KernelSupport(method);
    if (r < 0 || n < 1 || m < 1 || first < 0 || end < first || end > m) return false;
    const double s = static_cast<double>(m) / static_cast<double>(n);
    const bool reduce = s < 1.0;
    reach_ = reduce ? r / s : r;
    // The span holds at most 2 x reach + 1 whole positions; Lanczos-3 reduced to half has reach 6
    // and gets 13 slots.
    const double cap = 2.0 * reach_ + 1.5;
    if (cap > 1e9) return false;
    capacity_ = static_cast<int32_t>(cap);
    const size_t lists = static_cast<size_t>(end - first);
    try {
        entries_.resize(lists * static_cast<size_t>(capacity_));
        count_.resize(lists);
    } catch (const std::bad_alloc&) {
        entries_.clear();
        count_.clear();
        return false;
    }
    std::vector<double> raw(static_cast<size_t>(capacity_));
    int32_t lowest = n, highest = -1;
    for (int32_t i = first; i < end; ++i) {
        // Enlarging 2 pixels to 4 with the triangle, output 0 has centre -0.25 and takes j = -1
        // and 0 with weights 0.25 and 0.75; j = -1 is mirrored to pixel 1.
        const double c = reduce && !centred ? i / s : (i + 0.5) / s - 0.5;
        const auto j0 = static_cast<int64_t>(std::ceil(c - reach_));
        const auto j1 = static_cast<int64_t>(std::floor(c + reach_));
        Contribution* e = entries_.data() + static_cast<size_t>(i - first) * capacity_;
        int32_t count = 0;
        double sum = 0.0;
        for (int64_t j = j0; j <= j1 && count < capacity_; ++j) {
            const double w = reduce ? KernelValue(method, (c - static_cast<double>(j)) * s) * s
                                    : KernelValue(method, c - static_cast<double>(j));
            raw[count] = w;
            sum += w;
            e[count].index = MirrorIndex(j, n);
            e[count].weight = static_cast<int32_t>(w * 65536.0 + 0.5);
            if (e[count].index < lowest) lowest = e[count].index;
            if (e[count].index > highest) highest = e[count].index;
            ++count;
        }
        // A sum of 0 cannot come from these kernels over a full reach; keep the weights as
        // they are rather than divide by it.
        if (sum != 0.0) {
            const double inverse = 1.0 / sum;
            for (int32_t k = 0; k < count; ++k)
                e[k].weight = static_cast<int32_t>(e[k].weight * inverse);
        }
        count_[static_cast<size_t>(i - first)] = count;
    }
    if (highest >= 0) {
        lowest_ = lowest;
        highest_ = highest;
    }
    return true;
}

const uint8_t* ClampTable() {
    // A function-local static is initialised exactly once, and a concurrent first caller
    // waits for it, so no thread ever sees a half-filled table.
    struct Table {
        uint8_t v[768];
        Table() {
            for (int i = 0; i < 768; ++i) {
                const int x = i - 256;
                v[i] = static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
            }
        }
    };
    static const Table table;
    // Callers may index from -256 to 511 and nothing checks it; 300 reads slot 556, which holds
    // 255.
    return table.v + 256;
}

}  // namespace vandaro
