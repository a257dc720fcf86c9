// The one place that asks the processor what it can do. Every choice between a plain loop and
// a SIMD twin in the tree goes through CpuFeatures(), so one switch turns them all off.
//
// The environment variable VANDARO_FORCE_PLAIN, set to anything but "" or "0" when the process
// first asks, makes CpuFeatures() report no extension: every kernel then takes its plain loop
// (and the resampler its integer path). The test suite runs the filter and effect tests a
// second time with it set, so the plain loops are checked whole on every machine.
#ifndef VANDARO_FILTERS_CPU_H
#define VANDARO_FILTERS_CPU_H

namespace vandaro {

struct CpuFeatureSet {
    bool sse2 = false;
    bool avx2 = false;  // AVX2 with the system saving its registers
    bool fma = false;   // fused multiply-add on the AVX registers (only with avx2)
};

// What the processor itself reports, asked afresh (no switch applied); all false on a
// processor of another family.
CpuFeatureSet QueryProcessor();

// True when value, the text of VANDARO_FORCE_PLAIN (null when unset), asks for plain loops.
bool ForcesPlainLoops(const char* value);

// The features the kernels may use: QueryProcessor(), or none when VANDARO_FORCE_PLAIN asks for
// plain loops. Read once per process, on the first call (safe from any thread); later changes
// of the environment are not seen.
const CpuFeatureSet& CpuFeatures();

}  // namespace vandaro

#endif
