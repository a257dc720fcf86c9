// The AVX2 compilation of the resampling pass (ResamplePassImpl.h); chosen by RunResamplePass.
// Every header is included before the target switch, so only the pass's own functions are
// compiled for AVX2 and no shared inline or template code of the library or the standard
// library ends up in an AVX2-only copy.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include <immintrin.h>

#include "filters/resample/ResampleKernels.h"
#include "filters/resample/ResamplePass.h"
#include "platform/Time.h"

#pragma GCC push_options
#pragma GCC target("avx2")
#define VANDARO_PASS_NAMESPACE avx2
#define VANDARO_PASS_AVX2 1
#include "filters/resample/ResamplePassImpl.h"

namespace vandaro {

PassResult RunResamplePassAvx2(const ResampleRows& job, const ContributionTable& xs,
                               const ContributionTable& ys) {
    return avx2::RunPass(job, xs, ys);
}

}  // namespace vandaro
#pragma GCC pop_options
