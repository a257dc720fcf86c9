// Gaussian blur kernel.
//
// The weights (r + 1 - d)^2 approximate a Gaussian by a squared triangle; the sum of a row of
// taps is exact in integers (32-bit for 8-bit samples, whose largest sum 255 x 10.3 million
// fits; 64-bit for 16-bit samples). Each pass runs tap by tap over blocks of a row, with the
// two symmetric taps added before the multiply, so the inner loops are contiguous and
// vectorise. The truncating division by the weight sum is a multiplication by its reciprocal
// with half a unit added first: in single precision that is exact while the weight sum stays
// below 16000 (radius up to 27; the error bound is 256 x 2^-23 against 0.5 / sum), in double
// precision for every larger radius and for 16-bit samples. The edge taps use plain integer
// division. Rejected: running sums (O(1) per sample but three cascaded prefix sums of 64-bit
// values, slower below a radius of about 20 and harder to keep exact).
#include "filters/effects/GaussianBlurKernels.h"

#include "filters/Cpu.h"
#include "filters/effects/GaussianBlurLoops.h"

namespace vandaro {

#if defined(__x86_64__)
// GaussianBlurKernelsAvx2.cpp: the same loops compiled for AVX2, and the strip blur of 8-bit
// samples for AVX2 with fused multiply-adds (false with *applies false where it does not take
// the radius).
bool GaussianBlurRowsAvx2(const RowsView& src, const RowsView& dst, int channels, bool wide,
                          int radius, const RowProgress& progress);
bool GaussianBlurStrips(const RowsView& src, const RowsView& dst, int channels, int radius,
                        const RowProgress& progress, bool* applies);
#endif

bool GaussianBlurRows(const RowsView& src, const RowsView& dst, int channels, bool wide, int radius,
                      const RowProgress& progress) {
    if (radius < 1 || radius > 248 || (channels != 1 && channels != 3 && channels != 4))
        return false;
#if defined(__x86_64__)
    if (CpuFeatures().fma && !wide) {
        bool applies = false;
        const bool ok = GaussianBlurStrips(src, dst, channels, radius, progress, &applies);
        if (applies) return ok;
    }
    if (CpuFeatures().avx2) return GaussianBlurRowsAvx2(src, dst, channels, wide, radius, progress);
#endif
    return BlurChecked(src, dst, channels, wide, radius, progress);
}

bool GaussianBlurRowsPortable(const RowsView& src, const RowsView& dst, int channels, bool wide,
                              int radius, const RowProgress& progress) {
    if (radius < 1 || radius > 248 || (channels != 1 && channels != 3 && channels != 4))
        return false;
    return BlurChecked(src, dst, channels, wide, radius, progress);
}

}  // namespace vandaro
