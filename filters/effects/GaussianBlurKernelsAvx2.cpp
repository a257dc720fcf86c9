// The Gaussian blur loops compiled for AVX2; chosen at run time by GaussianBlurRows when the
// processor has it. Only this file's own loops get the AVX2 target (by pragma, after every
// library header is in), so no inline function shared with other files is built for AVX2.
#if defined(__x86_64__)
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "filters/EffectRows.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include "filters/effects/GaussianBlurLoops.h"

namespace vandaro {

bool GaussianBlurRowsAvx2(const RowsView& src, const RowsView& dst, int channels, bool wide,
                          int radius, const RowProgress& progress) {
    return BlurChecked(src, dst, channels, wide, radius, progress);
}

}  // namespace vandaro
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
