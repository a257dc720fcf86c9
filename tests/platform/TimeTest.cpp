// Time services: the rounding multiply-divide, the 1601-based system time, sleeping.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/Time.h"

namespace vandaro {
namespace {

TEST(MulDiv, RoundsToNearestWithHalvesAwayFromZero) {
    struct Case {
        int32_t a, b, c, expected;
    } cases[] = {
        {10, 10, 3, 33},
        {20, 10, 3, 67},
        {5, 1, 2, 3},
        {-5, 1, 2, -3},
        {5, -1, 2, -3},
        {5, 1, -2, -3},
        {-5, -1, 2, 3},
        {7, 1, 2, 4},
        {3, 1, 4, 1},
        {1, 1, 4, 0},
        {-1, 1, 4, 0},
        {100, 255, 100, 255},
        // 64-bit intermediate: the product does not fit in 32 bits.
        {65536, 65536, 65536, 65536},
        {2147483647, 2147483647, 2147483647, 2147483647},
        {-2147483647 - 1, 1, 1, -2147483647 - 1},
        // Division by zero and a result beyond 32 bits answer -1.
        {1, 1, 0, -1},
        {2147483647, 2, 1, -1},
        {-2147483647 - 1, -1, 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

TEST(SystemTime, CountsHundredNanosecondsSince1601) {
    uint64_t t = SystemTime100ns();
    int64_t unixSeconds = static_cast<int64_t>(t / 10000000ULL) - 11644473600LL;
    EXPECT_LE(std::llabs(unixSeconds - static_cast<int64_t>(std::time(nullptr))), 2);
    EXPECT_LE(t, SystemTime100ns());
}

TEST(Sleep, SleepsAtLeastTheTimeAsked) {
    int64_t start = MonotonicMilliseconds();
    SleepMilliseconds(30);
    EXPECT_GE(MonotonicMilliseconds() - start, 30);
    start = MonotonicMilliseconds();
    SleepMilliseconds(0);
    SleepMilliseconds(-5);
    EXPECT_LT(MonotonicMilliseconds() - start, 20);
}

}  // namespace
}  // namespace vandaro
