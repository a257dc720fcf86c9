// Convolution family kernels.
//
// The convolution runs tap by tap over whole rows: for each kernel entry the shifted source
// row is multiplied into an accumulator row. Every inner loop is then a contiguous
// multiply-add the compiler vectorises, whatever n is. The accumulator is 32-bit when the sum
// of the absolute kernel entries times 255 fits, else 64-bit, so no kernel can overflow it.
// Division truncates towards zero as integer division does; that is the documented result.
#include "filters/effects/ConvolutionKernels.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace vandaro {
namespace {

// Computes convolution, Sobel and emboss results row by row from a source view into a separate
// destination view. ConvolveRows checks the kernel size and picks the accumulator width, then
// ConvolveWith sums each row and turns the sums into bytes; SobelRows and EmbossRows read three
// neighbouring rows directly. After each row Tick is called, and a false answer ends the run with
// the rows already written left in dst.
template <typename Acc>
bool ConvolveWith(const RowsView& src, const RowsView& dst, const int* kernel, int n, int divisor,
                  int bias, const RowProgress& progress) {
    const int w = src.width;
    const int h = src.height;
    const int half = n / 2;
    Acc s = 0;
    for (int i = 0; i < n * n; ++i) s += kernel[i];
    // A divisor of 1 does not mean undivided: nine ones with divisor 1 are still divided by their
    // sum 9. A zero sum leaves div at 1, so it never becomes the divisor.
    Acc div = 1;
    if (divisor != 0 && divisor != 1)
        div = divisor;
    else if (s != 0 && s != 1)
        div = s;

    // The bias is added after the division and before the clamp, so it can lift negative sums into
    // range: sum -10 with div 9 truncates to -1, and bias 128 makes it 127.
    auto finish = [&](Acc sum) -> uint8_t {
        if (div != 1) sum /= div;
        sum += bias;
        if (sum < 0) return 0;
        if (sum > 255) return 255;
        return static_cast<uint8_t>(sum);
    };

    std::vector<Acc> acc(static_cast<size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = src.Row(y);
        uint8_t* out = dst.Row(y);
        const bool borderRow = y < half || y >= h - half;
        if (borderRow) {
            // Where the window would leave the picture, every tap counts as the pixel's own byte:
            // nine ones on a byte of 100 give 900 / 9 = 100.
            for (int k = 0; k < w * 3; ++k) out[k] = finish(s * in[k]);
        } else {
            const int from = half * 3;
            const int to = (w - half) * 3;
            std::fill(acc.begin(), acc.end(), 0);
            for (int i = 0; i < n; ++i) {
                const uint8_t* row = src.Row(y - half + i);
                for (int j = 0; j < n; ++j) {
                    const Acc kv = kernel[i * n + j];
                    if (kv == 0) continue;
                    // Shifts the row so that index k reads the same component j - half pixels
                    // away; for n = 3 and j = 0, tap[3] is row[0]. The kernel is applied
                    // unflipped.
                    const uint8_t* tap = row + (j - half) * 3;
                    Acc* a = acc.data();
                    for (int k = from; k < to; ++k) a[k] += kv * tap[k];
                }
            }
            for (int k = 0; k < from; ++k) out[k] = finish(s * in[k]);
            for (int k = from; k < to; ++k) out[k] = finish(acc[k]);
            for (int k = std::max(to, from); k < w * 3; ++k) out[k] = finish(s * in[k]);
        }
        if (!Tick(progress, y, h)) return false;
    }
    return true;
}

}  // namespace

bool ConvolveRows(const RowsView& src, const RowsView& dst, const int* kernel, int n, int divisor,
                  int bias, const RowProgress& progress) {
    // With n no larger than the width, at least one interior pixel exists: n = 3 and w = 3 give
    // from = 3 and to = 6.
    if (!kernel || n <= 0 || n % 2 == 0 || n > src.width || n > src.height) return false;
    int64_t absSum = 0;
    for (int i = 0; i < n * n; ++i) absSum += std::llabs(kernel[i]);
    // The 32-bit path must also hold s x 255 for the border and the bias afterwards.
    const bool narrow = absSum * 255 + std::llabs(bias) < std::numeric_limits<int32_t>::max() / 2;
    // With bias 0 the 32-bit path holds up to absSum 4210752, since 4210752 x 255 = 1073741760 is
    // still below 1073741823.
    return narrow ? ConvolveWith<int32_t>(src, dst, kernel, n, divisor, bias, progress)
                  : ConvolveWith<int64_t>(src, dst, kernel, n, divisor, bias, progress);
}

bool SobelRows(const RowsView& src, const RowsView& dst, const RowProgress& progress) {
    const int w = src.width;
    const int h = src.height;
    for (int y = 0; y < h; ++y) {
        uint8_t* out = dst.Row(y);
        if (y == 0 || y == h - 1 || w < 3) {
            std::fill(out, out + w * 3, 0);
        } else {
            const uint8_t* a = src.Row(y - 1);
            const uint8_t* b = src.Row(y);
            const uint8_t* c = src.Row(y + 1);
            std::fill(out, out + 3, 0);
            for (int k = 3; k < (w - 1) * 3; ++k) {
                // (-1 -2 -1 / 0 0 0 / 1 2 1) and (1 0 -1 / 2 0 -2 / 1 0 -1).
                const int gy = (c[k - 3] + 2 * c[k] + c[k + 3]) - (a[k - 3] + 2 * a[k] + a[k + 3]);
                const int gx =
                    (a[k - 3] + 2 * b[k - 3] + c[k - 3]) - (a[k + 3] + 2 * b[k + 3] + c[k + 3]);
                // Rows of 10 above and 60 below give gy = 240 - 40 = 200; with 80 below it is 280,
                // cut to 255.
                const int m = std::max(std::abs(gx), std::abs(gy));
                out[k] = static_cast<uint8_t>(m > 255 ? 255 : m);
            }
            std::fill(out + (w - 1) * 3, out + w * 3, 0);
        }
        if (!Tick(progress, y, h)) return false;
    }
    return true;
}

bool EmbossRows(const RowsView& src, const RowsView& dst, int azimuth, int elevation, int depth,
                const RowProgress& progress) {
    constexpr double kPerDegree = 3.14159265358979323846 / 180.0;
    const double az = azimuth * kPerDegree;
    const double el = elevation * kPerDegree;
    const double lx = 255.9 * std::cos(az) * std::cos(el);
    const double ly = 255.9 * std::sin(az) * std::cos(el);
    const double lz = 255.9 * std::sin(el);
    // Fixed z part of the surface normal. A larger depth shrinks it, so the same slope tilts the
    // normal more: depth 3 gives 510.
    const double nz = 1530.0 / std::max(depth, 1);
    const double nz2 = nz * nz;
    const double nzlz = nz * lz;
    // Without slope the general formula reduces to nz x lz / nz = lz, so the shortcut below agrees
    // with it. Elevation 30 gives 127; negative results clamp to 0.
    const uint8_t flat = static_cast<uint8_t>(std::clamp(lz, 0.0, 255.0));
    const int w = src.width;
    const int h = src.height;
    for (int y = 0; y < h; ++y) {
        uint8_t* out = dst.Row(y);
        if (y == 0 || y == h - 1 || w < 3) {
            std::fill(out, out + w, flat);
        } else {
            const uint8_t* a = src.Row(y - 1);
            const uint8_t* b = src.Row(y);
            const uint8_t* c = src.Row(y + 1);
            out[0] = flat;
            for (int x = 1; x < w - 1; ++x) {
                // Left column minus right column, lower row minus upper row (memory order).
                const int nx = a[x - 1] + b[x - 1] + c[x - 1] - a[x + 1] - b[x + 1] - c[x + 1];
                const int ny = c[x - 1] + c[x] + c[x + 1] - a[x - 1] - a[x] - a[x + 1];
                if (nx == 0 && ny == 0) {
                    out[x] = flat;
                    continue;
                }
                const double dot = nx * lx + ny * ly + nzlz;
                // The surface faces away from the light. Returning 0 here also keeps negative
                // values out of the cast to uint8_t.
                if (dot < 0) {
                    out[x] = 0;
                    continue;
                }
                const double v = dot / std::sqrt(double(nx) * nx + double(ny) * ny + nz2);
                out[x] = static_cast<uint8_t>(std::min(v, 255.0));
            }
            out[w - 1] = flat;
        }
        if (!Tick(progress, y, h)) return false;
    }
    return true;
}

}  // namespace vandaro
