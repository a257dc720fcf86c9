// The processor feature query of the resampler.
#include "filters/ImageFilter.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>  // the compiler's identification-instruction wrapper
#endif

namespace vandaro {

bool HasSse2() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid answers 0 when leaf 1 is beyond what the processor reports.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx & (1u << 26)) != 0;
#else
    return false;
#endif
}

}  // namespace vandaro
