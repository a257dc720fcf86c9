#include "platform/Time.h"

#include <chrono>
#include <limits>
#include <thread>

namespace vandaro {

void SleepMilliseconds(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SleepMicroseconds(int microseconds) {
    if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

uint64_t SystemTime100ns() {
    // 11644473600 seconds lie between 1601-01-01 and the Unix epoch (369 years, 89 leap days).
    constexpr uint64_t kEpochOffset100ns = 11644473600ULL * 10000000ULL;
    auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // One unit is 100 ns, so the division drops the last two digits: 1234 ns after 1970 adds 12
    // units.
    return kEpochOffset100ns + static_cast<uint64_t>(since1970.count()) / 100;
}

int64_t MonotonicMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    int64_t product = static_cast<int64_t>(a) * b;
    // |product| < 2^62 and |c| >= 1, so the halves below cannot overflow.
    bool negative = (product < 0) != (c < 0);
    uint64_t magnitude =
        product < 0 ? static_cast<uint64_t>(-product) : static_cast<uint64_t>(product);
    uint64_t divisor =
        c < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
    uint64_t quotient = (magnitude + divisor / 2) / divisor;
    if (quotient > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + (negative ? 1 : 0))
        return -1;
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(quotient))
                    : static_cast<int32_t>(quotient);
}

}  // namespace vandaro
