// Colour family kernels.
//
// HSL follows the usual hexcone model in single precision, with samples divided by the top
// of their range; grey pixels carry hue -1 so that a hue shift leaves them grey. Conversion
// back rounds by adding 0.5 before truncation.
//
// The saturation filter weights red, green and blue by 79, 156 and 21 (out of 256) for both
// pixel layouts; the weights follow the components, not the byte positions, so a 24-bit
// picture and its 64-bit widening are saturated alike.
//
// Added noise takes its numbers from a counter-based hash of (seed, x, y, draw number)
// rather than from a running generator: any row can be computed on its own, so a picture
// split between threads gets the same noise as one filtered whole, and a seed always gives
// the same picture. Draw 0 decides whether the pixel is touched (density against draw / 32
// plus three times the truncated Euclidean distance to the key colour when the key is used);
// draws 1 to 3 are the noise of red, green and blue (draw 1 alone when monochrome), each
// uniform in -amount..amount; with per-channel noise, draws 4 to 6 add a further value of the
// same range divided by the channel's divisor (a divisor of 0 adds nothing).
#include "filters/effects/ColourKernels.h"

#include <cmath>

namespace vandaro {
namespace {

// Component positions of the two layouts.
struct Layout {
    int r, g, b;
};
constexpr Layout kNarrow{2, 1, 0};  // bytes blue, green, red
constexpr Layout kWide{0, 1, 2};    // words red, green, blue, fourth

Hsl RgbToHsl(float r, float g, float b) {
    const float mx = std::max(r, std::max(g, b));
    const float mn = std::min(r, std::min(g, b));
    Hsl out;
    out.lightness = (mx + mn) / 2.0f;
    if (mx == mn) {
        out.hue = -1.0f;
        out.saturation = 0.0f;
        return out;
    }
    const float delta = mx - mn;
    out.saturation = out.lightness <= 0.5f ? delta / (mx + mn) : delta / (2.0f - mx - mn);
    float h;
    if (r == mx)
        h = (g - b) / delta;
    else if (g == mx)
        h = 2.0f + (b - r) / delta;
    else
        h = 4.0f + (r - g) / delta;
    h /= 6.0f;
    if (h < 0.0f) h += 1.0f;
    if (h >= 1.0f) h -= 1.0f;
    out.hue = h;
    return out;
}

float HueToComponent(float p, float q, float t) {
    if (t < 0.0f) t += 1.0f;
    if (t > 1.0f) t -= 1.0f;
    if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

template <typename T, int Bpp>
void BuildCache(const RowsView& src, Layout lay, float top, std::vector<float>& cache) {
    cache.resize(static_cast<size_t>(3) * src.width * src.height);
    float* out = cache.data();
    for (int y = 0; y < src.height; ++y) {
        const T* p = src.RowAs<const T>(y);
        for (int x = 0; x < src.width; ++x, p += Bpp, out += 3) {
            const Hsl v = RgbToHsl(p[lay.r] / top, p[lay.g] / top, p[lay.b] / top);
            out[0] = v.hue;
            out[1] = v.saturation;
            out[2] = v.lightness;
        }
    }
}

template <typename T, int Bpp>
bool ApplyCache(const RowsView& src, const RowsView& dst, Layout lay, float top,
                const std::vector<float>& cache, int hue, int sat, int light,
                const RowProgress& progress) {
    const float dh = hue / 100.0f;
    const float ds = sat / 100.0f;
    const float dl = light / 100.0f;
    const float* in = cache.data();
    for (int y = 0; y < src.height; ++y) {
        const T* s = src.RowAs<const T>(y);
        T* d = dst.RowAs<T>(y);
        for (int x = 0; x < src.width; ++x, s += Bpp, d += Bpp, in += 3) {
            const float l = std::clamp(in[2] + dl, 0.0f, 1.0f);
            if (in[0] < 0.0f) {
                const T v = static_cast<T>(l * top + 0.5f);
                d[lay.r] = d[lay.g] = d[lay.b] = v;
            } else {
                // Within a turn either way this is the single wrap into 0..1; larger shifts
                // wrap as often as they need.
                float h = in[0] + dh;
                if (h >= 1.0f)
                    h -= 1.0f;
                else if (h < 0.0f)
                    h += 1.0f;
                if (h < 0.0f || h >= 1.0f) h -= std::floor(h);
                if (!(h >= 0.0f && h < 1.0f)) h = 0.0f;
                const float sv = std::clamp(in[1] + ds, 0.0f, 1.0f);
                float rgb[3];
                HslToRgb(h, sv, l, rgb);
                d[lay.r] = static_cast<T>(rgb[0] * top + 0.5f);
                d[lay.g] = static_cast<T>(rgb[1] * top + 0.5f);
                d[lay.b] = static_cast<T>(rgb[2] * top + 0.5f);
            }
            if constexpr (Bpp == 4) d[3] = s[3];
        }
        if (!Tick(progress, y, src.height)) return false;
    }
    return true;
}

template <typename T, int Bpp, typename PixelFn>
bool ForEachPixel(const RowsView& src, const RowsView& dst, const RowProgress& progress,
                  PixelFn fn) {
    for (int y = 0; y < src.height; ++y) {
        const T* s = src.RowAs<const T>(y);
        T* d = dst.RowAs<T>(y);
        for (int x = 0; x < src.width; ++x, s += Bpp, d += Bpp) {
            fn(s, d);
            if constexpr (Bpp == 4) d[3] = s[3];
        }
        if (!Tick(progress, y, src.height)) return false;
    }
    return true;
}

template <typename T, int Bpp>
bool Mix(const RowsView& src, const RowsView& dst, Layout lay, int top, int rp, int bp, int gp,
         double offset, const RowProgress& progress) {
    return ForEachPixel<T, Bpp>(src, dst, progress, [&](const T* s, T* d) {
        const double v =
            offset +
            (double(bp) * s[lay.b] + double(rp) * s[lay.r] + double(gp) * s[lay.g]) / 100.0 + 0.5;
        const double c = std::clamp(std::trunc(v), 0.0, double(top));
        d[lay.r] = d[lay.g] = d[lay.b] = static_cast<T>(c);
    });
}

template <typename T, int Bpp>
bool Saturate(const RowsView& src, const RowsView& dst, Layout lay, int top, int amount,
              const RowProgress& progress) {
    const double a = (amount + 100.0) / 100.0;
    const int64_t wr = static_cast<int64_t>((1.0 - a) * 79);
    const int64_t wg = static_cast<int64_t>((1.0 - a) * 156);
    const int64_t wb = static_cast<int64_t>((1.0 - a) * 21);
    return ForEachPixel<T, Bpp>(src, dst, progress, [&](const T* s, T* d) {
        const int64_t grey = (wr * s[lay.r] + wg * s[lay.g] + wb * s[lay.b]) >> 8;
        for (int c : {lay.r, lay.g, lay.b}) {
            const double v = std::trunc(double(grey) + a * s[c]);
            d[c] = static_cast<T>(std::clamp(v, 0.0, double(top)));
        }
    });
}

uint32_t Mix32(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

}  // namespace

void HslToRgb(float hue, float saturation, float lightness, float rgb[3]) {
    if (saturation <= 0.0f) {
        rgb[0] = rgb[1] = rgb[2] = lightness;
        return;
    }
    const float q = lightness < 0.5f ? lightness * (1.0f + saturation)
                                     : lightness + saturation - lightness * saturation;
    const float p = 2.0f * lightness - q;
    rgb[0] = HueToComponent(p, q, hue + 1.0f / 3.0f);
    rgb[1] = HueToComponent(p, q, hue);
    rgb[2] = HueToComponent(p, q, hue - 1.0f / 3.0f);
}

void BuildHslCache(const RowsView& src, bool wide, std::vector<float>& cache) {
    if (wide)
        BuildCache<uint16_t, 4>(src, kWide, 65535.0f, cache);
    else
        BuildCache<uint8_t, 3>(src, kNarrow, 255.0f, cache);
}

bool ApplyHsl(const RowsView& src, const RowsView& dst, bool wide, const std::vector<float>& cache,
              int hue, int saturation, int lightness, const RowProgress& progress) {
    if (cache.size() != static_cast<size_t>(3) * src.width * src.height) return false;
    if (wide)
        return ApplyCache<uint16_t, 4>(src, dst, kWide, 65535.0f, cache, hue, saturation, lightness,
                                       progress);
    return ApplyCache<uint8_t, 3>(src, dst, kNarrow, 255.0f, cache, hue, saturation, lightness,
                                  progress);
}

void BuildColorizeTable(int hue, int saturation, uint8_t table[256][3]) {
    float h = hue / 100.0f;
    h -= std::floor(h);
    const float s = std::clamp(saturation / 100.0f, 0.0f, 1.0f);
    for (int i = 0; i < 256; ++i) {
        float rgb[3];
        HslToRgb(h, s, i / 256.0f, rgb);
        table[i][0] = static_cast<uint8_t>(rgb[2] * 255.0f + 0.5f);
        table[i][1] = static_cast<uint8_t>(rgb[1] * 255.0f + 0.5f);
        table[i][2] = static_cast<uint8_t>(rgb[0] * 255.0f + 0.5f);
    }
}

bool ColorizeRows(const RowsView& src, bool grey, const RowsView& dst, int hue, int saturation,
                  const RowProgress& progress) {
    uint8_t table[256][3];
    BuildColorizeTable(hue, saturation, table);
    for (int y = 0; y < src.height; ++y) {
        const uint8_t* s = src.Row(y);
        uint8_t* d = dst.Row(y);
        for (int x = 0; x < src.width; ++x, d += 3) {
            int index;
            if (grey) {
                index = s[x];
            } else {
                const uint8_t* p = s + 3 * x;
                index = (587 * p[1] + 299 * p[2] + 114 * p[0] + 500) / 1000;
            }
            d[0] = table[index][0];
            d[1] = table[index][1];
            d[2] = table[index][2];
        }
        if (!Tick(progress, y, src.height)) return false;
    }
    return true;
}

bool SolarizeRows(const RowsView& src, const RowsView& dst, int threshold, bool above,
                  const RowProgress& progress) {
    const int t = std::clamp(threshold, 0, 255);
    return ForEachPixel<uint8_t, 3>(src, dst, progress, [&](const uint8_t* s, uint8_t* d) {
        const int a = (s[0] + s[1] + s[2]) / 3;
        const bool invert = above ? a > t : a < t;
        for (int c = 0; c < 3; ++c) d[c] = invert ? static_cast<uint8_t>(255 - s[c]) : s[c];
    });
}

bool ThresholdRows(const RowsView& src, const RowsView& dst, int threshold,
                   const RowProgress& progress) {
    return ForEachPixel<uint8_t, 3>(src, dst, progress, [&](const uint8_t* s, uint8_t* d) {
        const uint8_t v = (s[0] + s[1] + s[2]) / 3 > threshold ? 255 : 0;
        d[0] = d[1] = d[2] = v;
    });
}

bool ChannelMixerRows(const RowsView& src, const RowsView& dst, bool wide, int redPercent,
                      int bluePercent, int greenPercent, int offset, const RowProgress& progress) {
    if (wide)
        return Mix<uint16_t, 4>(src, dst, kWide, 65535, redPercent, bluePercent, greenPercent,
                                offset * 256.0, progress);
    return Mix<uint8_t, 3>(src, dst, kNarrow, 255, redPercent, bluePercent, greenPercent, offset,
                           progress);
}

bool SaturationRows(const RowsView& src, const RowsView& dst, bool wide, int amount,
                    const RowProgress& progress) {
    if (wide) return Saturate<uint16_t, 4>(src, dst, kWide, 65535, amount, progress);
    return Saturate<uint8_t, 3>(src, dst, kNarrow, 255, amount, progress);
}

int NoiseDraw(int seed, int x, int y, int n) {
    uint32_t h = Mix32(static_cast<uint32_t>(seed) * 0x9e3779b9U ^ static_cast<uint32_t>(n));
    h = Mix32(h ^ static_cast<uint32_t>(y) * 0x85ebca6bU);
    h = Mix32(h ^ static_cast<uint32_t>(x) * 0xc2b2ae35U);
    return static_cast<int>(h >> 17);  // 15 bits, 0..32767
}

bool AddNoiseRows(const RowsView& src, const RowsView& dst, int firstRow, int endRow,
                  const NoiseSettings& noise, const RowProgress& progress) {
    const int span = 2 * noise.amount + 1;
    auto draw = [&](int x, int y, int n) {
        return NoiseDraw(noise.seed, x, y, n) % span - noise.amount;
    };
    for (int y = firstRow; y < endRow; ++y) {
        const uint8_t* s = src.Row(y);
        uint8_t* d = dst.Row(y);
        for (int x = 0; x < src.width; ++x, s += 3, d += 3) {
            // rgb[0..2] = red, green, blue.
            int rgb[3] = {s[2], s[1], s[0]};
            int limit = NoiseDraw(noise.seed, x, y, 0) / 32;
            if (noise.useKey) {
                const int dr = rgb[0] - noise.key[0];
                const int dg = rgb[1] - noise.key[1];
                const int db = rgb[2] - noise.key[2];
                limit += 3 * static_cast<int>(std::sqrt(double(dr * dr + dg * dg + db * db)));
            }
            if (noise.density >= limit) {
                if (noise.monochrome) {
                    const int v = draw(x, y, 1);
                    for (int& c : rgb) c += v;
                } else {
                    for (int c = 0; c < 3; ++c) rgb[c] += draw(x, y, 1 + c);
                }
                if (noise.perChannel) {
                    for (int c = 0; c < 3; ++c)
                        if (noise.divisors[c] != 0) rgb[c] += draw(x, y, 4 + c) / noise.divisors[c];
                }
            }
            d[0] = ClampByte(rgb[2]);
            d[1] = ClampByte(rgb[1]);
            d[2] = ClampByte(rgb[0]);
        }
        if (!Tick(progress, y, src.height)) return false;
    }
    return true;
}

}  // namespace vandaro
