// The processor feature query and the switch that forces the plain loops.
#include "filters/Cpu.h"

#include <cstdlib>
#include <cstring>

namespace vandaro {

CpuFeatureSet QueryProcessor() {
    CpuFeatureSet set;
#if defined(__x86_64__) || defined(__i386__)
    // The compiler's query reads the identification leaves once and, for AVX2, also checks
    // that the system saves the wide registers (XGETBV), which a bare leaf-7 bit does not.
    __builtin_cpu_init();
    set.sse2 = __builtin_cpu_supports("sse2");
    set.avx2 = __builtin_cpu_supports("avx2");
    set.fma = set.avx2 && __builtin_cpu_supports("fma");
#endif
    return set;
}

bool ForcesPlainLoops(const char* value) {
    return value && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

const CpuFeatureSet& CpuFeatures() {
    static const CpuFeatureSet features = [] {
        if (ForcesPlainLoops(std::getenv("VANDARO_FORCE_PLAIN"))) return CpuFeatureSet{};
        return QueryProcessor();
    }();
    return features;
}

}  // namespace vandaro
