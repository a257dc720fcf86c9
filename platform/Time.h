// Time services: sleeping, the system time in the form the plug-in boundary uses, and the
// rounding multiply-divide of the image code.
#ifndef VANDARO_PLATFORM_TIME_H
#define VANDARO_PLATFORM_TIME_H

#include <cstdint>

namespace vandaro {

// Sleeps the calling thread for at least milliseconds ms (nothing for 0 or less).
void SleepMilliseconds(int milliseconds);
// Sleeps the calling thread for at least microseconds microseconds (nothing for 0 or less).
void SleepMicroseconds(int microseconds);

// The current UTC time as a count of 100-nanosecond intervals since 1601-01-01 00:00 UTC.
uint64_t SystemTime100ns();

// A monotonic clock in milliseconds from an arbitrary start, for measuring waits.
int64_t MonotonicMilliseconds();

// a * b / c computed in 64 bits and rounded to the nearest integer, halves away from zero.
// Answers -1 when c is 0 or when the result does not fit in 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

}  // namespace vandaro

#endif
