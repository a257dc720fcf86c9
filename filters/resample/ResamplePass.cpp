// The resampling pass (see ResamplePass.h): argument checks, the contribution lists and the
// choice between the baseline and the AVX2 compilation of the pass (ResamplePassImpl.h).
#define VANDARO_PASS_NAMESPACE baseline
#include "filters/resample/ResamplePassImpl.h"

#include "filters/Cpu.h"

namespace vandaro {

// ResamplePassAvx2.cpp.
PassResult RunResamplePassAvx2(const ResampleRows& job, const ContributionTable& xs,
                               const ContributionTable& ys);

namespace {

// Checks a resampling job, builds its contribution lists and runs the pass in the form the
// processor supports. The horizontal lists cover the full output width, the vertical ones just the
// rows of the job, so a split run builds vertical lists for its own part alone. ResampleSourceRows
// builds the same vertical lists merely to read off the source rows they touch.
bool UseAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    return CpuFeatures().avx2;
#else
    return false;
#endif
}

}  // namespace

bool ResampleSourceRows(int32_t method, int32_t srcHeight, int32_t dstHeight, int32_t first,
                        int32_t end, int32_t* lowest, int32_t* highest, bool centred) {
    ContributionTable ys;
    // An empty row range succeeds and gives 0 and -1; on failure the two results are left
    // untouched.
    if (!ys.Build(method, srcHeight, dstHeight, first, end, centred)) return false;
    *lowest = ys.LowestIndex();
    *highest = ys.HighestIndex();
    return true;
}

PassResult RunResamplePass(const ResampleRows& job) {
    if (!job.srcBits || !job.dstBits || job.srcWidth < 1 || job.srcHeight < 1 || job.dstWidth < 1 ||
        job.dstHeight < 1 || job.firstRow < 0 || job.endRow > job.dstHeight ||
        KernelSupport(job.method) < 0)
        return PassResult::kBadArguments;
    // An empty range counts as done, so the pass can rely on at least one vertical list.
    if (job.endRow <= job.firstRow) return PassResult::kDone;
    ContributionTable xs, ys;
    if (!xs.Build(job.method, job.srcWidth, job.dstWidth, 0, job.dstWidth, job.centred) ||
        !ys.Build(job.method, job.srcHeight, job.dstHeight, job.firstRow, job.endRow, job.centred))
        return PassResult::kNoMemory;
    return UseAvx2() && !job.baseline ? RunResamplePassAvx2(job, xs, ys)
                                      : baseline::RunPass(job, xs, ys);
}

}  // namespace vandaro
