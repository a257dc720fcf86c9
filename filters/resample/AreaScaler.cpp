// AreaScaler and RowSharpener (see AreaScaler.h).
#include "filters/resample/AreaScaler.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "filters/Cpu.h"

namespace vandaro {

namespace {

// 4096 units make one output pixel; each one is normalised by a shift of 12 from a rounding
// bias of half a unit's worth.
constexpr int64_t kUnit = 4096;
constexpr int kShift = 12;
constexpr uint32_t kBias = 2048;

}  // namespace

bool RowSharpener::Init(int32_t width, int32_t height, int bitCount) {
    width_ = width;
    height_ = height;
    comps_ = bitCount == 8 ? 1 : 3;
    rowBytes_ = static_cast<size_t>(width) * comps_;
    count_ = 0;
    try {
        input_.assign(rowBytes_, 0);
        older_.assign(rowBytes_, 0);
        middle_.assign(rowBytes_, 0);
        newest_.assign(rowBytes_, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void RowSharpener::Sharpen(const uint8_t* older, const uint8_t* middle, const uint8_t* newest,
                           uint8_t* out) const {
    const int c = comps_;
    const size_t last = rowBytes_ - c;
    std::memcpy(out, middle, c);
    std::memcpy(out + last, middle + last, c);
    for (size_t i = c; i < last; ++i) {
        const int a = 28 * middle[i] - 2 * (middle[i - c] + middle[i + c] + older[i] + newest[i]) -
                      (older[i - c] + older[i + c] + newest[i - c] + newest[i + c]);
        out[i] = static_cast<uint8_t>(a < 0 ? 0 : a > 4080 ? 255 : (a + 7) >> 4);
    }
}

bool RowSharpener::Receive(uint8_t* out) {
    if (width_ <= 2 || height_ <= 2) {
        std::memcpy(out, input_.data(), rowBytes_);
        return true;
    }
    ++count_;
    if (count_ <= height_) {
        older_.swap(middle_);
        middle_.swap(newest_);
        newest_.swap(input_);  // the received row becomes the newest
    }
    if (count_ == 1) return false;
    if (count_ == 2) {
        std::memcpy(out, middle_.data(), rowBytes_);
        return true;
    }
    if (count_ <= height_) {
        Sharpen(older_.data(), middle_.data(), newest_.data(), out);
        return true;
    }
    if (count_ == height_ + 1) {
        std::memcpy(out, newest_.data(), rowBytes_);
        return true;
    }
    return false;
}

bool AreaScaler::Init(const BitmapBuffer& source, int32_t tw, int32_t th, bool sharpen) {
    const int32_t sw = source.Width(), sh = source.Height();
    if (!source.header || sw < 1 || sh < 1 || tw < 1 || th < 1 || tw > sw || th > sh) return false;
    bits_ = source.BitCount();
    grey16_ = source.header->biCompression == kCompressionGrey16;
    if (grey16_) {
        if (bits_ != 16) return false;
    } else if (bits_ != 1 && bits_ != 4 && bits_ != 8 && bits_ != 16 && bits_ != 24 &&
               bits_ != 32 && bits_ != 64) {
        return false;
    }
    grey_ = grey16_ || source.HasGreyPalette();
    comps_ = grey_ ? 1 : 3;
    if (bits_ <= 8) {
        const RGBQUAD* p = source.Palette();
        const unsigned n = std::min(source.ColourCount(), 256u);
        std::memset(palette_, 0, sizeof palette_);
        if (p) std::memcpy(palette_, p, n * sizeof(RGBQUAD));
    }
    sw_ = sw;
    tw_ = tw;
    th_ = th;
    sh_ = sh;
    rowsFed_ = 0;
    rowsDone_ = 0;
    sharpen_ = sharpen;
    try {
        acc_.assign(static_cast<size_t>(sw) * comps_, kBias);
        values_.assign(static_cast<size_t>(sw) * comps_, 0);
        rowBuffer_.assign(static_cast<size_t>(sw) * comps_, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!MakeSchedule()) return false;
    return !sharpen || sharpener_.Init(tw, th, OutputBitCount());
}

void AreaScaler::ReadComponents(const uint8_t* row) {
    uint8_t* v = values_.data();
    const int32_t sw = sw_;
    auto fromPalette = [&](int32_t i, unsigned index) {
        const RGBQUAD& q = palette_[index];
        if (grey_) {
            v[i] = q.rgbGreen;
        } else {
            v[3 * i] = q.rgbBlue;
            v[3 * i + 1] = q.rgbGreen;
            v[3 * i + 2] = q.rgbRed;
        }
    };
    switch (bits_) {
    case 1:
        for (int32_t i = 0; i < sw; ++i) fromPalette(i, (row[i >> 3] >> (7 - (i & 7))) & 1);
        break;
    case 4:
        for (int32_t i = 0; i < sw; ++i) fromPalette(i, (row[i >> 1] >> ((i & 1) ? 0 : 4)) & 15);
        break;
    case 8:
        for (int32_t i = 0; i < sw; ++i) fromPalette(i, row[i]);
        break;
    case 16: {
        const auto* p = reinterpret_cast<const uint16_t*>(row);
        if (grey16_) {
            for (int32_t i = 0; i < sw; ++i) v[i] = static_cast<uint8_t>(p[i] >> 8);
        } else {
            for (int32_t i = 0; i < sw; ++i) {
                const unsigned px = p[i];
                v[3 * i] = static_cast<uint8_t>(((px & 31) * 255 + 16) / 31);
                v[3 * i + 1] = static_cast<uint8_t>((((px >> 5) & 31) * 255 + 16) / 31);
                v[3 * i + 2] = static_cast<uint8_t>((((px >> 10) & 31) * 255 + 16) / 31);
            }
        }
        break;
    }
    case 24:
        for (int32_t i = 0; i < 3 * sw; ++i) v[i] = row[i];
        break;
    case 32:
        for (int32_t i = 0; i < sw; ++i)
            for (int c = 0; c < 3; ++c) v[3 * i + c] = row[4 * i + c];
        break;
    case 64: {
        const auto* p = reinterpret_cast<const uint16_t*>(row);  // red, green, blue, spare
        for (int32_t i = 0; i < sw; ++i) {
            v[3 * i] = static_cast<uint8_t>(p[4 * i + 2] >> 8);
            v[3 * i + 1] = static_cast<uint8_t>(p[4 * i + 1] >> 8);
            v[3 * i + 2] = static_cast<uint8_t>(p[4 * i] >> 8);
        }
        break;
    }
    default:
        break;
    }
}

namespace {

// The horizontal reduction of one row of C-component entries by the schedule of the row's
// shares (the same for every row and every component).
template <int C>
void ReduceEntries(const uint8_t* entries, const AreaScaler::Share* schedule, size_t steps,
                   uint8_t* out) {
    uint32_t sum[C];
    for (int c = 0; c < C; ++c) sum[c] = kBias;
    for (size_t k = 0; k < steps; ++k) {
        const AreaScaler::Share& s = schedule[k];
        const uint8_t* e = entries + static_cast<size_t>(s.index) * C;
        if (s.need) {
            for (int c = 0; c < C; ++c) {
                *out++ = static_cast<uint8_t>((sum[c] + e[c] * s.need) >> kShift);
                sum[c] = kBias;
            }
        }
        for (int c = 0; c < C; ++c) sum[c] += e[c] * s.have;
    }
}

// The vertical step over n component values v of one source row (all values are bytes).
// Values and shares fit 16 bits (v <= 255, need <= 4096, have < 4096), so each product is a
// 16 x 16 -> 32-bit multiply, formed from its low and high halves on the baseline SSE2.
void Accumulate(const uint8_t* v, size_t n, uint32_t* acc, bool complete, uint32_t need,
                uint32_t have, uint8_t* entries, size_t i = 0) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i have16 = _mm_set1_epi16(static_cast<int16_t>(have));
    const __m128i need16 = _mm_set1_epi16(static_cast<int16_t>(need));
    const __m128i bias = _mm_set1_epi32(kBias);
    auto product = [](__m128i x, __m128i k, __m128i* lo, __m128i* hi) {
        const __m128i l = _mm_mullo_epi16(x, k), h = _mm_mulhi_epu16(x, k);
        *lo = _mm_unpacklo_epi16(l, h);
        *hi = _mm_unpackhi_epi16(l, h);
    };
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        const __m128i x[2] = {_mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero)};
        auto* a = reinterpret_cast<__m128i*>(acc + i);
        __m128i p[4];
        product(x[0], have16, &p[0], &p[1]);
        product(x[1], have16, &p[2], &p[3]);
        if (complete) {
            __m128i q[4], e[4];
            product(x[0], need16, &q[0], &q[1]);
            product(x[1], need16, &q[2], &q[3]);
            for (int k = 0; k < 4; ++k) {
                e[k] = _mm_srli_epi32(_mm_add_epi32(q[k], _mm_loadu_si128(a + k)), kShift);
                _mm_storeu_si128(a + k, _mm_add_epi32(bias, p[k]));
            }
            // Entries are at most 255: the signed packs keep them.
            const __m128i words = _mm_packs_epi32(e[0], e[1]), words2 = _mm_packs_epi32(e[2], e[3]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + i),
                             _mm_packus_epi16(words, words2));
        } else {
            for (int k = 0; k < 4; ++k)
                _mm_storeu_si128(a + k, _mm_add_epi32(_mm_loadu_si128(a + k), p[k]));
        }
    }
#endif
    for (; i < n; ++i) {
        if (complete) {
            entries[i] = static_cast<uint8_t>((v[i] * need + acc[i]) >> kShift);
            acc[i] = kBias + v[i] * have;
        } else {
            acc[i] += v[i] * have;
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same step 32 values at a time with AVX2 (same products, same bytes); the tail and the
// baseline take Accumulate.
__attribute__((target("avx2"))) size_t AccumulateAvx2(const uint8_t* v, size_t n, uint32_t* acc,
                                                      bool complete, uint32_t need, uint32_t have,
                                                      uint8_t* entries) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i have16 = _mm256_set1_epi16(static_cast<int16_t>(have));
    const __m256i need16 = _mm256_set1_epi16(static_cast<int16_t>(need));
    const __m256i bias = _mm256_set1_epi32(kBias);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        // Lane order: the unpacks work within 128-bit halves, so the four product vectors hold
        // values 0-3 / 16-19, 4-7 / 20-23, 8-11 / 24-27, 12-15 / 28-31; the accumulators are
        // read and written in that order, and the packs undo it.
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
        const __m256i x0 = _mm256_unpacklo_epi8(bytes, zero),
                      x1 = _mm256_unpackhi_epi8(bytes, zero);
        __m256i p[4];
        {
            const __m256i l0 = _mm256_mullo_epi16(x0, have16), h0 = _mm256_mulhi_epu16(x0, have16);
            const __m256i l1 = _mm256_mullo_epi16(x1, have16), h1 = _mm256_mulhi_epu16(x1, have16);
            p[0] = _mm256_unpacklo_epi16(l0, h0);  // 0-3, 16-19
            p[1] = _mm256_unpackhi_epi16(l0, h0);  // 4-7, 20-23
            p[2] = _mm256_unpacklo_epi16(l1, h1);  // 8-11, 24-27
            p[3] = _mm256_unpackhi_epi16(l1, h1);  // 12-15, 28-31
        }
        uint32_t* a = acc + i;
        __m256i old[4];  // accumulators in the lane order of p[k]
        for (int k = 0; k < 4; ++k)
            old[k] = _mm256_setr_m128i(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * k)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 + 4 * k)));
        __m256i next[4];
        if (complete) {
            const __m256i l0 = _mm256_mullo_epi16(x0, need16), h0 = _mm256_mulhi_epu16(x0, need16);
            const __m256i l1 = _mm256_mullo_epi16(x1, need16), h1 = _mm256_mulhi_epu16(x1, need16);
            const __m256i q[4] = {_mm256_unpacklo_epi16(l0, h0), _mm256_unpackhi_epi16(l0, h0),
                                  _mm256_unpacklo_epi16(l1, h1), _mm256_unpackhi_epi16(l1, h1)};
            __m256i e[4];
            for (int k = 0; k < 4; ++k) {
                e[k] = _mm256_srli_epi32(_mm256_add_epi32(q[k], old[k]), kShift);
                next[k] = _mm256_add_epi32(bias, p[k]);
            }
            // packs within halves: (0-3, 4-7 | 16-19, 20-23) and (8-11, 12-15 | 24-27, 28-31),
            // then bytes (0-7, 8-15 | 16-23, 24-31): the original order.
            const __m256i w0 = _mm256_packs_epi32(e[0], e[1]), w1 = _mm256_packs_epi32(e[2], e[3]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(entries + i),
                                _mm256_packus_epi16(w0, w1));
        } else {
            for (int k = 0; k < 4; ++k) next[k] = _mm256_add_epi32(old[k], p[k]);
        }
        for (int k = 0; k < 4; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(a + 4 * k),
                             _mm256_castsi256_si128(next[k]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(a + 16 + 4 * k),
                             _mm256_extracti128_si256(next[k], 1));
        }
    }
    return i;
}

bool UseAvx2() { return CpuFeatures().avx2; }
#endif

}  // namespace

void AreaScaler::ReduceRow(const uint8_t* entries, uint8_t* out) const {
    if (tw_ == sw_) {
        std::memcpy(out, entries, static_cast<size_t>(sw_) * comps_);
        return;
    }
    if (comps_ == 1)
        ReduceEntries<1>(entries, schedule_.data(), schedule_.size(), out);
    else
        ReduceEntries<3>(entries, schedule_.data(), schedule_.size(), out);
}

int64_t AreaScaler::Edge(int64_t i, int32_t target, int32_t source) {
    // i <= source < 2^31 and target * 4096 < 2^43: the product needs more than 64 bits only
    // for pictures far beyond any the image model allocates, so it is formed in 128.
    const auto num = static_cast<unsigned __int128>(i) * static_cast<uint64_t>(target) * kUnit;
    return static_cast<int64_t>((num + static_cast<uint64_t>(source) / 2) /
                                static_cast<uint64_t>(source));
}

AreaScaler::Share AreaScaler::Split(int64_t lo, int64_t hi, int32_t done, int32_t total) {
    // Output pixel done covers [done x 4096, (done + 1) x 4096); a span never holds more than
    // 4096 units (the target is no larger than the source), so it completes one pixel at most.
    Share s{0, 0, static_cast<uint32_t>(hi - lo)};
    const int64_t boundary = static_cast<int64_t>(done + 1) * kUnit;
    if (done < total && hi >= boundary) {
        s.need = static_cast<uint32_t>(boundary - lo);
        s.have = static_cast<uint32_t>(hi - boundary);
    }
    return s;
}

bool AreaScaler::MakeSchedule() {
    int32_t written = 0;
    try {
        schedule_.clear();
        schedule_.reserve(static_cast<size_t>(sw_));
        int64_t lo = 0;
        for (int32_t i = 0; i < sw_; ++i) {
            const int64_t hi = Edge(i + 1, tw_, sw_);
            Share s = Split(lo, hi, written, tw_);
            s.index = i;
            if (s.need) ++written;
            schedule_.push_back(s);
            lo = hi;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The last edge is tw x 4096 exactly, so the last entry has completed the last pixel.
    return written == tw_;
}

bool AreaScaler::FeedRow(const uint8_t* sourceRow, uint8_t* out) {
    if (rowsDone_ == th_) return sharpen_ && sharpener_.Receive(out);
    // The source row's span of output rows; once every row has been fed (which only a caller
    // that keeps feeding after the last output row does), further rows add nothing.
    const int64_t lo = Edge(std::min(rowsFed_, sh_), th_, sh_);
    const int64_t hi = Edge(std::min(rowsFed_ + 1, sh_), th_, sh_);
    ++rowsFed_;
    const Share s = Split(lo, hi, rowsDone_, th_);
    const bool complete = s.need != 0;
    if (!complete && s.have == 0) return false;  // a row of no weight (ratios above 4096:1)
    const size_t n = static_cast<size_t>(sw_) * comps_;
    uint8_t* entries = rowBuffer_.data();
    const uint8_t* v = sourceRow;
    if (bits_ != 24) {
        ReadComponents(sourceRow);
        v = values_.data();
    }
    size_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (UseAvx2()) done = AccumulateAvx2(v, n, acc_.data(), complete, s.need, s.have, entries);
#endif
    Accumulate(v, n, acc_.data(), complete, s.need, s.have, entries, done);
    if (!complete) return false;
    ++rowsDone_;
    ReduceRow(entries, sharpen_ ? sharpener_.Input() : out);
    return sharpen_ ? sharpener_.Receive(out) : true;
}

}  // namespace vandaro
