// The error limit of the library's Floyd-Steinberg diffusion, after the published two-pass
// quantizer: an error passes unchanged below 16, at half slope from 16 to 47, and is held at 32
// from 48 on (with its sign). Limiting keeps large errors from smearing across smooth areas.
#ifndef VANDARO_IMAGE_ERRORLIMIT_H
#define VANDARO_IMAGE_ERRORLIMIT_H

#include <array>

namespace vandaro {

constexpr int kErrorLimitRange = 512;  // errors -511..511 are looked up

constexpr int ErrorLimitOf(int e) {
    const int a = e < 0 ? -e : e;
    const int o = a < 16 ? a : a < 48 ? 16 + ((a - 16) >> 1) : 32;
    return e < 0 ? -o : o;
}

inline constexpr std::array<int, 2 * kErrorLimitRange> kErrorLimitTable = [] {
    std::array<int, 2 * kErrorLimitRange> t{};
    for (int i = 0; i < 2 * kErrorLimitRange; ++i) t[i] = ErrorLimitOf(i - kErrorLimitRange);
    return t;
}();

// The limited error of e, which must lie in -511..511. Errors of the library's diffusion always
// do: a pixel's error is at most 255 in size, so the 16ths carried into one pixel (7 from the
// left, at most 1 + 5 + 3 from the row before) sum to at most 16 x 255 + 8 before the shift.
inline int LimitError(int e) { return kErrorLimitTable[e + kErrorLimitRange]; }

}  // namespace vandaro

#endif
