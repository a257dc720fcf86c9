// The Gaussian blur loops compiled for AVX2, and the strip blur for AVX2 with fused
// multiply-adds; chosen at run time by GaussianBlurRows by what the processor has. Only this
// file's own functions get those targets (by pragma, after every library header is in), so no
// inline function shared with other files is built for them.
//
// 8-bit samples with a weight sum below 16000 (radius up to 27), where the processor also has
// fused multiply-adds, take GaussianBlurStrips: the picture is cut into vertical strips whose
// working rows fit the L2 cache, and within a strip each source row is filtered horizontally
// into a ring of 2 x radius + 4 working rows of floats just before the output rows that need it,
// so no full-size intermediate is written; the vertical pass forms four output rows at a time
// from one load of each working row. Every sum is of integers below 2^24, exact in single
// precision whatever the order of the additions, and the division is the same float addition
// of a half and multiplication by the same reciprocal as the portable loops' (GaussianBlurLoops.h),
// then the same truncation; the edge pixels of the horizontal pass divide in integers as there.
// So the bytes are the portable loops' to the bit. Everything else takes those loops compiled
// for AVX2.
#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "filters/EffectRows.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include "filters/effects/GaussianBlurLoops.h"

namespace vandaro {

bool GaussianBlurRowsAvx2(const RowsView& src, const RowsView& dst, int channels, bool wide,
                          int radius, const RowProgress& progress) {
    return BlurChecked(src, dst, channels, wide, radius, progress);
}

}  // namespace vandaro
#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace vandaro {
namespace {

// 32-byte aligned floats.
struct FloatBuffer {
    explicit FloatBuffer(size_t n)
        : p(static_cast<float*>(
              ::operator new (n * sizeof(float), std::align_val_t{32}, std::nothrow))) {}
    ~FloatBuffer() { ::operator delete (p, std::align_val_t{32}); }
    FloatBuffer(const FloatBuffer&) = delete;
    FloatBuffer& operator=(const FloatBuffer&) = delete;
    float* p;
};

class StripBlur {
public:
    StripBlur(int width, int height, int channels, int radius)
        : w_(width), h_(height), c_(channels), r_(radius), slots_(2 * radius + kGroup) {
        for (int d = 0; d <= r_; ++d) {
            const int v = (r_ + 1 - d) * (r_ + 1 - d);
            wi_[d] = v;
            wf_[d] = static_cast<float>(v);
        }
        // Row u of a group's 2 r + kGroup rows weighs |u - r - j| for output j, 0 beyond r.
        for (int u = 0; u < 2 * r_ + kGroup; ++u)
            for (int j = 0; j < kGroup; ++j) {
                const int d = std::abs(u - r_ - j);
                group_[u][j] = d <= r_ ? wf_[d] : 0.0f;
            }
        total_ = wi_[0];
        for (int d = 1; d <= r_; ++d) total_ += 2 * wi_[d];
        inv_ = 1.0f / static_cast<float>(total_);
        // Strips of whole pixels whose ring stays within 256 KB.
        strip_ = std::max(32, 65536 / (slots_ * c_));
        strip_ = std::min(strip_, w_);
        rowFloats_ = (static_cast<size_t>(strip_) * c_ + 7) & ~static_cast<size_t>(7);
    }

    bool Run(const RowsView& src, const RowsView& dst, const RowProgress& progress) {
        FloatBuffer ring(rowFloats_ * static_cast<size_t>(slots_));
        FloatBuffer line(static_cast<size_t>(strip_ + 2 * r_) * c_ + 8);
        if (!ring.p || !line.p) return false;
        const int strips = (w_ + strip_ - 1) / strip_;
        // Progress counts the rows of both passes (2 x height) over all strips: a row of a
        // pass is done when the last strip has done it.
        const int64_t units = 2 * static_cast<int64_t>(h_) * strips;
        int64_t unit = 0;
        int reported = -1;
        auto tick = [&]() {
            const int done = static_cast<int>(unit++ * 2 * h_ / units);
            if (done == reported) return true;
            reported = done;
            return Tick(progress, done, 2 * h_);
        };
        for (int s = 0; s < strips; ++s) {
            const int x0 = s * strip_;
            const int x1 = std::min(w_, x0 + strip_);
            int next = 0;
            for (int y = 0; y < h_;) {
                // kGroup output rows at once where all of them are inside, else one.
                const int k = y >= r_ && y + kGroup - 1 <= h_ - 1 - r_ ? kGroup : 1;
                for (const int need = std::min(h_ - 1, y + k - 1 + r_); next <= need; ++next) {
                    Horizontal(src.RowAs<const uint8_t>(next), x0, x1, line.p,
                               ring.p + static_cast<size_t>(next % slots_) * rowFloats_);
                    if (!tick()) return false;
                }
                uint8_t* out[kGroup];
                for (int j = 0; j < k; ++j)
                    out[j] = dst.RowAs<uint8_t>(y + j) + static_cast<size_t>(x0) * c_;
                if (k == kGroup)
                    VerticalGroup(ring.p, y, out, (x1 - x0) * c_);
                else
                    Vertical(ring.p, y, out[0], (x1 - x0) * c_);
                for (int j = 0; j < k; ++j)
                    if (!tick()) return false;
                y += k;
            }
        }
        return true;
    }

private:
    // Pixels x0 .. x1 - 1 of one source row into floats of their truncated results.
    void Horizontal(const uint8_t* in, int x0, int x1, float* line, float* out) const {
        const int c = c_;
        // The line holds the samples of pixels lo .. hi - 1 as floats.
        const int lo = std::max(0, x0 - r_);
        const int hi = std::min(w_, x1 + r_);
        const int n = (hi - lo) * c;
        const uint8_t* from = in + static_cast<size_t>(lo) * c;
        int k = 0;
        for (; k + 8 <= n; k += 8)
            _mm256_storeu_ps(line + k, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(
                                           reinterpret_cast<const __m128i*>(from + k)))));
        for (; k < n; ++k) line[k] = static_cast<float>(from[k]);
        // Interior pixels: every tap inside the row.
        const int a = std::max(x0, r_);
        const int b = std::min(x1, w_ - r_);  // exclusive
        if (a < b) {
            const float* base = line + static_cast<ptrdiff_t>(a - lo) * c;
            float* o = out + static_cast<ptrdiff_t>(a - x0) * c;
            const int len = (b - a) * c;
            const ptrdiff_t step = c;
            int i = 0;
            for (; i + 32 <= len; i += 32) {
                __m256i q[4];
                Sum4(base + i, step, q);
                for (int j = 0; j < 4; ++j)
                    _mm256_storeu_ps(o + i + 8 * j, _mm256_cvtepi32_ps(q[j]));
            }
            for (; i < len; ++i) o[i] = static_cast<float>(SumOne(base + i, step));
        }
        // Edge pixels: only the taps inside the row count; integer division as the portable
        // loops do.
        for (int x = x0; x < x1; ++x) {
            if (x >= a && x < b) {
                x = b - 1;
                continue;
            }
            const int tlo = std::max(0, x - r_);
            const int thi = std::min(w_ - 1, x + r_);
            uint32_t wsum = 0;
            for (int t = tlo; t <= thi; ++t) wsum += wi_[std::abs(t - x)];
            for (int ch = 0; ch < c; ++ch) {
                uint32_t sum = 0;
                for (int t = tlo; t <= thi; ++t)
                    sum += wi_[std::abs(t - x)] * in[static_cast<size_t>(t) * c + ch];
                out[static_cast<size_t>(x - x0) * c + ch] = static_cast<float>(sum / wsum);
            }
        }
    }

    // Truncated (sum + 0.5) x inverse of the 32 samples from p, taps `step` floats apart.
    void Sum4(const float* p, ptrdiff_t step, __m256i* q) const {
        __m256 acc[4];
        const __m256 w0 = _mm256_set1_ps(wf_[0]);
        for (int j = 0; j < 4; ++j) acc[j] = _mm256_mul_ps(w0, _mm256_loadu_ps(p + 8 * j));
        for (int d = 1; d <= r_; ++d) {
            const __m256 wd = _mm256_set1_ps(wf_[d]);
            const float* l = p - d * step;
            const float* h = p + d * step;
            for (int j = 0; j < 4; ++j)
                acc[j] = _mm256_fmadd_ps(
                    wd, _mm256_add_ps(_mm256_loadu_ps(l + 8 * j), _mm256_loadu_ps(h + 8 * j)),
                    acc[j]);
        }
        const __m256 half = _mm256_set1_ps(0.5f), inv = _mm256_set1_ps(inv_);
        for (int j = 0; j < 4; ++j)
            q[j] = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(acc[j], half), inv));
    }

    int SumOne(const float* p, ptrdiff_t step) const {
        float acc = wf_[0] * p[0];
        for (int d = 1; d <= r_; ++d) acc += wf_[d] * (p[-d * step] + p[d * step]);
        return static_cast<int>((acc + 0.5f) * inv_);
    }

    // Output row y (len samples) from the ring; near the top and bottom only the rows inside
    // count, with the reciprocal of their weights.
    void Vertical(const float* ring, int y, uint8_t* out, int len) const {
        const float* rows[2 * kMaxRadius + 1];
        float weights[2 * kMaxRadius + 1];
        int taps = 0;
        int wsum = 0;
        for (int d = -r_; d <= r_; ++d) {
            if (y + d < 0 || y + d >= h_) continue;
            rows[taps] = ring + static_cast<size_t>((y + d) % slots_) * rowFloats_;
            weights[taps++] = wf_[std::abs(d)];
            wsum += wi_[std::abs(d)];
        }
        const float inv = wsum == total_ ? inv_ : 1.0f / static_cast<float>(wsum);
        const __m256 half = _mm256_set1_ps(0.5f), vinv = _mm256_set1_ps(inv);
        int i = 0;
        for (; i + 32 <= len; i += 32) {
            __m256 acc[4];
            for (int j = 0; j < 4; ++j) acc[j] = _mm256_setzero_ps();
            for (int t = 0; t < taps; ++t) {
                const __m256 wt = _mm256_set1_ps(weights[t]);
                for (int j = 0; j < 4; ++j)
                    acc[j] = _mm256_fmadd_ps(wt, _mm256_loadu_ps(rows[t] + i + 8 * j), acc[j]);
            }
            __m256i q[4];
            for (int j = 0; j < 4; ++j)
                q[j] = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(acc[j], half), vinv));
            const __m256i bytes = _mm256_permutevar8x32_epi32(
                _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3])),
                _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
        }
        for (; i < len; ++i) {
            float acc = 0.0f;
            for (int t = 0; t < taps; ++t) acc += weights[t] * rows[t][i];
            out[i] = static_cast<uint8_t>((acc + 0.5f) * inv);
        }
    }

    // Output rows y .. y + kGroup - 1, all inside: each of their 2 r + kGroup rows is loaded
    // once for all of them.
    void VerticalGroup(const float* ring, int y, uint8_t* const* out, int len) const {
        const float* rows[2 * kMaxRadius + kGroup];
        const int n = 2 * r_ + kGroup;
        for (int u = 0; u < n; ++u)
            rows[u] = ring + static_cast<size_t>((y - r_ + u) % slots_) * rowFloats_;
        const __m256 half = _mm256_set1_ps(0.5f), inv = _mm256_set1_ps(inv_);
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        int i = 0;
        for (; i + 16 <= len; i += 16) {
            __m256 acc[kGroup][2];
            for (int j = 0; j < kGroup; ++j) acc[j][0] = acc[j][1] = _mm256_setzero_ps();
            for (int u = 0; u < n; ++u) {
                const __m256 v0 = _mm256_loadu_ps(rows[u] + i);
                const __m256 v1 = _mm256_loadu_ps(rows[u] + i + 8);
                for (int j = 0; j < kGroup; ++j) {
                    const __m256 wj = _mm256_broadcast_ss(&group_[u][j]);
                    acc[j][0] = _mm256_fmadd_ps(wj, v0, acc[j][0]);
                    acc[j][1] = _mm256_fmadd_ps(wj, v1, acc[j][1]);
                }
            }
            for (int j = 0; j < kGroup; ++j) {
                const __m256i q0 =
                    _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(acc[j][0], half), inv));
                const __m256i q1 =
                    _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(acc[j][1], half), inv));
                const __m256i words = _mm256_packs_epi32(q0, q1);
                const __m256i bytes =
                    _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out[j] + i),
                                 _mm256_castsi256_si128(bytes));
            }
        }
        for (; i < len; ++i)
            for (int j = 0; j < kGroup; ++j) {
                float acc = 0.0f;
                for (int u = 0; u < n; ++u) acc += group_[u][j] * rows[u][i];
                out[j][i] = static_cast<uint8_t>((acc + 0.5f) * inv_);
            }
    }

    static constexpr int kMaxRadius = 27;
    static constexpr int kGroup = 4;  // output rows the vertical pass forms at once

    int w_, h_, c_, r_, slots_;
    int wi_[kMaxRadius + 1] = {};
    float wf_[kMaxRadius + 1] = {};
    int total_ = 0;
    float inv_ = 0.0f;
    float group_[2 * kMaxRadius + kGroup][kGroup] = {};
    int strip_ = 0;         // pixels a strip
    size_t rowFloats_ = 0;  // floats a working row
};

}  // namespace

// The strip blur of 8-bit samples; false when it does not apply (radius above 27: weight sum
// from 16000) or memory is short (*applies then stays true).
bool GaussianBlurStrips(const RowsView& src, const RowsView& dst, int channels, int radius,
                        const RowProgress& progress, bool* applies) {
    int64_t total = (radius + 1) * (radius + 1);
    for (int d = 1; d <= radius; ++d) total += 2 * (radius + 1 - d) * (radius + 1 - d);
    *applies = radius <= 27 && total < 16000 && src.width > 0 && src.height > 0;
    if (!*applies) return false;
    StripBlur blur(src.width, src.height, channels, radius);
    return blur.Run(src, dst, progress);
}

}  // namespace vandaro
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
