// The resampling pass, written once and compiled twice: ResamplePass.cpp for the baseline
// instruction set and ResamplePassAvx2.cpp with AVX2, chosen in RunResamplePass by what the
// processor reports. Both give the same bytes: the integer paths are exact and the float path
// is compiled without contraction into fused multiply-adds. Include only from those two files.
//
// Per component the horizontal pass sums value x weight over the column's list and turns the
// sum into an entry rounded to the nearest integer: the rounding half (kRoundingHalf) is added
// to the 16.16 sum before the shift by 16, then the result goes through the clamp table for
// bytes or is clamped to 0..65535 for 16-bit components. (A bare shift would round towards
// minus infinity, half a level darker on average in each of the two passes.) When every pixel
// of the list equals the first (in its colour components) the first pixel is taken unchanged.
// The vertical pass applies the same rule to the working rows. On the single-precision path
// (64-bit only) the working entries are four 32-bit integers: float sums of weight x value
// divided by 65535, limited to 0..65535 and rounded to the nearest integer, ties to even.
//
// The AVX2 compilation forms the same sums with 16-bit multiply-adds: Colour24RowFilter,
// GreyRowFilter and ByteColumnFilter for byte rows whose lists give a run of one value back by
// the sum alone (RunsComeBackBySum, so the equality test is skipped there), Colour64RowFilter
// and WordColumnFilter for 64-bit rows, and ByteRowFilter for the other byte tables. The plain
// loops above stay the baseline compilation; ResampleRows::baseline selects it in tests.
#ifndef VANDARO_FILTERS_RESAMPLE_RESAMPLEPASSIMPL_H
#define VANDARO_FILTERS_RESAMPLE_RESAMPLEPASSIMPL_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "filters/resample/ResampleKernels.h"
#include "filters/resample/ResamplePass.h"
#include "platform/Time.h"

namespace vandaro {
namespace VANDARO_PASS_NAMESPACE {

struct Grey8 {
    using T = uint8_t;  // source and output component
    using E = uint8_t;  // working entry component
    using Acc = int32_t;
    static constexpr int C = 1, EqC = 1;
};
struct Colour24 {
    using T = uint8_t;
    using E = uint8_t;
    using Acc = int32_t;
    static constexpr int C = 3, EqC = 3;
};
struct Grey16 {
    using T = uint16_t;
    using E = uint16_t;
    using Acc = int64_t;
    static constexpr int C = 1, EqC = 1;
};
struct Colour64 {
    using T = uint16_t;
    using E = uint16_t;
    using Acc = int64_t;
    static constexpr int C = 4, EqC = 3;
};

// One half in 16.16, added to every sum before it is shifted into a sample.
constexpr int32_t kRoundingHalf = 1 << (kWeightBits - 1);

inline uint8_t ToEntry(int32_t sum, const uint8_t* clamp) {
    return clamp[(sum + kRoundingHalf) >> kWeightBits];
}
inline uint16_t ToEntry(int64_t sum, const uint8_t*) {
    const int64_t v = (sum + kRoundingHalf) >> kWeightBits;
    return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

// One source row into m working entries.
template <class P>
void HorizontalRow(const typename P::T* src, typename P::E* dst, const ContributionTable& xs,
                   int32_t m, const uint8_t* clamp) {
    constexpr int C = P::C;
    for (int32_t x = 0; x < m; ++x, dst += C) {
        const Contribution* e = xs.Entries(x);
        const int32_t count = xs.Count(x);
        const typename P::T* p0 = src + static_cast<size_t>(e[0].index) * C;
        typename P::Acc s[C] = {};
        unsigned diff = 0;
        for (int32_t k = 0; k < count; ++k) {
            const typename P::T* p = src + static_cast<size_t>(e[k].index) * C;
            const typename P::Acc w = e[k].weight;
            for (int c = 0; c < C; ++c) s[c] += static_cast<typename P::Acc>(p[c]) * w;
            for (int c = 0; c < P::EqC; ++c) diff |= static_cast<unsigned>(p[c] ^ p0[c]);
        }
        if (!diff) {
            for (int c = 0; c < C; ++c) dst[c] = p0[c];
        } else {
            for (int c = 0; c < C; ++c) dst[c] = ToEntry(s[c], clamp);
        }
    }
}

// The 24-bit row, the hot case, written out so the compiler keeps the sums in registers.
template <>
void HorizontalRow<Colour24>(const uint8_t* src, uint8_t* dst, const ContributionTable& xs,
                             int32_t m, const uint8_t* clamp) {
    for (int32_t x = 0; x < m; ++x, dst += 3) {
        const Contribution* e = xs.Entries(x);
        const int32_t count = xs.Count(x);
        const uint8_t* p0 = src + static_cast<size_t>(e[0].index) * 3;
        const unsigned b0 = p0[0], g0 = p0[1], r0 = p0[2];
        int32_t sb = 0, sg = 0, sr = 0;
        unsigned diff = 0;
        for (int32_t k = 0; k < count; ++k) {
            const uint8_t* p = src + static_cast<size_t>(e[k].index) * 3;
            const int32_t w = e[k].weight;
            const unsigned b = p[0], g = p[1], r = p[2];
            sb += static_cast<int32_t>(b) * w;
            sg += static_cast<int32_t>(g) * w;
            sr += static_cast<int32_t>(r) * w;
            diff |= (b ^ b0) | (g ^ g0) | (r ^ r0);
        }
        if (!diff) {
            dst[0] = static_cast<uint8_t>(b0);
            dst[1] = static_cast<uint8_t>(g0);
            dst[2] = static_cast<uint8_t>(r0);
        } else {
            dst[0] = ToEntry(sb, clamp);
            dst[1] = ToEntry(sg, clamp);
            dst[2] = ToEntry(sr, clamp);
        }
    }
}

// Working rows into one output row. acc and diff hold m x C elements.
template <class P>
void VerticalRow(const typename P::E* const* rows, const Contribution* e, int32_t count,
                 typename P::T* dst, int32_t m, typename P::Acc* acc, typename P::E* diff,
                 const uint8_t* clamp) {
    constexpr int C = P::C;
    const size_t len = static_cast<size_t>(m) * C;
    const typename P::E* r0 = rows[0];
    {
        const typename P::Acc w = e[0].weight;
        for (size_t i = 0; i < len; ++i) {
            acc[i] = static_cast<typename P::Acc>(r0[i]) * w;
            diff[i] = 0;
        }
    }
    for (int32_t k = 1; k < count; ++k) {
        const typename P::E* r = rows[k];
        const typename P::Acc w = e[k].weight;
        for (size_t i = 0; i < len; ++i) {
            acc[i] += static_cast<typename P::Acc>(r[i]) * w;
            diff[i] |= static_cast<typename P::E>(r[i] ^ r0[i]);
        }
    }
    for (int32_t x = 0; x < m; ++x) {
        const size_t i = static_cast<size_t>(x) * C;
        unsigned d = 0;
        for (int c = 0; c < P::EqC; ++c) d |= diff[i + c];
        if (!d) {
            for (int c = 0; c < C; ++c) dst[i + c] = r0[i + c];
        } else {
            for (int c = 0; c < C; ++c) dst[i + c] = ToEntry(acc[i + c], clamp);
        }
    }
}

// The single-precision path: 64-bit rows, working entries of four int32.
inline int32_t RoundLimited(float v) {
    v = v / 65535.0f;
    if (v > 65535.0f) v = 65535.0f;
    if (v < 0.0f) v = 0.0f;
    return static_cast<int32_t>(std::nearbyint(v));
}

void HorizontalRowFloat(const uint16_t* src, int32_t* dst, const ContributionTable& xs, int32_t m) {
    for (int32_t x = 0; x < m; ++x, dst += 4) {
        const Contribution* e = xs.Entries(x);
        const int32_t count = xs.Count(x);
        const uint16_t* p0 = src + static_cast<size_t>(e[0].index) * 4;
        float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        unsigned diff = 0;
        for (int32_t k = 0; k < count; ++k) {
            const uint16_t* p = src + static_cast<size_t>(e[k].index) * 4;
            const float w = static_cast<float>(e[k].weight);
            for (int c = 0; c < 4; ++c) s[c] += w * static_cast<float>(p[c]);
            for (int c = 0; c < 3; ++c) diff |= static_cast<unsigned>(p[c] ^ p0[c]);
        }
        for (int c = 0; c < 4; ++c) dst[c] = diff ? RoundLimited(s[c]) : p0[c];
    }
}

void VerticalRowFloat(const int32_t* const* rows, const Contribution* e, int32_t count,
                      uint16_t* dst, int32_t m, float* acc, int32_t* diff) {
    const size_t len = static_cast<size_t>(m) * 4;
    const int32_t* r0 = rows[0];
    for (size_t i = 0; i < len; ++i) {
        acc[i] = 0.0f;
        diff[i] = 0;
    }
    for (int32_t k = 0; k < count; ++k) {
        const int32_t* r = rows[k];
        const float w = static_cast<float>(e[k].weight);
        for (size_t i = 0; i < len; ++i) {
            acc[i] += static_cast<float>(r[i]) * w;
            diff[i] |= r[i] ^ r0[i];
        }
    }
    for (int32_t x = 0; x < m; ++x) {
        const size_t i = static_cast<size_t>(x) * 4;
        const bool same = !(diff[i] | diff[i + 1] | diff[i + 2]);
        for (int c = 0; c < 4; ++c)
            dst[i + c] = same ? static_cast<uint16_t>(r0[i + c])
                              : static_cast<uint16_t>(RoundLimited(acc[i + c]));
    }
}

bool ReportRow(const ResampleRows& job, int32_t k, int32_t total) {
    if (!job.progress) return true;
    const int32_t p = MulDiv(k, 100, total);
    if (p == MulDiv(k - 1, 100, total)) return true;
    return job.progress(job.progressData, p, 100) != 0;
}

// Working rows: a ring of `slots` rows of `rowBytes`, row r in slot r % slots.
struct Ring {
    std::vector<uint8_t> bytes;
    size_t rowBytes = 0;
    int32_t slots = 0;
};

// Slots the ring needs so that the rows output row y takes are all still held when it is
// formed, source rows being filtered in increasing order up to the highest row needed so far.
int32_t RingSlots(const ContributionTable& ys) {
    int32_t highestSoFar = -1, slots = 1;
    for (int32_t y = ys.First(); y < ys.End(); ++y) {
        const Contribution* e = ys.Entries(y);
        int32_t lo = e[0].index, hi = e[0].index;
        for (int32_t k = 1; k < ys.Count(y); ++k) {
            lo = std::min(lo, e[k].index);
            hi = std::max(hi, e[k].index);
        }
        highestSoFar = std::max(highestSoFar, hi);
        slots = std::max(slots, highestSoFar - lo + 1);
    }
    return std::min(slots, ys.HighestIndex() - ys.LowestIndex() + 1);
}

// Whether every list of the table gives a run of one byte value v back as v by its sum
// alone, so the equal-pixel rule of the byte layouts changes no result and the passes may skip
// its test. For a list whose weights sum to W the sum of a run is v x W, and
// (v x W + 32768) >> 16 is v exactly when 255 x (65536 - W) <= 32768 (W up to 65536) or
// 255 x (W - 65536) < 32768 (W above); the truncations of the weights leave W within a few
// units of 65536 for lists of tens of entries.
inline bool RunsComeBackBySum(const ContributionTable& t) {
    for (int32_t i = t.First(); i < t.End(); ++i) {
        const Contribution* e = t.Entries(i);
        int64_t w = 0;
        for (int32_t k = 0; k < t.Count(i); ++k) w += e[k].weight;
        const int64_t d = w - 65536;
        if (d <= 0 ? 255 * -d > 32768 : 255 * d >= 32768) return false;
    }
    return true;
}

// Whether list x of the table takes consecutive source indices (all but the few lists at the
// edges, whose indices mirror).
inline bool Consecutive(const ContributionTable& xs, int32_t x) {
    const Contribution* e = xs.Entries(x);
    const int32_t count = xs.Count(x);
    for (int32_t k = 1; k < count; ++k)
        if (e[k].index != e[0].index + k) return false;
    return count > 0;
}

#ifdef VANDARO_PASS_AVX2
template <typename V>
struct Aligned {  // 32-byte aligned storage for vector lanes
    using value_type = V;
    Aligned() = default;
    template <typename U>
    Aligned(const Aligned<U>&) {}
    V* allocate(size_t n) {
        return static_cast<V*>(::operator new (n * sizeof(V), std::align_val_t{32}));
    }
    void deallocate(V* p, size_t) { ::operator delete (p, std::align_val_t{32}); }
    bool operator==(const Aligned&) const { return true; }
};

inline int32_t HorizontalSum(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return _mm_cvtsi128_si32(s);
}

// The scalar rule for one pixel of C bytes (the lists at the edges, whose indices mirror).
template <int C>
void BytePixel(const uint8_t* src, uint8_t* dst, const Contribution* e, int32_t count,
               const uint8_t* clamp) {
    const uint8_t* p0 = src + static_cast<size_t>(e[0].index) * C;
    int32_t s[C] = {};
    unsigned diff = 0;
    for (int32_t k = 0; k < count; ++k) {
        const uint8_t* p = src + static_cast<size_t>(e[k].index) * C;
        for (int c = 0; c < C; ++c) {
            s[c] += static_cast<int32_t>(p[c]) * e[k].weight;
            diff |= static_cast<unsigned>(p[c] ^ p0[c]);
        }
    }
    for (int c = 0; c < C; ++c) dst[c] = diff ? ToEntry(s[c], clamp) : p0[c];
}

// The horizontal pass of 24-bit rows for tables whose runs come back by their sums
// (RunsComeBackBySum), so no equality test is made. Each source row is first spread into
// pairs of pixels, 16 bytes each: the pair of p and p + 1 holds their 16-bit components as
// (b p, b p+1, g p, g p+1, r p, r p+1, 0, 0). The pairs that start at even pixels are kept in
// one array and those that start at odd pixels in another, so 32 bytes from either array hold
// four consecutive pixels, and a list of consecutive indices from s is a multiply-add of 32
// bytes every 4 pixels from s with its weights laid out the same way, ending as the four sums
// (b, g, r, 0) of the two halves added. Weights that all fit 16 bits take one multiply-add a entry; otherwise each is
// split as w = a x 256 + b (b the low byte), both fitting 16 bits, and the sum is
// (sum(v a) << 8) + sum(v b), exact in 32 bits. The sums are the scalar pass's to the bit, and
// the saturating packs clamp as the table does.
class Colour24RowFilter {
public:
    // False when memory is short.
    bool Init(const ContributionTable& xs, int32_t n, int32_t m) {
        n_ = n;
        split_ = false;
        chunks_ = 1;
        try {
            plan_.assign(static_cast<size_t>(m), Column{});
            for (int32_t x = 0; x < m; ++x) {
                const Contribution* e = xs.Entries(x);
                const int32_t count = xs.Count(x);
                plan_[x].vector = Consecutive(xs, x);
                if (!plan_[x].vector) continue;
                for (int32_t k = 0; k < count; ++k)
                    split_ = split_ || e[k].weight < -32768 || e[k].weight > 32767;
                chunks_ = std::max(chunks_, (count + 3) / 4);
            }
            // Pairs of each parity, with room for reads of up to chunks_ x 4 pixels from the
            // last start; what lies past the row stays 0.
            half_ = static_cast<size_t>(n / 2 + 2 * chunks_ + 2);
            pairs_.assign(half_ * 2 * 8, 0);
            const size_t perChunk = split_ ? 32 : 16;  // 16-bit weights of a chunk
            weights_.assign(static_cast<size_t>(m) * chunks_ * perChunk, 0);
            for (int32_t x = 0; x < m; ++x) {
                if (!plan_[x].vector) continue;
                const Contribution* e = xs.Entries(x);
                const int32_t start = e[0].index;
                plan_[x].pairs = static_cast<uint32_t>(static_cast<size_t>(start & 1) * half_ +
                                                       static_cast<size_t>(start / 2));
                int16_t* w = weights_.data() + static_cast<size_t>(x) * chunks_ * perChunk;
                for (int32_t k = 0; k < xs.Count(x); ++k) {
                    // Tap k sits in chunk k / 4, half (k / 2) % 2, pair position k % 2.
                    const size_t at = static_cast<size_t>(k / 4) * perChunk +
                                      static_cast<size_t>((k / 2) % 2) * 8 + k % 2;
                    const int32_t weight = e[k].weight;
                    for (int c = 0; c < 3; ++c) {
                        if (split_) {
                            w[at + 2 * c] = static_cast<int16_t>(weight >> 8);
                            w[at + 16 + 2 * c] = static_cast<int16_t>(weight & 255);
                        } else {
                            w[at + 2 * c] = static_cast<int16_t>(weight);
                        }
                    }
                }
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    void Row(const uint8_t* src, uint8_t* dst, const ContributionTable& xs, const uint8_t* clamp) {
        Spread(src);
        if (split_) return Columns<0, true>(src, dst, xs, clamp);
        switch (chunks_) {
        case 1:
            return Columns<1, false>(src, dst, xs, clamp);
        case 2:
            return Columns<2, false>(src, dst, xs, clamp);
        case 3:
            return Columns<3, false>(src, dst, xs, clamp);
        case 4:
            return Columns<4, false>(src, dst, xs, clamp);
        case 5:
            return Columns<5, false>(src, dst, xs, clamp);
        case 6:
            return Columns<6, false>(src, dst, xs, clamp);
        default:
            return Columns<0, false>(src, dst, xs, clamp);
        }
    }

private:
    struct Column {
        uint32_t pairs = 0;   // the first pair of its list, in 16-byte units
        bool vector = false;  // consecutive indices; the others take the scalar rule
    };

    // The output row: kChunks chunks a column (0: chunks_, counted at run time), kSplit for
    // weights split in two bytes.
    template <int kChunks, bool kSplit>
    void Columns(const uint8_t* src, uint8_t* dst, const ContributionTable& xs,
                 const uint8_t* clamp) const {
        const int32_t chunks = kChunks ? kChunks : chunks_;
        const auto* pairs = reinterpret_cast<const __m128i*>(pairs_.data());
        const auto* weights = reinterpret_cast<const __m256i*>(weights_.data());
        const Column* plan = plan_.data();
        const int32_t m = static_cast<int32_t>(plan_.size());
        const __m128i half = _mm_set1_epi32(kRoundingHalf);
        for (int32_t x = 0; x < m; ++x, dst += 3) {
            if (!plan[x].vector) {
                BytePixel<3>(src, dst, xs.Entries(x), xs.Count(x), clamp);
                continue;
            }
            // Four pixels from the start every 32 bytes of the pairs of its parity.
            const auto* e = reinterpret_cast<const __m256i*>(pairs + plan[x].pairs);
            const __m256i* w = weights + static_cast<size_t>(x) * chunks * (kSplit ? 2 : 1);
            __m256i acc;
            if constexpr (!kSplit) {
                acc = _mm256_madd_epi16(_mm256_loadu_si256(e), _mm256_load_si256(w));
                for (int32_t k = 1; k < chunks; ++k)
                    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_loadu_si256(e + k),
                                                                  _mm256_load_si256(w + k)));
            } else {
                __m256i high = _mm256_setzero_si256(), low = _mm256_setzero_si256();
                for (int32_t k = 0; k < chunks; ++k) {
                    const __m256i v = _mm256_loadu_si256(e + k);
                    high =
                        _mm256_add_epi32(high, _mm256_madd_epi16(v, _mm256_load_si256(w + 2 * k)));
                    low = _mm256_add_epi32(low,
                                           _mm256_madd_epi16(v, _mm256_load_si256(w + 2 * k + 1)));
                }
                acc = _mm256_add_epi32(_mm256_slli_epi32(high, 8), low);
            }
            __m128i s =
                _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
            s = _mm_srai_epi32(_mm_add_epi32(s, half), kWeightBits);
            s = _mm_packus_epi16(_mm_packs_epi32(s, s), s);
            // The fourth byte lands on the next pixel, written after; not past the last.
            if (x + 1 < m) {
                _mm_storeu_si32(dst, s);
            } else {
                const uint32_t bgr = static_cast<uint32_t>(_mm_cvtsi128_si32(s));
                dst[0] = static_cast<uint8_t>(bgr);
                dst[1] = static_cast<uint8_t>(bgr >> 8);
                dst[2] = static_cast<uint8_t>(bgr >> 16);
            }
        }
    }

    // The pairs of one source row (see the class comment); components of pixels past the end
    // are 0 (their weights are 0). 16 bytes read from pixel 2i give the even pairs i and i + 1
    // and, from pixel 2i + 1, the odd pairs i and i + 1.
    void Spread(const uint8_t* src) {
        const __m256i pick =
            _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1, 6, -1, 9, -1,
                             7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1);
        auto* even = reinterpret_cast<__m128i*>(pairs_.data());
        __m128i* odd = even + half_;
        auto spread = [&](const uint8_t* from, int32_t i) {
            const __m256i e = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(
                                                      reinterpret_cast<const __m128i*>(from))),
                                                  pick);
            const __m256i o = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(
                                                      reinterpret_cast<const __m128i*>(from + 3))),
                                                  pick);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(even + i), e);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(odd + i), o);
        };
        // Pixel 2i + 1 and the 16 bytes from it lie in the row while 6i + 19 <= 3n.
        const int32_t n = n_;
        int32_t i = 0;
        for (; 6 * static_cast<int64_t>(i) + 19 <= 3 * static_cast<int64_t>(n); i += 2)
            spread(src + 6 * static_cast<size_t>(i), i);
        uint8_t tail[64] = {};
        if (2 * i < n)
            std::memcpy(tail, src + 6 * static_cast<size_t>(i), 3 * static_cast<size_t>(n - 2 * i));
        for (int32_t q = 0; 2 * i < n; i += 2, q += 2) spread(tail + 6 * q, i);
    }

    int32_t n_ = 0;
    int32_t chunks_ = 1;  // chunks of four taps a column, the most any list needs
    size_t half_ = 0;     // pairs of one parity
    bool split_ = false;
    std::vector<Column> plan_;
    std::vector<int16_t, Aligned<int16_t>> weights_;  // chunks_ x 16 (split: 32) a column
    std::vector<int16_t, Aligned<int16_t>> pairs_;    // even pairs, then odd pairs
};

// The horizontal pass of 8-bit grey rows for tables whose runs come back by their sums. The
// row is widened to 16 bits once; a list of consecutive indices from s is then a multiply-add
// of the values from s, 16 at a time, with its weights (split as in Colour24RowFilter where
// they do not fit 16 bits). The eight partial sums of four columns are folded together by
// horizontal adds and rounded, clamped and stored as four bytes at once.
class GreyRowFilter {
public:
    bool Init(const ContributionTable& xs, int32_t n, int32_t m) {
        n_ = n;
        split_ = false;
        chunks_ = 1;
        try {
            plan_.assign(static_cast<size_t>(m), -1);
            for (int32_t x = 0; x < m; ++x) {
                if (!Consecutive(xs, x)) continue;
                plan_[x] = xs.Entries(x)[0].index;
                for (int32_t k = 0; k < xs.Count(x); ++k)
                    split_ = split_ || xs.Entries(x)[k].weight < -32768 ||
                             xs.Entries(x)[k].weight > 32767;
                chunks_ = std::max(chunks_, (xs.Count(x) + 15) / 16);
            }
            const size_t perChunk = split_ ? 32 : 16;
            weights_.assign(static_cast<size_t>(m) * chunks_ * perChunk, 0);
            for (int32_t x = 0; x < m; ++x) {
                if (plan_[x] < 0) continue;
                int16_t* w = weights_.data() + static_cast<size_t>(x) * chunks_ * perChunk;
                for (int32_t k = 0; k < xs.Count(x); ++k) {
                    const int32_t weight = xs.Entries(x)[k].weight;
                    const size_t at = static_cast<size_t>(k / 16) * perChunk + k % 16;
                    if (split_) {
                        w[at] = static_cast<int16_t>(weight >> 8);
                        w[at + 16] = static_cast<int16_t>(weight & 255);
                    } else {
                        w[at] = static_cast<int16_t>(weight);
                    }
                }
            }
            // Room for chunks_ x 16 values read from the last start; 0 past the row.
            values_.assign(static_cast<size_t>(n) + 16 * chunks_ + 16, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    void Row(const uint8_t* src, uint8_t* dst, const ContributionTable& xs, const uint8_t* clamp) {
        int16_t* v = values_.data();
        int32_t i = 0;
        for (; i + 16 <= n_; i += 16)
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(v + i),
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i))));
        for (; i < n_; ++i) v[i] = src[i];
        if (split_) return Columns<0, true>(src, dst, xs, clamp);
        switch (chunks_) {
        case 1:
            return Columns<1, false>(src, dst, xs, clamp);
        case 2:
            return Columns<2, false>(src, dst, xs, clamp);
        case 3:
            return Columns<3, false>(src, dst, xs, clamp);
        default:
            return Columns<0, false>(src, dst, xs, clamp);
        }
    }

private:
    template <int kChunks, bool kSplit>
    void Columns(const uint8_t* src, uint8_t* dst, const ContributionTable& xs,
                 const uint8_t* clamp) const {
        const int32_t chunks = kChunks ? kChunks : chunks_;
        const int16_t* values = values_.data();
        const auto* weights = reinterpret_cast<const __m256i*>(weights_.data());
        const int32_t* plan = plan_.data();
        const auto m = static_cast<int32_t>(plan_.size());
        __m256i acc[4];
        int32_t held = 0;  // columns in acc, ending at x - 1
        auto flush = [&](int32_t end) {
            for (int32_t k = held; k < 4; ++k) acc[k] = _mm256_setzero_si256();
            const __m256i pairs = _mm256_hadd_epi32(_mm256_hadd_epi32(acc[0], acc[1]),
                                                    _mm256_hadd_epi32(acc[2], acc[3]));
            __m128i s =
                _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
            s = _mm_srai_epi32(_mm_add_epi32(s, _mm_set1_epi32(kRoundingHalf)), kWeightBits);
            s = _mm_packus_epi16(_mm_packs_epi32(s, s), s);
            if (held == 4) {
                _mm_storeu_si32(dst + end - 4, s);
            } else {
                alignas(16) uint8_t bytes[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(bytes), s);
                std::memcpy(dst + end - held, bytes, static_cast<size_t>(held));
            }
            held = 0;
        };
        for (int32_t x = 0; x < m; ++x) {
            if (plan[x] < 0) {
                if (held) flush(x);
                BytePixel<1>(src, dst + x, xs.Entries(x), xs.Count(x), clamp);
                continue;
            }
            const auto* e = reinterpret_cast<const __m256i*>(values + plan[x]);
            const __m256i* w = weights + static_cast<size_t>(x) * chunks * (kSplit ? 2 : 1);
            __m256i sum;
            if constexpr (!kSplit) {
                sum = _mm256_madd_epi16(_mm256_loadu_si256(e), _mm256_load_si256(w));
                for (int32_t k = 1; k < chunks; ++k)
                    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_loadu_si256(e + k),
                                                                  _mm256_load_si256(w + k)));
            } else {
                __m256i high = _mm256_setzero_si256(), low = _mm256_setzero_si256();
                for (int32_t k = 0; k < chunks; ++k) {
                    const __m256i v = _mm256_loadu_si256(e + k);
                    high =
                        _mm256_add_epi32(high, _mm256_madd_epi16(v, _mm256_load_si256(w + 2 * k)));
                    low = _mm256_add_epi32(low,
                                           _mm256_madd_epi16(v, _mm256_load_si256(w + 2 * k + 1)));
                }
                sum = _mm256_add_epi32(_mm256_slli_epi32(high, 8), low);
            }
            acc[held++] = sum;
            if (held == 4) flush(x + 1);
        }
        if (held) flush(m);
    }

    int32_t n_ = 0;
    int32_t chunks_ = 1;  // chunks of 16 taps a column, the most any list needs
    bool split_ = false;
    std::vector<int32_t> plan_;  // first index of a consecutive list, -1 for the scalar rule
    std::vector<int16_t, Aligned<int16_t>> weights_;  // chunks_ x 16 (split: 32) a column
    std::vector<int16_t> values_;
};

// The horizontal pass of 64-bit rows (four 16-bit components) with AVX2. Each source row is
// spread into pairs of pixels as in Colour24RowFilter, (b p, b p+1, g p, g p+1, r p, r p+1,
// a p, a p+1), each value stored as v - 32768 so that it fits a signed 16-bit lane; the
// weights are split as w = a x 256 + b (b the low byte), and a list's sum is
// (sum(v' a) << 8) + sum(v' b) + 32768 x (sum of its weights), exact: the first two stay within
// 32 bits for lists of up to 256 entries, the rest is formed in 64 bits. The equality rule is
// the scalar pass's: when the first three components of every pixel of the list equal the
// first pixel's, that pixel is taken unchanged.
class Colour64RowFilter {
public:
    // False when memory is short; *suits false when a consecutive list is too long.
    bool Init(const ContributionTable& xs, int32_t n, int32_t m, bool* suits) {
        n_ = n;
        chunks_ = 1;
        *suits = true;
        try {
            plan_.assign(static_cast<size_t>(m), Column{});
            for (int32_t x = 0; x < m; ++x) {
                if (!Consecutive(xs, x)) continue;
                if (xs.Count(x) > 256) *suits = false;
                plan_[x].vector = true;
                chunks_ = std::max(chunks_, (xs.Count(x) + 3) / 4);
            }
            if (!*suits) return true;
            half_ = static_cast<size_t>(n / 2 + 2 * chunks_ + 2);
            pairs_.assign(half_ * 2 * 8, 0);
            weights_.assign(static_cast<size_t>(m) * chunks_ * 32, 0);
            masks_.assign(static_cast<size_t>(m) * chunks_ * 16, 0);
            for (int32_t x = 0; x < m; ++x) {
                if (!plan_[x].vector) continue;
                const Contribution* e = xs.Entries(x);
                const int32_t start = e[0].index;
                plan_[x].pairs = static_cast<uint32_t>(static_cast<size_t>(start & 1) * half_ +
                                                       static_cast<size_t>(start / 2));
                plan_[x].first = start;
                int16_t* w = weights_.data() + static_cast<size_t>(x) * chunks_ * 32;
                int16_t* mk = masks_.data() + static_cast<size_t>(x) * chunks_ * 16;
                int64_t sum = 0;
                for (int32_t k = 0; k < xs.Count(x); ++k) {
                    const int32_t weight = e[k].weight;
                    sum += weight;
                    const size_t at = static_cast<size_t>((k / 2) % 2) * 8 + k % 2;
                    for (int c = 0; c < 4; ++c) {
                        w[static_cast<size_t>(k / 4) * 32 + at + 2 * c] =
                            static_cast<int16_t>(weight >> 8);
                        w[static_cast<size_t>(k / 4) * 32 + 16 + at + 2 * c] =
                            static_cast<int16_t>(weight & 255);
                        if (c < 3) mk[static_cast<size_t>(k / 4) * 16 + at + 2 * c] = -1;
                    }
                }
                plan_[x].offset = sum * 32768 + kRoundingHalf;
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    void Row(const uint16_t* src, uint16_t* dst, const ContributionTable& xs) {
        Spread(src);
        const auto* pairs = reinterpret_cast<const __m128i*>(pairs_.data());
        const auto* weights = reinterpret_cast<const __m256i*>(weights_.data());
        const auto* masks = reinterpret_cast<const __m256i*>(masks_.data());
        const Column* plan = plan_.data();
        const auto m = static_cast<int32_t>(plan_.size());
        const int32_t chunks = chunks_;
        const __m256i top = _mm256_set1_epi64x(int64_t{65535} << 16 | 0xFFFF);
        for (int32_t x = 0; x < m; ++x, dst += 4) {
            if (!plan[x].vector) {
                WordPixel(src, dst, xs.Entries(x), xs.Count(x));
                continue;
            }
            const auto* e = reinterpret_cast<const __m256i*>(pairs + plan[x].pairs);
            const __m256i* w = weights + static_cast<size_t>(x) * chunks * 2;
            const __m256i* mk = masks + static_cast<size_t>(x) * chunks;
            // The first pixel's value in both places of every pair.
            const __m128i p0 = _mm_loadu_si128(pairs + plan[x].pairs);
            const __m256i first = _mm256_broadcastsi128_si256(
                _mm_shufflehi_epi16(_mm_shufflelo_epi16(p0, 0xA0), 0xA0));
            __m256i high = _mm256_setzero_si256(), low = _mm256_setzero_si256();
            __m256i diff = _mm256_setzero_si256();
            for (int32_t k = 0; k < chunks; ++k) {
                const __m256i v = _mm256_loadu_si256(e + k);
                high = _mm256_add_epi32(high, _mm256_madd_epi16(v, _mm256_load_si256(w + 2 * k)));
                low = _mm256_add_epi32(low, _mm256_madd_epi16(v, _mm256_load_si256(w + 2 * k + 1)));
                diff = _mm256_or_si256(
                    diff, _mm256_and_si256(_mm256_xor_si256(v, first), _mm256_load_si256(mk + k)));
            }
            if (_mm256_testz_si256(diff, diff)) {
                std::memcpy(dst, src + static_cast<size_t>(plan[x].first) * 4, 8);
                continue;
            }
            const __m128i h =
                _mm_add_epi32(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
            const __m128i l =
                _mm_add_epi32(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
            __m256i sum =
                _mm256_add_epi64(_mm256_add_epi64(_mm256_slli_epi64(_mm256_cvtepi32_epi64(h), 8),
                                                  _mm256_cvtepi32_epi64(l)),
                                 _mm256_set1_epi64x(plan[x].offset));
            // (sum >> 16) limited to 0 .. 65535: limit the sum first, then shift.
            sum = _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), sum), sum);
            sum = _mm256_blendv_epi8(sum, top, _mm256_cmpgt_epi64(sum, top));
            const __m256i words = _mm256_srli_epi64(sum, 16);
            // The low 16 bits of each 64-bit lane, in order.
            const __m256i packed = _mm256_permutevar8x32_epi32(
                _mm256_shuffle_epi8(
                    words,
                    _mm256_setr_epi8(0, 1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0,
                                     1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
        }
    }

private:
    struct Column {
        int64_t offset = 0;   // 32768 x the sum of the weights, and the rounding half
        uint32_t pairs = 0;   // the first pair of its list, in 16-byte units
        int32_t first = 0;    // the first pixel
        bool vector = false;  // consecutive indices; the others take the scalar rule
    };

    // The scalar rule for one pixel (the lists at the edges).
    static void WordPixel(const uint16_t* src, uint16_t* dst, const Contribution* e,
                          int32_t count) {
        const uint16_t* p0 = src + static_cast<size_t>(e[0].index) * 4;
        int64_t s[4] = {};
        unsigned diff = 0;
        for (int32_t k = 0; k < count; ++k) {
            const uint16_t* p = src + static_cast<size_t>(e[k].index) * 4;
            for (int c = 0; c < 4; ++c) s[c] += static_cast<int64_t>(p[c]) * e[k].weight;
            for (int c = 0; c < 3; ++c) diff |= static_cast<unsigned>(p[c] ^ p0[c]);
        }
        for (int c = 0; c < 4; ++c) dst[c] = diff ? ToEntry(s[c], nullptr) : p0[c];
    }

    // The pairs of one source row, values less 32768; 0 past the end (their weights are 0).
    // 16 bytes from pixel 2i hold the even pair i, from pixel 2i + 1 the odd pair i.
    void Spread(const uint16_t* src) {
        const __m128i pick = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
        const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(-32768));
        auto* even = reinterpret_cast<__m128i*>(pairs_.data());
        __m128i* odd = even + half_;
        const int32_t n = n_;
        auto pair = [&](const uint16_t* from) {
            return _mm_xor_si128(
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), pick),
                bias);
        };
        int32_t i = 0;
        for (; 2 * i + 2 < n; ++i) {  // pixels 2i .. 2i + 2 are in the row
            _mm_storeu_si128(even + i, pair(src + 8 * static_cast<size_t>(i)));
            _mm_storeu_si128(odd + i, pair(src + 8 * static_cast<size_t>(i) + 4));
        }
        // The last pairs take 0 for the pixel past the end (the value -32768 stored).
        for (; 2 * i < n; ++i) {
            uint16_t tail[12] = {};
            for (int32_t q = 2 * i; q < n && q < 2 * i + 3; ++q)
                std::memcpy(tail + 4 * (q - 2 * i), src + 4 * static_cast<size_t>(q), 8);
            _mm_storeu_si128(even + i, pair(tail));
            _mm_storeu_si128(odd + i, pair(tail + 4));
        }
    }

    int32_t n_ = 0;
    int32_t chunks_ = 1;
    size_t half_ = 0;
    std::vector<Column> plan_;
    std::vector<int16_t, Aligned<int16_t>> weights_;  // chunks_ x 32 a column: high, low
    std::vector<int16_t, Aligned<int16_t>> masks_;    // chunks_ x 16 a column: the compared lanes
    std::vector<int16_t, Aligned<int16_t>> pairs_;    // even pairs, then odd pairs
};

// The vertical pass of byte rows (8-bit grey and 24-bit) for tables whose runs come back by
// their sums and whose weights are within +-65534. The taps go in pairs of rows (a, b) with
// 16-bit weights (wa, wb): two taps whose weights fit 16 bits, or one tap whose weight is split
// in two halves over the same row. The bytes of a and b are interleaved and widened so that one
// multiply-add forms a x wa + b x wb for eight samples; 32 samples are summed over every pair
// in registers, rounded, and packed back in their order by the saturating packs.
class ByteColumnFilter {
public:
    static bool Suits(const ContributionTable& ys) {
        for (int32_t i = ys.First(); i < ys.End(); ++i)
            for (int32_t k = 0; k < ys.Count(i); ++k)
                if (ys.Entries(i)[k].weight < -65534 || ys.Entries(i)[k].weight > 65534)
                    return false;
        return RunsComeBackBySum(ys);
    }

    bool Init(int32_t capacity) {
        try {
            pairs_.resize(static_cast<size_t>(capacity));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    void Row(const uint8_t* const* rows, const Contribution* e, int32_t count, uint8_t* dst,
             size_t len) {
        auto fits = [](int32_t w) { return w >= -32768 && w <= 32767; };
        auto pack = [](int32_t wa, int32_t wb) {
            return static_cast<int32_t>((static_cast<uint32_t>(wa) & 0xFFFF) |
                                        (static_cast<uint32_t>(wb) << 16));
        };
        size_t pairs = 0;
        for (int32_t k = 0; k < count;) {
            const int32_t w = e[k].weight;
            Pair& p = pairs_[pairs++];
            p.a = rows[k];
            if (fits(w) && k + 1 < count && fits(e[k + 1].weight)) {
                p.b = rows[k + 1];
                p.weights = pack(w, e[k + 1].weight);
                k += 2;
            } else {
                p.b = rows[k];
                p.weights = fits(w) ? pack(w, 0) : pack(w / 2, w - w / 2);
                k += 1;
            }
        }
        const __m256i zero = _mm256_setzero_si256();
        const __m256i half = _mm256_set1_epi32(kRoundingHalf);
        for (size_t i = 0; i < len; i += 32) {
            __m256i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
            for (size_t k = 0; k < pairs; ++k) {
                const Pair& p = pairs_[k];
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.a + i));
                const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.b + i));
                const __m256i w = _mm256_set1_epi32(p.weights);
                const __m256i lo = _mm256_unpacklo_epi8(a, b);
                const __m256i hi = _mm256_unpackhi_epi8(a, b);
                s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w));
                s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w));
                s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w));
                s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w));
            }
            s0 = _mm256_srai_epi32(_mm256_add_epi32(s0, half), kWeightBits);
            s1 = _mm256_srai_epi32(_mm256_add_epi32(s1, half), kWeightBits);
            s2 = _mm256_srai_epi32(_mm256_add_epi32(s2, half), kWeightBits);
            s3 = _mm256_srai_epi32(_mm256_add_epi32(s3, half), kWeightBits);
            const __m256i bytes =
                _mm256_packus_epi16(_mm256_packs_epi32(s0, s1), _mm256_packs_epi32(s2, s3));
            if (i + 32 <= len) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), bytes);
            } else {
                alignas(32) uint8_t last[32];
                _mm256_store_si256(reinterpret_cast<__m256i*>(last), bytes);
                std::memcpy(dst + i, last, len - i);
            }
        }
    }

private:
    struct Pair {
        const uint8_t* a;
        const uint8_t* b;
        int32_t weights;  // wa in the low half, wb in the high half
    };
    std::vector<Pair> pairs_;
};

// The vertical pass of 64-bit rows with AVX2, for tables whose lists have at most 256 entries.
// The taps go in pairs of rows whose values, less 32768, are interleaved so that one
// multiply-add forms a' x wa + b' x wb for eight components; the weights are split in a high
// and a low byte as in Colour64RowFilter. With C = 32768 x (sum of the weights + 1), split as
// C = 256 x Ch + Cl, the rounded entry (sum + 32768) >> 16 is
// (high + Ch + ((low + Cl) >> 8)) >> 8, every step within 32 bits, then limited to 0 .. 65535
// by the saturating pack. A pixel whose first three components are the same in every row of the
// list takes the first row's pixel, as in the scalar pass.
class WordColumnFilter {
public:
    static bool Suits(const ContributionTable& ys) {
        for (int32_t i = ys.First(); i < ys.End(); ++i)
            if (ys.Count(i) > 256) return false;
        return true;
    }

    bool Init(int32_t capacity) {
        try {
            pairs_.resize(static_cast<size_t>(capacity));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    void Row(const uint16_t* const* rows, const Contribution* e, int32_t count, uint16_t* dst,
             size_t len) {
        auto pack = [](int32_t a, int32_t b) {
            return static_cast<int32_t>((static_cast<uint32_t>(a) & 0xFFFF) |
                                        (static_cast<uint32_t>(b) << 16));
        };
        size_t pairs = 0;
        int64_t sum = 0;
        for (int32_t k = 0; k < count; k += 2) {
            const int32_t wa = e[k].weight;
            const int32_t wb = k + 1 < count ? e[k + 1].weight : 0;
            sum += static_cast<int64_t>(wa) + wb;
            Pair& p = pairs_[pairs++];
            p.a = rows[k];
            p.b = k + 1 < count ? rows[k + 1] : rows[k];
            p.high = pack(wa >> 8, wb >> 8);
            p.low = pack(wa & 255, wb & 255);
        }
        const int64_t c = 32768 * (sum + 1);
        const __m256i ch = _mm256_set1_epi32(static_cast<int32_t>(c >> 8));
        const __m256i cl = _mm256_set1_epi32(static_cast<int32_t>(c & 255));
        const __m256i bias = _mm256_set1_epi16(static_cast<int16_t>(-32768));
        // The first three components of each pixel (16-bit lanes 0-2 of each 64 bits).
        const __m256i colour = _mm256_set1_epi64x(0x0000FFFFFFFFFFFFLL);
        const uint16_t* first = rows[0];
        for (size_t i = 0; i < len; i += 16) {
            __m256i high0 = _mm256_setzero_si256(), high1 = high0, low0 = high0, low1 = high0;
            const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + i));
            __m256i diff = _mm256_setzero_si256();
            for (size_t k = 0; k < pairs; ++k) {
                const Pair& p = pairs_[k];
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.a + i));
                const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.b + i));
                diff = _mm256_or_si256(
                    diff, _mm256_or_si256(_mm256_xor_si256(a, r0), _mm256_xor_si256(b, r0)));
                const __m256i as = _mm256_xor_si256(a, bias), bs = _mm256_xor_si256(b, bias);
                const __m256i lo = _mm256_unpacklo_epi16(as, bs);
                const __m256i hi = _mm256_unpackhi_epi16(as, bs);
                const __m256i wh = _mm256_set1_epi32(p.high), wl = _mm256_set1_epi32(p.low);
                high0 = _mm256_add_epi32(high0, _mm256_madd_epi16(lo, wh));
                high1 = _mm256_add_epi32(high1, _mm256_madd_epi16(hi, wh));
                low0 = _mm256_add_epi32(low0, _mm256_madd_epi16(lo, wl));
                low1 = _mm256_add_epi32(low1, _mm256_madd_epi16(hi, wl));
            }
            auto entry = [&](__m256i high, __m256i low) {
                const __m256i t = _mm256_add_epi32(_mm256_add_epi32(high, ch),
                                                   _mm256_srai_epi32(_mm256_add_epi32(low, cl), 8));
                return _mm256_srai_epi32(t, 8);
            };
            // unpacklo took components 0-3 and 8-11, unpackhi 4-7 and 12-15: the pack puts
            // them back in order.
            __m256i words = _mm256_packus_epi32(entry(high0, low0), entry(high1, low1));
            const __m256i flat =
                _mm256_cmpeq_epi64(_mm256_and_si256(diff, colour), _mm256_setzero_si256());
            words = _mm256_blendv_epi8(words, r0, flat);
            if (i + 16 <= len) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), words);
            } else {
                alignas(32) uint16_t last[16];
                _mm256_store_si256(reinterpret_cast<__m256i*>(last), words);
                std::memcpy(dst + i, last, (len - i) * sizeof(uint16_t));
            }
        }
    }

private:
    struct Pair {
        const uint16_t* a;
        const uint16_t* b;  // a again, with weight 0, for an odd last tap
        int32_t high;       // high bytes of wa and wb, in the low and high halves
        int32_t low;        // low bytes
    };
    std::vector<Pair> pairs_;
};

// The horizontal pass of byte rows (8-bit grey and 24-bit) with AVX2. The row is first split
// into one 16-bit plane per component; a list whose source indices are consecutive (all but the
// few columns at the edges) is then a dot product of consecutive plane values with its weights,
// 16 taps at a time. The weights are split as w = a x 256 + b (b = the low byte), both parts
// fit 16 bits, and sum(v w) = (sum(v a) << 8) + sum(v b) holds exactly in 32-bit lanes, so the
// sums are the scalar pass's sums to the bit. Lists that are not consecutive take the scalar
// rule.
template <int C>
class ByteRowFilter {
public:
    bool Init(const ContributionTable& xs, int32_t n, int32_t m) {
        n_ = n;
        m_ = m;
        try {
            first_.assign(static_cast<size_t>(m), -1);
            chunks_.assign(static_cast<size_t>(m), 0);
            offset_.assign(static_cast<size_t>(m), 0);
            size_t lanes = 0;
            for (int32_t x = 0; x < m; ++x) {
                const int32_t count = xs.Count(x);
                if (!Consecutive(xs, x)) continue;
                first_[x] = xs.Entries(x)[0].index;
                chunks_[x] = (count + 15) / 16;
                offset_[x] = lanes;
                lanes += static_cast<size_t>(chunks_[x]) * 16;
            }
            high_.assign(lanes, 0);
            low_.assign(lanes, 0);
            mask_.assign(lanes, 0);
            for (int32_t x = 0; x < m; ++x) {
                if (first_[x] < 0) continue;
                const Contribution* e = xs.Entries(x);
                for (int32_t k = 0; k < xs.Count(x); ++k) {
                    const int32_t w = e[k].weight;
                    high_[offset_[x] + k] = static_cast<int16_t>(w >> 8);
                    low_[offset_[x] + k] = static_cast<int16_t>(w & 255);
                    mask_[offset_[x] + k] = -1;
                }
            }
            // Room for a full chunk read behind the last value of each plane.
            planes_.assign(static_cast<size_t>(C) * (n + 32), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    void Row(const uint8_t* src, uint8_t* dst, const ContributionTable& xs, const uint8_t* clamp) {
        const size_t planeLen = static_cast<size_t>(n_) + 32;
        int16_t* plane[C];
        for (int c = 0; c < C; ++c) plane[c] = planes_.data() + c * planeLen;
        for (int32_t i = 0; i < n_; ++i)
            for (int c = 0; c < C; ++c) plane[c][i] = src[static_cast<size_t>(i) * C + c];
        for (int32_t x = 0; x < m_; ++x, dst += C) {
            const int32_t start = first_[x];
            if (start < 0) {
                BytePixel<C>(src, dst, xs.Entries(x), xs.Count(x), clamp);
                continue;
            }
            const int16_t* hw = high_.data() + offset_[x];
            const int16_t* lw = low_.data() + offset_[x];
            const int16_t* mw = mask_.data() + offset_[x];
            __m256i acc[C], firstValue[C];
            for (int c = 0; c < C; ++c) {
                acc[c] = _mm256_setzero_si256();
                firstValue[c] = _mm256_set1_epi16(plane[c][start]);
            }
            __m256i diff = _mm256_setzero_si256();
            for (int32_t k = 0; k < chunks_[x]; ++k) {
                const __m256i h = _mm256_load_si256(reinterpret_cast<const __m256i*>(hw) + k);
                const __m256i l = _mm256_load_si256(reinterpret_cast<const __m256i*>(lw) + k);
                const __m256i mk = _mm256_load_si256(reinterpret_cast<const __m256i*>(mw) + k);
                __m256i d = _mm256_setzero_si256();
                for (int c = 0; c < C; ++c) {
                    const __m256i v = _mm256_loadu_si256(
                        reinterpret_cast<const __m256i*>(plane[c] + start + k * 16));
                    acc[c] = _mm256_add_epi32(
                        acc[c], _mm256_add_epi32(_mm256_slli_epi32(_mm256_madd_epi16(v, h), 8),
                                                 _mm256_madd_epi16(v, l)));
                    d = _mm256_or_si256(d, _mm256_xor_si256(v, firstValue[c]));
                }
                diff = _mm256_or_si256(diff, _mm256_and_si256(d, mk));
            }
            if (_mm256_testz_si256(diff, diff)) {
                for (int c = 0; c < C; ++c) dst[c] = static_cast<uint8_t>(plane[c][start]);
            } else {
                for (int c = 0; c < C; ++c) dst[c] = ToEntry(HorizontalSum(acc[c]), clamp);
            }
        }
    }

private:
    int32_t n_ = 0, m_ = 0;
    std::vector<int32_t> first_, chunks_;
    std::vector<size_t> offset_;
    std::vector<int16_t, Aligned<int16_t>> high_, low_, mask_;
    std::vector<int16_t> planes_;
};
#endif

template <class P, bool kFloat>
PassResult Pass(const ResampleRows& job, const ContributionTable& xs, const ContributionTable& ys) {
    using T = typename P::T;
    using E = std::conditional_t<kFloat, int32_t, typename P::E>;
    using Acc = std::conditional_t<kFloat, float, typename P::Acc>;
    constexpr int C = P::C;
    const int32_t m = job.dstWidth;
    const size_t len = static_cast<size_t>(m) * C;
    const uint8_t* clamp = ClampTable();

    Ring ring;
    std::vector<Acc> acc;
    std::vector<E> diff;
    std::vector<const E*> taps;
    try {
        ring.slots = RingSlots(ys);
        ring.rowBytes = (len * sizeof(E) + 63) & ~static_cast<size_t>(63);
        ring.bytes.resize(ring.rowBytes * static_cast<size_t>(ring.slots) + 64);
        acc.resize(len);
        diff.resize(len);
        taps.resize(static_cast<size_t>(ys.Capacity()));
    } catch (const std::bad_alloc&) {
        return PassResult::kNoMemory;
    }
#ifdef VANDARO_PASS_AVX2
    constexpr bool kBytes = !kFloat && std::is_same_v<typename P::T, uint8_t>;
    // 24-bit and grey rows whose runs come back by their sums take Colour24RowFilter and
    // GreyRowFilter, other byte rows ByteRowFilter; the vertical pass of byte rows takes ByteColumnFilter where it suits.
    const bool byRuns = kBytes && RunsComeBackBySum(xs);
    const bool colourRows = byRuns && C == 3;
    const bool greyRows = byRuns && C == 1;
    const bool byteColumns = kBytes && ByteColumnFilter::Suits(ys);
    ByteRowFilter<C> bytes;
    Colour24RowFilter colour;
    GreyRowFilter grey;
    ByteColumnFilter columns;
    if constexpr (kBytes) {
        const bool made = colourRows ? colour.Init(xs, job.srcWidth, m)
                          : greyRows ? grey.Init(xs, job.srcWidth, m)
                                     : bytes.Init(xs, job.srcWidth, m);
        if (!made) return PassResult::kNoMemory;
        if (byteColumns && !columns.Init(ys.Capacity())) return PassResult::kNoMemory;
    }
    // 64-bit rows take Colour64RowFilter where their lists are not too long.
    constexpr bool kWords = !kFloat && std::is_same_v<P, Colour64>;
    Colour64RowFilter words;
    WordColumnFilter wordColumns;
    bool wordRows = false;
    const bool wordCols = kWords && WordColumnFilter::Suits(ys);
    if constexpr (kWords) {
        if (!words.Init(xs, job.srcWidth, m, &wordRows)) return PassResult::kNoMemory;
        if (wordCols && !wordColumns.Init(ys.Capacity())) return PassResult::kNoMemory;
    }
#endif
    // Rows start on a 64-byte boundary of the ring (the float path wants 16).
    const size_t skew = (64 - reinterpret_cast<uintptr_t>(ring.bytes.data()) % 64) % 64;
    uint8_t* base = ring.bytes.data() + skew;
    auto slot = [&](int32_t r) {
        return reinterpret_cast<E*>(base + static_cast<size_t>(r % ring.slots) * ring.rowBytes);
    };

    const int32_t total = job.endRow - job.firstRow;
    int32_t next = ys.LowestIndex();
    for (int32_t y = job.firstRow; y < job.endRow; ++y) {
        const Contribution* e = ys.Entries(y);
        const int32_t count = ys.Count(y);
        int32_t hi = e[0].index;
        for (int32_t k = 1; k < count; ++k) hi = std::max(hi, e[k].index);
        for (; next <= hi; ++next) {
            const auto* src =
                reinterpret_cast<const T*>(job.srcBits + static_cast<size_t>(next) * job.srcStride);
            if constexpr (kFloat) {
                HorizontalRowFloat(src, slot(next), xs, m);
            } else {
#ifdef VANDARO_PASS_AVX2
                if constexpr (kBytes) {
                    if (colourRows)
                        colour.Row(src, slot(next), xs, clamp);
                    else if (greyRows)
                        grey.Row(src, slot(next), xs, clamp);
                    else
                        bytes.Row(src, slot(next), xs, clamp);
                    continue;
                }
                if constexpr (kWords) {
                    if (wordRows) {
                        words.Row(src, slot(next), xs);
                        continue;
                    }
                }
#endif
                HorizontalRow<P>(src, slot(next), xs, m, clamp);
            }
        }
        for (int32_t k = 0; k < count; ++k) taps[k] = slot(e[k].index);
        auto* dst = reinterpret_cast<T*>(job.dstBits + static_cast<size_t>(y) * job.dstStride);
#ifdef VANDARO_PASS_AVX2
        if constexpr (kBytes) {
            if (byteColumns) {
                columns.Row(taps.data(), e, count, dst, len);
                if (!ReportRow(job, y - job.firstRow, total)) return PassResult::kStopped;
                continue;
            }
        }
        if constexpr (kWords) {
            if (wordCols) {
                wordColumns.Row(taps.data(), e, count, dst, len);
                if (!ReportRow(job, y - job.firstRow, total)) return PassResult::kStopped;
                continue;
            }
        }
#endif
        if constexpr (kFloat)
            VerticalRowFloat(taps.data(), e, count, dst, m, acc.data(), diff.data());
        else
            VerticalRow<P>(taps.data(), e, count, dst, m, acc.data(), diff.data(), clamp);
        if (!ReportRow(job, y - job.firstRow, total)) return PassResult::kStopped;
    }
    return PassResult::kDone;
}

inline PassResult RunPass(const ResampleRows& job, const ContributionTable& xs,
                          const ContributionTable& ys) {
    switch (job.layout) {
    case ResampleLayout::kGrey8:
        return Pass<Grey8, false>(job, xs, ys);
    case ResampleLayout::kGrey16:
        return Pass<Grey16, false>(job, xs, ys);
    case ResampleLayout::kColour24:
        return Pass<Colour24, false>(job, xs, ys);
    case ResampleLayout::kColour64:
        return Pass<Colour64, false>(job, xs, ys);
    case ResampleLayout::kColour64Float:
        return Pass<Colour64, true>(job, xs, ys);
    }
    return PassResult::kBadArguments;
}

}  // namespace VANDARO_PASS_NAMESPACE
}  // namespace vandaro

#endif
