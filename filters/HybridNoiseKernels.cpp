// Hybrid noise removal kernels.
//
// Every pixel is replaced by a multistage median (the median of the pixel and of two medians
// of three built from four directional five-point medians) tried with windows from the
// largest to the smallest; a replacement counts only when it moves the pixel by less than the
// window's threshold, so small windows may clean isolated outliers that large windows leave.
//
// Colour pictures are filtered as Y, Cb and Cr planes (the JFIF full-range transform of
// ITU-R BT.601, 14 fraction bits, chrominance offset half the sample range). Only a ring of
// 2d + 1 converted rows is held, d the largest window half-size: step k converts source row k
// into the ring and filters row k - d. The per-value tables and the clamp table are built per
// call (256 or 65536 entries a coefficient), so two calls never share state.
#include "filters/HybridNoiseKernels.h"

#include "platform/Time.h"

#include <memory>
#include <new>
#include <vector>

namespace vandaro {

int NoiseWindowSet::Largest() const
{
    int d = 0;
    for (int i = 0; i < count; ++i)
        d = std::max(d, half[i]);
    return d;
}

void MakeNoiseWindowSets(int strength, int windowSize, int chromaPercent, bool wide,
                         NoiseWindowSet& luma, NoiseWindowSet& chroma)
{
    // Thresholds beyond the sample range act as the range; the limits keep 2 x s and 2 x c
    // inside 32 bits.
    strength = std::clamp(strength, -65535, 65535);
    const int s = wide ? strength * 256 : strength;
    const int w = windowSize;
    const int top = wide ? 65535 : 255;
    int c = MulDiv(s, chromaPercent, 50);
    if (c <= 0)
        c = 1;
    c = std::min(c, 1 << 28);
    luma.count = 4;
    const int lh[4] = {w / 2, w / 5, w / 9, 1};
    const int lt[4] = {s / 3, s / 2, 2 * s, top};
    chroma.count = 3;
    const int ch[3] = {w, w / 3, w / 5};
    const int ct[3] = {c / 2, c, 2 * c};
    for (int i = 0; i < 4; ++i) {
        luma.half[i] = lh[i];
        luma.threshold[i] = lt[i];
    }
    for (int i = 0; i < 3; ++i) {
        chroma.half[i] = ch[i];
        chroma.threshold[i] = ct[i];
    }
}

namespace {

constexpr int kScaleBits = 14;
constexpr int32_t kHalf = 1 << (kScaleBits - 1);
constexpr int32_t Fix(double x) { return static_cast<int32_t>(x * (1 << kScaleBits) + 0.5); }

// Forward and inverse YCbCr tables for samples 0..top.
template <typename T>
class YccTables {
public:
    bool Build(int top)
    {
        const size_t n = static_cast<size_t>(top) + 1;
        const int32_t off = (top + 1) / 2;
        try {
            fwd_.resize(8 * n);
            inv_.resize(4 * n);
            clamp_.resize(3 * n);
        } catch (const std::bad_alloc&) {
            return false;
        }
        top_ = top;
        n_ = n;
        for (size_t i = 0; i < n; ++i) {
            const int32_t v = static_cast<int32_t>(i);
            fwd_[0 * n + i] = Fix(0.29900) * v;
            fwd_[1 * n + i] = Fix(0.58700) * v;
            fwd_[2 * n + i] = Fix(0.11400) * v + kHalf;
            fwd_[3 * n + i] = -Fix(0.16874) * v;
            fwd_[4 * n + i] = -Fix(0.33126) * v;
            // The 0.5 entries carry the offset and the rounding; the -1 keeps Cb and Cr of the
            // top sample inside the range.
            fwd_[5 * n + i] = Fix(0.50000) * v + (off << kScaleBits) + kHalf - 1;
            fwd_[6 * n + i] = -Fix(0.41869) * v;
            fwd_[7 * n + i] = -Fix(0.08131) * v;
            const int32_t x = v - off;
            inv_[0 * n + i] = (Fix(1.40200) * x + kHalf) >> kScaleBits;  // Cr to red
            inv_[1 * n + i] = (Fix(1.77200) * x + kHalf) >> kScaleBits;  // Cb to blue
            inv_[2 * n + i] = -Fix(0.71414) * x;                         // Cr to green
            inv_[3 * n + i] = -Fix(0.34414) * x + kHalf;                 // Cb to green
        }
        for (size_t i = 0; i < 3 * n; ++i) {
            const int64_t v = static_cast<int64_t>(i) - static_cast<int64_t>(n);
            clamp_[i] = static_cast<T>(std::clamp<int64_t>(v, 0, top));
        }
        return true;
    }

    void Forward(int r, int g, int b, T& y, T& cb, T& cr) const
    {
        const int32_t* f = fwd_.data();
        const size_t n = n_;
        y = static_cast<T>((f[r] + f[n + g] + f[2 * n + b]) >> kScaleBits);
        cb = static_cast<T>((f[3 * n + r] + f[4 * n + g] + f[5 * n + b]) >> kScaleBits);
        cr = static_cast<T>((f[5 * n + r] + f[6 * n + g] + f[7 * n + b]) >> kScaleBits);
    }

    void Inverse(int y, int cb, int cr, T& r, T& g, T& b) const
    {
        const int32_t* v = inv_.data();
        const size_t n = n_;
        const T* lim = clamp_.data() + n;  // lim[-n .. 2n - 1]
        r = lim[y + v[cr]];
        b = lim[y + v[n + cb]];
        g = lim[y + ((v[2 * n + cr] + v[3 * n + cb]) >> kScaleBits)];
    }

private:
    int top_ = 0;
    size_t n_ = 0;
    std::vector<int32_t> fwd_;
    std::vector<int32_t> inv_;
    std::vector<T> clamp_;
};

template <typename T>
bool FilterGrey(const RowsView& src, const RowsView& dst, const NoiseWindowSet& luma,
                const RowProgress& progress)
{
    const int w = src.width;
    const int h = src.height;
    const int d = luma.Largest();
    std::vector<const T*> ptrs(2 * d + 1);
    std::vector<uint8_t> taken(w);
    const T** rows = ptrs.data() + d;
    for (int k = 0; k < h + d; ++k) {
        const int y = k - d;
        if (y >= 0) {
            for (int dy = -d; dy <= d; ++dy)
                rows[dy] = (y + dy >= 0 && y + dy < h) ? src.RowAs<const T>(y + dy) : nullptr;
            ChooseRow<T>(rows, y, w, h, luma, dst.RowAs<T>(y), taken.data());
        }
        if (!Tick(progress, k, h + d))
            return false;
    }
    return true;
}

template <typename T, int Bpp>
bool FilterColour(const RowsView& src, const RowsView& dst, const NoiseWindowSet& luma,
                  const NoiseWindowSet& chroma, const RowProgress& progress)
{
    // Component positions: 24-bit pixels are blue, green, red; 64-bit ones red, green, blue.
    constexpr int kR = Bpp == 3 ? 2 : 0;
    constexpr int kB = Bpp == 3 ? 0 : 2;
    const int w = src.width;
    const int h = src.height;
    const int d = std::max(luma.Largest(), chroma.Largest());
    const int ring = 2 * d + 1;
    YccTables<T> ycc;
    if (!ycc.Build(sizeof(T) == 1 ? 255 : 65535))
        return false;
    std::vector<T> planes;
    try {
        planes.resize(static_cast<size_t>(3) * ring * w);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto slot = [&](int plane, int row) {
        return planes.data() + (static_cast<size_t>(plane) * ring + static_cast<size_t>(row % ring)) * w;
    };
    std::vector<const T*> ptrs(3 * (2 * d + 1));
    std::vector<T> chosen;
    std::vector<uint8_t> taken;
    try {
        chosen.resize(static_cast<size_t>(3) * w);
        taken.resize(w);
    } catch (const std::bad_alloc&) {
        return false;
    }
    T* cy = chosen.data();
    T* cb = cy + w;
    T* cr = cb + w;
    const T** rows[3] = {ptrs.data() + d, ptrs.data() + 3 * d + 1, ptrs.data() + 5 * d + 2};
    for (int k = 0; k < h + d; ++k) {
        if (k < h) {
            const T* in = src.RowAs<const T>(k);
            T* py = slot(0, k);
            T* pb = slot(1, k);
            T* pr = slot(2, k);
            for (int x = 0; x < w; ++x, in += Bpp)
                ycc.Forward(in[kR], in[1], in[kB], py[x], pb[x], pr[x]);
        }
        const int y = k - d;
        if (y >= 0) {
            for (int p = 0; p < 3; ++p)
                for (int dy = -d; dy <= d; ++dy)
                    rows[p][dy] = (y + dy >= 0 && y + dy < h) ? slot(p, y + dy) : nullptr;
            ChooseRow<T>(rows[0], y, w, h, luma, cy, taken.data());
            ChooseRow<T>(rows[1], y, w, h, chroma, cb, taken.data());
            ChooseRow<T>(rows[2], y, w, h, chroma, cr, taken.data());
            T* out = dst.RowAs<T>(y);
            for (int x = 0; x < w; ++x, out += Bpp) {
                ycc.Inverse(cy[x], cb[x], cr[x], out[kR], out[1], out[kB]);
                if constexpr (Bpp == 4)
                    out[3] = 0;
            }
        }
        if (!Tick(progress, k, h + d))
            return false;
    }
    return true;
}

}  // namespace

bool HybridNoiseRemovalRows(const RowsView& src, const RowsView& dst, NoiseLayout layout,
                            int strength, int windowSize, int chromaPercent,
                            const RowProgress& progress)
{
    const bool wide = layout == NoiseLayout::Grey16 || layout == NoiseLayout::Rgbx64;
    NoiseWindowSet luma, chroma;
    MakeNoiseWindowSets(strength, windowSize, chromaPercent, wide, luma, chroma);
    // A negative half-size is skipped like 0; one beyond the picture's larger side makes every
    // pixel a border pixel, as the picture's size does, so capping it changes no result and
    // bounds the ring.
    const int cap = std::max(src.width, src.height);
    for (NoiseWindowSet* set : {&luma, &chroma})
        for (int i = 0; i < set->count; ++i)
            set->half[i] = std::clamp(set->half[i], 0, cap);
    switch (layout) {
    case NoiseLayout::Grey8:
        return FilterGrey<uint8_t>(src, dst, luma, progress);
    case NoiseLayout::Grey16:
        return FilterGrey<uint16_t>(src, dst, luma, progress);
    case NoiseLayout::Bgr24:
        return FilterColour<uint8_t, 3>(src, dst, luma, chroma, progress);
    case NoiseLayout::Rgbx64:
        return FilterColour<uint16_t, 4>(src, dst, luma, chroma, progress);
    }
    return false;
}

}  // namespace vandaro
