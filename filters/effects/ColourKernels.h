// Pixel kernels of the colour family (HSL adjustment, colourise, solarise, threshold,
// channel mixer, saturation, added noise) on raw rows. 24-bit pixels are the bytes blue,
// green, red; 64-bit pixels the 16-bit words red, green, blue and a fourth word that carries
// no colour and is copied. The filter classes wrap these; they are exposed for the tests.
#ifndef VANDARO_FILTERS_EFFECTS_COLOURKERNELS_H
#define VANDARO_FILTERS_EFFECTS_COLOURKERNELS_H

#include "filters/EffectRows.h"

#include <cstdint>
#include <vector>

namespace vandaro {

// Hue, saturation and lightness of one pixel, as held in an HSL cache.
struct Hsl {
    float hue;  // [0, 1), or -1 for a grey pixel
    float saturation;
    float lightness;
};

// Fills `cache` (resized to 3 x width x height floats: hue, saturation, lightness of each
// pixel, row by row in memory order) from 24-bit rows, or 64-bit rows when `wide` is set.
void BuildHslCache(const RowsView& src, bool wide, std::vector<float>& cache);

// Writes the pixels of `cache` with hue, saturation and lightness moved by the given
// hundredths (hue wraps, the others clamp to 0..1) into dst; 64-bit rows keep src's fourth
// word. Answers false on cancel.
bool ApplyHsl(const RowsView& src, const RowsView& dst, bool wide, const std::vector<float>& cache,
              int hue, int saturation, int lightness, const RowProgress& progress);

// Converts hue (0..1), saturation and lightness to red, green and blue in 0..1.
void HslToRgb(float hue, float saturation, float lightness, float rgb[3]);

// The 256 colours (blue, green, red each) of a colourise table for hue and saturation in
// hundredths, lightness i / 256 for entry i.
void BuildColorizeTable(int hue, int saturation, uint8_t table[256][3]);

// Colourises 24-bit rows (`grey` clear: index from the weighted brightness) or 8-bit rows
// (`grey` set: index = the pixel value) into 24-bit dst. Answers false on cancel.
bool ColorizeRows(const RowsView& src, bool grey, const RowsView& dst, int hue, int saturation,
                  const RowProgress& progress);

// Inverts every byte of the 24-bit pixels whose mean (integer) is above (`above` set) or
// below `threshold` (clamped to 0..255); copies the others.
bool SolarizeRows(const RowsView& src, const RowsView& dst, int threshold, bool above,
                  const RowProgress& progress);

// Every byte becomes 255 when the pixel's mean (integer) is above `threshold`, else 0.
bool ThresholdRows(const RowsView& src, const RowsView& dst, int threshold,
                   const RowProgress& progress);

// Monochrome mix: offset + (red% x red + green% x green + blue% x blue) / 100, rounded and
// clamped, into all three components (for 64-bit rows the offset counts 256 times).
bool ChannelMixerRows(const RowsView& src, const RowsView& dst, bool wide, int redPercent,
                      int bluePercent, int greenPercent, int offset, const RowProgress& progress);

// Moves every component away from (or towards) the pixel's grey by `amount` percent.
bool SaturationRows(const RowsView& src, const RowsView& dst, bool wide, int amount,
                    const RowProgress& progress);

// Settings of the added noise, already clamped into their ranges.
struct NoiseSettings {
    int density = 500;  // 1..1000
    int amount = 32;    // 1..255
    bool perChannel = false;
    bool useKey = false;
    bool monochrome = false;
    uint8_t divisors[3] = {1, 1, 1};  // red, green, blue
    uint8_t key[3] = {0, 0, 0};       // red, green, blue
    int seed = 1;                     // 1..999
};

// The n-th draw (0..32767) for pixel (x, y) of a picture: a counter-based hash of the seed,
// the position and n, so any row can be computed alone and in any order.
int NoiseDraw(int seed, int x, int y, int n);

// Adds noise to rows [firstRow, endRow) of dst from the same rows of src (24-bit; the two
// views show whole pictures). Answers false on cancel.
bool AddNoiseRows(const RowsView& src, const RowsView& dst, int firstRow, int endRow,
                  const NoiseSettings& noise, const RowProgress& progress);

}  // namespace vandaro

#endif
