// The processor query and the switch that forces the plain loops. This program runs twice
// (the second time with VANDARO_FORCE_PLAIN=1); each run checks what it must see.
#include <gtest/gtest.h>

#include <cstdlib>

#include "filters/Cpu.h"

namespace vandaro {
namespace {

TEST(Cpu, TheProcessorIsAsked) {
#if defined(__x86_64__)
    EXPECT_TRUE(QueryProcessor().sse2);  // every x86-64 processor has it
#endif
    const CpuFeatureSet p = QueryProcessor();
    EXPECT_TRUE(!p.avx2 || p.sse2);
    EXPECT_TRUE(!p.fma || p.avx2);
}

TEST(Cpu, WhichValuesForcePlainLoops) {
    struct Case {
        const char* value;
        bool plain;
    } cases[] = {{nullptr, false}, {"", false},  {"0", false}, {"1", true},
                 {"yes", true},    {"00", true}, {"0 ", true}};
    for (const Case& c : cases)
        EXPECT_EQ(ForcesPlainLoops(c.value), c.plain) << (c.value ? c.value : "(unset)");
}

TEST(Cpu, TheSwitchDecidesWhatTheKernelsSee) {
    const CpuFeatureSet& seen = CpuFeatures();
    EXPECT_EQ(&seen, &CpuFeatures());  // read once
    if (ForcesPlainLoops(std::getenv("VANDARO_FORCE_PLAIN"))) {
        EXPECT_FALSE(seen.sse2);
        EXPECT_FALSE(seen.avx2);
        EXPECT_FALSE(seen.fma);
    } else {
        EXPECT_EQ(seen.sse2, QueryProcessor().sse2);
        EXPECT_EQ(seen.avx2, QueryProcessor().avx2);
        EXPECT_EQ(seen.fma, QueryProcessor().fma);
    }
}

}  // namespace
}  // namespace vandaro
