// The pixel kernels of the effect filters and the noise removal on plain buffers: each family
// against a direct transcription of its rule, and the edge cases that matter.
#include "filters/effects/ColourKernels.h"
#include "filters/effects/ConvolutionKernels.h"
#include "filters/effects/GaussianBlurKernels.h"
#include "filters/effects/HybridNoiseKernels.h"
#include "filters/effects/OilPaintKernels.h"
#include "platform/Time.h"
#include "tests/filters/effects/RawImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace vandaro {
namespace {

using test::RawImage;

// ---- convolution family ----------------------------------------------------------------

// The convolution rule, written out pixel by pixel.
void ReferenceConvolve(RawImage& src, RawImage& dst, const std::vector<int>& k, int n, int divisor,
                       int bias) {
    // Half the kernel size. Odd n gives a centre element, so n = 5 reaches 2 pixels to either side
    // of the one being written.
    const int h = n / 2;
    // The kernel sum s has two uses below: it stands in for the window at the borders, and it is
    // the fallback divisor.
    long long s = 0;
    for (int v : k) s += v;
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                long long sum = 0;
                // A pixel whose window would leave the picture is treated as if the whole window
                // held its own value, which makes the weighted sum s times that value. A flat area
                // therefore comes out the same at the border as inside.
                if (x < h || x >= src.width() - h || y < h || y >= src.height() - h) {
                    sum = s * src.px(x, y)[c];
                } else {
                    for (int i = 0; i < n; ++i)
                        for (int j = 0; j < n; ++j)
                            sum += static_cast<long long>(k[i * n + j]) *
                                   src.px(x - h + j, y - h + i)[c];
                }
                // A divisor of 0 or 1 counts as not given, and then the kernel sum divides instead
                // unless it is 0 or 1 itself. With nine weights of 2 and divisor 3, a flat 20
                // gives 18 x 20 = 360 and 360 / 3 = 120; the sum 18 is not applied as well.
                // Integer division cuts towards zero, which matters for negative sums.
                if (divisor != 0 && divisor != 1)
                    sum /= divisor;
                else if (s != 0 && s != 1)
                    sum /= s;
                // The bias comes after the division, so it is in output levels and is not scaled
                // by the divisor. The clamp has to be last, as both steps can leave 0..255.
                sum += bias;
                dst.px(x, y)[c] = static_cast<uint8_t>(std::clamp<long long>(sum, 0, 255));
            }
}

// One row of the convolution table: picture size, kernel and its parameters, and whether the
// kernel function should accept them.
struct ConvolveCase {
    std::string name;
    int width, height;
    // The n x n weights in row order, so the weight at row i, column j is kernel[i * n + j].
    std::vector<int> kernel;
    int n, divisor, bias;
    bool flat;  // a flat picture instead of noise
    // When false, only the refusal is checked and the output pixels are not looked at.
    bool succeeds;
};

TEST(ConvolutionKernels, TableAgainstTheRule) {
    std::vector<int> big(17 * 17);
    // The pattern runs -3..3 and cancels over every seven entries. The 289 entries leave -3 and -2
    // over, a sum of -5.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<int>(i % 7) - 3;
    // Element 144 is the centre and held 1, so the sum becomes -5 - 1 + 1000000 = 999994. The case
    // passes divisor 0, so this sum divides, and the result is the centre pixel within one level,
    // less 5 for the bias.
    big[17 * 8 + 8] = 1000000;  // wide sums: the 64-bit accumulator
    const std::vector<ConvolveCase> cases = {
        {"flat box 3x3", 23, 21, std::vector<int>(9, 1), 3, 1, 0, true, true},
        {"noise box 3x3", 23, 21, std::vector<int>(9, 1), 3, 1, 0, false, true},
        {"zero-sum with bias", 16, 12, {-1, -1, -1, -1, 8, -1, -1, -1, -1}, 3, 1, 17, false, true},
        {"zero-sum flat gives bias",
         16,
         12,
         {-1, -1, -1, -1, 8, -1, -1, -1, -1},
         3,
         1,
         40,
         true,
         true},
        {"divisor wins over sum", 16, 12, std::vector<int>(9, 2), 3, 3, 0, false, true},
        {"negative divisor", 16, 12, {1, 2, 1, 2, 4, 2, 1, 2, 1}, 3, -4, 200, false, true},
        {"crosshatch 5x5",
         30,
         25,
         {1, 0, -1, 0, 1, 0, 0, 1, 0, 0, -1, 1, 1, 1, -1, 0, 0, 1, 0, 0, 1, 0, -1, 0, 1},
         5,
         1,
         0,
         false,
         true},
        {"17x17 wide sums", 40, 30, big, 17, 0, -5, false, true},
        {"1x1 identity", 5, 5, {1}, 1, 1, 0, false, true},
        {"even size fails", 16, 12, std::vector<int>(16, 1), 4, 1, 0, false, false},
        {"kernel wider than picture fails", 4, 12, std::vector<int>(25, 1), 5, 1, 0, false, false},
        {"kernel taller than picture fails", 12, 4, std::vector<int>(25, 1), 5, 1, 0, false, false},
    };
    for (const ConvolveCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawImage src(c.width, c.height, 3);
        if (c.flat)
            src.Fill({90, 140, 200});
        else
            src.Random(7);
        RawImage got(c.width, c.height, 3);
        RawImage want(c.width, c.height, 3);
        const bool ok =
            ConvolveRows(src.view, got.view, c.kernel.data(), c.n, c.divisor, c.bias, {});
        // Compared with the expected value rather than with true, so an invalid size that is
        // accepted fails the test just like a valid one that is refused.
        ASSERT_EQ(ok, c.succeeds);
        if (!ok) continue;
        ReferenceConvolve(src, want, c.kernel, c.n, c.divisor, c.bias);
        EXPECT_TRUE(got.SamePixels(want));
        // Only the flat box case gets in here. Its nine weights of 1 give 9v, divided by the sum 9
        // again gives v, at the borders too.
        if (c.flat && c.n == 3 && c.kernel[0] == 1) {
            EXPECT_TRUE(got.SamePixels(src)) << "a flat picture stays flat, borders included";
        }
        // The test of c.flat must come first: the 1x1 kernel has a single element, and kernel[4]
        // would read past its end. Both flat cases have nine elements.
        if (c.flat && c.kernel[4] == 8) {
            EXPECT_EQ(got.px(5, 5)[0], c.bias) << "nothing to divide by: the sum 0 plus the bias";
        }
    }
}

TEST(ConvolutionKernels, SobelEmbossAndCancel) {
    // A vertical step from 10 to 60: the horizontal response is 4 x 50 = 200 beside it.
    RawImage src(10, 8, 3);
    // The step lies between columns 4 and 5 and all rows are alike, so there is no vertical
    // response to mix into the expected values.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) std::fill(src.px(x, y), src.px(x, y) + 3, x < 5 ? 10 : 60);
    RawImage out(10, 8, 3);
    ASSERT_TRUE(SobelRows(src.view, out.view, {}));
    // Columns 4 and 5 both have a 10 on their left and a 60 on their right, hence the same 200.
    // Column 2 has 10 on both sides and gives 0.
    EXPECT_EQ(out.px(4, 3)[1], 200);
    EXPECT_EQ(out.px(5, 3)[2], 200);
    EXPECT_EQ(out.px(2, 3)[0], 0);
    EXPECT_EQ(out.px(4, 0)[0], 0) << "outermost rows are 0";
    EXPECT_EQ(out.px(0, 3)[0], 0) << "outermost columns are 0";

    RawImage grey(9, 7, 1);
    grey.Fill({77});
    RawImage shaded(9, 7, 1);
    ASSERT_TRUE(EmbossRows(grey.view, shaded.view, 30, 45, 2, {}));
    // On a flat picture the surface faces straight up, so only the height of the light counts and
    // neither the direction 30 nor the depth 2 shows. 255.9 x sin 45° = 180.9, cut to 180, and the
    // same value is expected at the borders.
    const uint8_t flat = static_cast<uint8_t>(255.9 * std::sin(45 * 3.14159265358979 / 180));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(*shaded.px(x, y), flat);
    // A ridge facing away from the light is dark, towards it bright.
    *grey.px(4, 3) = 250;
    ASSERT_TRUE(EmbossRows(grey.view, shaded.view, 0, 30, 1, {}));
    // The light now stands at 30 degrees, whose sine is 0.5: 127.95 is cut to 127.
    const uint8_t flat30 = static_cast<uint8_t>(255.9 * 0.5);
    // The neighbours of (1, 1) end at column 2, so the ridge at column 4 cannot reach it and it
    // keeps the flat shade.
    EXPECT_EQ(*shaded.px(1, 1), flat30);
    // Direction 0 puts the light on the right. The pixel right of the ridge slopes down towards it
    // and is brighter than flat; the one on the left slopes away and is darker.
    EXPECT_GT(*shaded.px(5, 3), flat30);
    EXPECT_LT(*shaded.px(3, 3), flat30);

    int calls = 0;
    // Progress callback that accepts 0 and 1 and refuses 2. Returning false asks the kernel to
    // stop, and the kernel then reports false itself.
    auto stopAtThree = [&](int done, int total) {
        ++calls;
        return done < 2;
    };
    // The temporary weight vector lives until the end of the full expression, so the pointer from
    // data() stays valid for the whole call.
    EXPECT_FALSE(
        ConvolveRows(src.view, out.view, std::vector<int>(9, 1).data(), 3, 1, 0, stopAtThree));
    // Exactly three calls show two things: progress counts 0, 1, 2 without gaps, and nothing is
    // reported after the refusal.
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(SobelRows(src.view, out.view, [](int, int) { return false; }));
    EXPECT_FALSE(EmbossRows(grey.view, shaded.view, 0, 30, 1, [](int, int) { return false; }));
}

// ---- Gaussian blur ---------------------------------------------------------------------

template <typename T>
void ReferenceBlur(const RawImage& srcImg, RawImage& dstImg, int channels, int r) {
    // The source is only read. The cast is there because at() takes a non-const image, so that one
    // accessor serves reading and writing.
    RawImage& src = const_cast<RawImage&>(srcImg);
    const int w = src.width();
    const int h = src.height();
    // Here c counts samples of type T, not bytes, so the same code works for 8-bit and 16-bit
    // pictures.
    auto at = [](RawImage& img, int x, int y, int c) -> T& {
        return reinterpret_cast<T*>(img.px(x, y))[c];
    };
    // The horizontal result is stored in whole samples of T, so it is truncated before the
    // vertical pass reads it. Keeping fractions here would give slightly different pixels from the
    // rule.
    RawImage tmp(w, h, static_cast<int>(channels * sizeof(T)));
    // The weight is the square of the distance to just outside the window. Radius 2 gives 1, 4, 9,
    // 4, 1. A full window at radius 248 adds up to 10,292,249, and multiplied by 16-bit samples
    // that exceeds 32 bits, hence the 64-bit type.
    auto wt = [&](int d) {
        return static_cast<unsigned long long>((r + 1 - std::abs(d)) * (r + 1 - std::abs(d)));
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                unsigned long long s = 0, ws = 0;
                // Positions outside the row are skipped and their weights are left out of ws too,
                // so borders do not darken. With radius 1 at x = 0 the weights are 4 and 1 and the
                // divisor is 5: samples 10 and 13 give 53 / 5 = 10.
                for (int d = -r; d <= r; ++d)
                    if (x + d >= 0 && x + d < w) {
                        s += wt(d) * at(src, x + d, y, c);
                        ws += wt(d);
                    }
                at(tmp, x, y, c) = static_cast<T>(s / ws);
            }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                // The vertical pass reads the intermediate picture and clips and renormalises in
                // the same way, per column.
                unsigned long long s = 0, ws = 0;
                for (int d = -r; d <= r; ++d)
                    if (y + d >= 0 && y + d < h) {
                        s += wt(d) * at(tmp, x, y + d, c);
                        ws += wt(d);
                    }
                at(dstImg, x, y, c) = static_cast<T>(s / ws);
            }
}

TEST(GaussianBlurKernels, TableAgainstTheRule) {
    struct Case {
        int radius, channels;
        // True for 16-bit samples, false for 8-bit ones.
        bool wide;
        int width, height;
    };
    const Case cases[] = {
        {1, 3, false, 17, 9},
        {2, 1, false, 30, 20},
        {10, 3, false, 64, 41},
        {27, 3, false, 70, 60},
        {28, 3, false, 70, 60},
        {60, 4, false, 40, 30},
        {248, 3, false, 30, 20},
        {3, 1, true, 25, 19},
        {10, 4, true, 33, 27},
        {248, 1, true, 12, 9},
        // Wide enough for several strips of the strip blur, tall enough for its row groups.
        {9, 3, false, 2100, 30},
        {20, 1, false, 3100, 50},
        {27, 4, false, 700, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("radius " + std::to_string(c.radius) + " channels " +
                     std::to_string(c.channels) + (c.wide ? " 16-bit" : " 8-bit"));
        // RawImage takes its third argument in bytes per pixel, so four 16-bit channels need 8.
        const int bpp = c.channels * (c.wide ? 2 : 1);
        RawImage src(c.width, c.height, bpp);
        src.Random(c.radius);
        RawImage got(c.width, c.height, bpp), portable(c.width, c.height, bpp),
            want(c.width, c.height, bpp);
        // Both entry points must match the rule exactly, not within a tolerance, so any faster
        // route has to keep the truncation after each of the two passes.
        ASSERT_TRUE(GaussianBlurRows(src.view, got.view, c.channels, c.wide, c.radius, {}));
        ASSERT_TRUE(
            GaussianBlurRowsPortable(src.view, portable.view, c.channels, c.wide, c.radius, {}));
        if (c.wide)
            ReferenceBlur<uint16_t>(src, want, c.channels, c.radius);
        else
            ReferenceBlur<uint8_t>(src, want, c.channels, c.radius);
        EXPECT_TRUE(got.SamePixels(want));
        EXPECT_TRUE(portable.SamePixels(want));
    }
}

TEST(GaussianBlurKernels, FlatStaysFlatRangeAndProgress) {
    RawImage flat(50, 30, 3);
    flat.Fill({255, 0, 128});
    RawImage out(50, 30, 3);
    std::vector<int> seen;
    // The total is 60 for 30 rows because each row is reported once per pass, numbered on from 0
    // to 59.
    ASSERT_TRUE(GaussianBlurRows(flat.view, out.view, 3, false, 12, [&](int done, int total) {
        EXPECT_EQ(total, 60);
        seen.push_back(done);
        return true;
    }));
    EXPECT_TRUE(out.SamePixels(flat));
    // Has to be an ASSERT, since back() on an empty vector below would be undefined.
    ASSERT_EQ(seen.size(), 60u) << "both passes count their rows";
    EXPECT_EQ(seen.back(), 59);
    // Radii 0 and 249 lie just outside the accepted range; the table above uses both of its ends,
    // 1 and 248. Two channels are refused as well.
    EXPECT_FALSE(GaussianBlurRows(flat.view, out.view, 3, false, 0, {}));
    EXPECT_FALSE(GaussianBlurRows(flat.view, out.view, 3, false, 249, {}));
    EXPECT_FALSE(GaussianBlurRows(flat.view, out.view, 2, false, 3, {}));
    // Refusing at 40 is past the 30 rows of one pass, so this checks that the second pass can be
    // cancelled too.
    EXPECT_FALSE(GaussianBlurRows(flat.view, out.view, 3, false, 3,
                                  [](int done, int) { return done < 40; }));
}

// ---- colour family ---------------------------------------------------------------------

TEST(ColourKernels, EdgeCasesTable) {
    // Random pixels cover the general case. The first three are then set by hand, because means of
    // 0 and 1 are where the threshold rules change over.
    RawImage src(32, 24, 3);
    src.Random(3);
    src.px(0, 0)[0] = src.px(0, 0)[1] = src.px(0, 0)[2] = 0;  // mean 0
    src.px(1, 0)[0] = 1;                                      // mean 0 too: (1 + 0 + 0) / 3
    src.px(1, 0)[1] = src.px(1, 0)[2] = 0;
    src.px(2, 0)[0] = src.px(2, 0)[1] = src.px(2, 0)[2] = 1;  // mean 1
    // run applies one filter to the whole picture, and check then gets each source pixel with its
    // output pixel, both as blue, green, red.
    struct Case {
        std::string name;
        std::function<bool(RawImage&, RawImage&)> run;
        std::function<void(const uint8_t* in, const uint8_t* out)> check;
    };
    const std::vector<Case> cases = {
        {"threshold 255 is black",
         [](RawImage& s, RawImage& d) { return ThresholdRows(s.view, d.view, 255, {}); },
         [](const uint8_t*, const uint8_t* o) { EXPECT_EQ(o[0] | o[1] | o[2], 0); }},
        {"threshold splits at the mean",
         [](RawImage& s, RawImage& d) { return ThresholdRows(s.view, d.view, 100, {}); },
         [](const uint8_t* i, const uint8_t* o) {
             // The mean is a whole number and must be strictly above the threshold. A component
             // sum of 302 gives 100 and stays black; 303 gives 101 and turns white.
             const uint8_t v = (i[0] + i[1] + i[2]) / 3 > 100 ? 255 : 0;
             EXPECT_EQ(o[0], v);
             EXPECT_EQ(o[1], v);
             EXPECT_EQ(o[2], v);
         }},
        {"solarize 0 above inverts every mean of at least 1",
         [](RawImage& s, RawImage& d) { return SolarizeRows(s.view, d.view, 0, true, {}); },
         [](const uint8_t* i, const uint8_t* o) {
             // Above 0 means a truncated mean of at least 1. The hand-set pixel (1, 0, 0) has mean
             // 0 and must be kept, while (1, 1, 1) is inverted to 254.
             const bool inv = (i[0] + i[1] + i[2]) / 3 >= 1;
             for (int c = 0; c < 3; ++c) EXPECT_EQ(o[c], inv ? 255 - i[c] : i[c]);
         }},
        {"solarize below, threshold clamped to 255",
         [](RawImage& s, RawImage& d) { return SolarizeRows(s.view, d.view, 999, false, {}); },
         [](const uint8_t* i, const uint8_t* o) {
             // With 999 held at 255, below is still a strict test: pure white, the one colour with
             // mean 255, is kept and all others are inverted.
             const bool inv = (i[0] + i[1] + i[2]) / 3 < 255;
             for (int c = 0; c < 3; ++c) EXPECT_EQ(o[c], inv ? 255 - i[c] : i[c]);
         }},
        {"saturation 0 keeps the pixel",
         [](RawImage& s, RawImage& d) { return SaturationRows(s.view, d.view, false, 0, {}); },
         [](const uint8_t* i, const uint8_t* o) {
             for (int c = 0; c < 3; ++c) EXPECT_EQ(o[c], i[c]);
         }},
        {"saturation -100 gives the weighted grey",
         [](RawImage& s, RawImage& d) { return SaturationRows(s.view, d.view, false, -100, {}); },
         [](const uint8_t* i, const uint8_t* o) {
             // The weights for red, green and blue add up to 256, so the shift by 8 divides
             // exactly and a grey pixel keeps its value. Pure red gives 79 x 255 >> 8 = 78.
             const int grey = (79 * i[2] + 156 * i[1] + 21 * i[0]) >> 8;
             for (int c = 0; c < 3; ++c) EXPECT_EQ(o[c], grey);
         }},
        {"channel mixer takes red only",
         [](RawImage& s, RawImage& d) {
             return ChannelMixerRows(s.view, d.view, false, 100, 0, 0, 0, {});
         },
         [](const uint8_t* i, const uint8_t* o) {
             for (int c = 0; c < 3; ++c) EXPECT_EQ(o[c], i[2]);
         }},
        {"channel mixer rounds, offsets and clamps",
         [](RawImage& s, RawImage& d) {
             return ChannelMixerRows(s.view, d.view, false, 50, 30, 40, -20, {});
         },
         [](const uint8_t* i, const uint8_t* o) {
             // The arguments 50, 30, 40 weigh red, blue and green in that order, and -20 is the
             // offset in levels. Grey 100 gives -20 + 120 + 0.5, cut to 100; white gives 286.5 and
             // is clamped to 255; black gives -19.5 and is clamped to 0.
             const double v = -20 + (30.0 * i[0] + 50.0 * i[2] + 40.0 * i[1]) / 100 + 0.5;
             EXPECT_EQ(o[0], static_cast<int>(std::clamp(std::trunc(v), 0.0, 255.0)));
         }},
        {"HSL without a change keeps the pixel",
         [](RawImage& s, RawImage& d) {
             std::vector<float> cache;
             BuildHslCache(s.view, false, cache);
             return ApplyHsl(s.view, d.view, false, cache, 0, 0, 0, {});
         },
         [](const uint8_t* i, const uint8_t* o) {
             // The pixel goes to floating-point hue, saturation and lightness and back, so one
             // level of rounding is allowed.
             for (int c = 0; c < 3; ++c) EXPECT_NEAR(o[c], i[c], 1);
         }},
        {"HSL full lightness is white",
         [](RawImage& s, RawImage& d) {
             std::vector<float> cache;
             BuildHslCache(s.view, false, cache);
             // At lightness 100 the other two settings must have no effect; hue 37 and saturation
             // -20 are there to show it.
             return ApplyHsl(s.view, d.view, false, cache, 37, -20, 100, {});
         },
         [](const uint8_t*, const uint8_t* o) {
             for (int c = 0; c < 3; ++c) EXPECT_EQ(o[c], 255);
         }},
        {"HSL -100 saturation is grey",
         [](RawImage& s, RawImage& d) {
             std::vector<float> cache;
             BuildHslCache(s.view, false, cache);
             return ApplyHsl(s.view, d.view, false, cache, 0, -100, 0, {});
         },
         [](const uint8_t*, const uint8_t* o) {
             EXPECT_EQ(o[0], o[1]);
             EXPECT_EQ(o[1], o[2]);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new output picture per case, so no case can pass on pixels left by the one before.
        RawImage out(src.width(), src.height(), 3);
        ASSERT_TRUE(c.run(src, out));
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x) c.check(src.px(x, y), out.px(x, y));
    }
}

TEST(ColourKernels, HueShiftAndColorizeTable) {
    // Pure red shifted by a third of the circle is pure green; grey stays grey.
    RawImage src(2, 1, 3);
    src.px(0, 0)[2] = 255;
    src.Fill({0, 0, 255});
    // The grey pixel has to be set after Fill, which writes the whole picture.
    src.px(1, 0)[0] = src.px(1, 0)[1] = src.px(1, 0)[2] = 100;
    std::vector<float> cache;
    BuildHslCache(src.view, false, cache);
    // The cache holds three floats per pixel, hue first and lightness third. Index 3 is therefore
    // the hue of the second pixel and index 5 its lightness. The hue -1 marks a pixel without
    // colour.
    EXPECT_FLOAT_EQ(cache[0], 0.0f) << "red has hue 0";
    EXPECT_FLOAT_EQ(cache[3], -1.0f) << "grey has no hue";
    EXPECT_FLOAT_EQ(cache[5], 100.0f / 255.0f);
    RawImage out(2, 1, 3);
    ASSERT_TRUE(ApplyHsl(src.view, out.view, false, cache, 33, 0, 0, {}));
    // A shift of 33 hundredths of the circle is 118.8 degrees, just short of pure green at 120.
    // About 255 x 1.2 / 60 = 5 levels of red remain, so the check allows up to 8.
    EXPECT_LE(out.px(0, 0)[2], 8);
    EXPECT_EQ(out.px(0, 0)[1], 255);
    EXPECT_EQ(out.px(1, 0)[0], 100);
    EXPECT_EQ(out.px(1, 0)[2], 100);

    uint8_t table[256][3];
    // The table is indexed by grey level, and each entry is blue, green, red: [128][2] is the red
    // of the middle level.
    BuildColorizeTable(0, 100, table);
    EXPECT_EQ(table[0][0], 0);
    EXPECT_EQ(table[128][2], 255) << "half lightness, full saturation of red";
    EXPECT_EQ(table[128][1], 0);
    BuildColorizeTable(50, 0, table);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i][0], table[i][2]) << "no saturation: grey ramp";

    RawImage grey(3, 1, 1);
    *grey.px(0, 0) = 0;
    *grey.px(1, 0) = 128;
    *grey.px(2, 0) = 255;
    RawImage col(3, 1, 3);
    // A picture of one byte per pixel is expanded to three. The grey 128 must come out as the pure
    // red found in the table at the same hue and saturation.
    ASSERT_TRUE(ColorizeRows(grey.view, true, col.view, 0, 100, {}));
    EXPECT_EQ(col.px(1, 0)[2], 255);
    EXPECT_EQ(col.px(1, 0)[0], 0);
}

TEST(ColourKernels, WideAndNarrowAgree) {
    // The 64-bit path gives the 24-bit answer widened by 257 (give or take rounding), for the
    // filters that take both.
    RawImage narrow(16, 6, 3);
    narrow.Random(11);
    RawImage wide(16, 6, 8);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t* p = narrow.px(x, y);
            uint16_t* q = wide.wpx(x, y);
            // The two layouts differ in order as well as depth: words run red, green, blue, bytes
            // run blue, green, red. The factor 257 maps 255 exactly to 65535.
            q[0] = p[2] * 257;
            q[1] = p[1] * 257;
            q[2] = p[0] * 257;
            // An arbitrary marker in the fourth word, to show below that the filters carry it
            // over.
            q[3] = 4321;
        }
    struct Case {
        std::string name;
        std::function<bool(const RowsView&, const RowsView&, bool)> run;
        // Allowed difference in 8-bit levels, since the 16-bit result is divided by 257 before it
        // is compared.
        int tolerance;
    };
    const std::vector<Case> cases = {
        {"saturation +60",
         [](const RowsView& s, const RowsView& d, bool w) {
             return SaturationRows(s, d, w, 60, {});
         },
         2},
        {"saturation -40",
         [](const RowsView& s, const RowsView& d, bool w) {
             return SaturationRows(s, d, w, -40, {});
         },
         2},
        {"channel mixer",
         [](const RowsView& s, const RowsView& d, bool w) {
             return ChannelMixerRows(s, d, w, 30, 20, 50, 10, {});
         },
         1},
        {"HSL",
         [](const RowsView& s, const RowsView& d, bool w) {
             std::vector<float> cache;
             // The cache must come from the same picture and depth that ApplyHsl then reads, so it
             // is built inside the run and not shared between the two.
             BuildHslCache(s, w, cache);
             return ApplyHsl(s, d, w, cache, 10, 20, -10, {});
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawImage n8(16, 6, 3), n16(16, 6, 8);
        ASSERT_TRUE(c.run(narrow.view, n8.view, false));
        ASSERT_TRUE(c.run(wide.view, n16.view, true));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint8_t* p = n8.px(x, y);
                const uint16_t* q = n16.wpx(x, y);
                EXPECT_NEAR(q[0] / 257.0, p[2], c.tolerance);
                EXPECT_NEAR(q[1] / 257.0, p[1], c.tolerance);
                EXPECT_NEAR(q[2] / 257.0, p[0], c.tolerance);
                EXPECT_EQ(q[3], 4321) << "the fourth word is kept";
            }
    }
}

TEST(ColourKernels, NoiseIsPositionalAndSeeded) {
    RawImage src(40, 30, 3);
    src.Fill({100, 100, 100});
    NoiseSettings n;
    n.density = 1000;
    n.amount = 40;
    RawImage whole(40, 30, 3), split(40, 30, 3), other(40, 30, 3);
    ASSERT_TRUE(AddNoiseRows(src.view, whole.view, 0, 30, n, {}));
    // The two numbers are the first row and the row after the last. The lower half is made first
    // on purpose: a generator that carried state from row to row would give a different picture.
    ASSERT_TRUE(AddNoiseRows(src.view, split.view, 15, 30, n, {}));
    ASSERT_TRUE(AddNoiseRows(src.view, split.view, 0, 15, n, {}));
    EXPECT_TRUE(whole.SamePixels(split)) << "rows do not depend on the order they are made in";
    n.seed = 2;
    ASSERT_TRUE(AddNoiseRows(src.view, other.view, 0, 30, n, {}));
    EXPECT_FALSE(whole.SamePixels(other));
    int changed = 0, maxMove = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // Counts the pixels whose first component moved; more than 1000 of the 1200 must have.
            // The largest move is taken from the second component and may not exceed the amount.
            changed += whole.px(x, y)[0] != 100;
            maxMove = std::max(maxMove, std::abs(whole.px(x, y)[1] - 100));
        }
    EXPECT_GT(changed, 1000);
    EXPECT_LE(maxMove, 40);

    // Monochrome: one draw for all components.
    n.monochrome = true;
    ASSERT_TRUE(AddNoiseRows(src.view, other.view, 0, 30, n, {}));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_TRUE(other.px(x, y)[0] == other.px(x, y)[1] &&
                        other.px(x, y)[1] == other.px(x, y)[2]);

    // The key colour: pixels far from it are never touched (3 x 209 is above the density).
    n.monochrome = false;
    // The distance from grey (100, 100, 100) to the key (255, 0, 0) is the root of 155² + 100² +
    // 100², about 209.8. Three times 209 is 627, so a density of 600 is too low to touch any pixel
    // here.
    n.density = 600;
    n.useKey = true;
    n.key[0] = 255;
    n.key[1] = 0;
    n.key[2] = 0;
    ASSERT_TRUE(AddNoiseRows(src.view, other.view, 0, 30, n, {}));
    EXPECT_TRUE(other.SamePixels(src));

    // Draws are 15-bit and spread.
    int low = 0;
    for (int i = 0; i < 1000; ++i) {
        const int d = NoiseDraw(5, i, 3, 0);
        ASSERT_GE(d, 0);
        ASSERT_LE(d, 32767);
        // 16384 is half of the 32768 possible draws, so about 500 of 1000 should fall below it.
        // The margin of 80 is roughly five standard deviations of a fair split.
        low += d < 16384;
    }
    EXPECT_NEAR(low, 500, 80);
}

// ---- oil paint -------------------------------------------------------------------------

TEST(OilPaintKernels, BinsBoostAndWindow) {
    struct BinCase {
        int levels, bins, shift;
    };
    // The bin count is the level count rounded up to a power of two, at least 2, and the shift
    // maps 0..255 onto it: 3 levels give 4 bins, and 255 >> 6 = 3 is the last. Above 128 levels it
    // is 255 bins with no shift.
    for (const BinCase c : {BinCase{1, 2, 7},
                            {2, 2, 7},
                            {3, 4, 6},
                            {8, 8, 5},
                            {100, 128, 1},
                            {129, 255, 0},
                            {300, 255, 0}}) {
        // Starts at an impossible value so that a shift left unset would show.
        int shift = -1;
        EXPECT_EQ(OilPaintBins(c.levels, &shift), c.bins) << c.levels;
        EXPECT_EQ(shift, c.shift) << c.levels;
    }
    struct BoostCase {
        std::array<uint8_t, 3> in;
        int c;
        std::array<uint8_t, 3> out;
    };
    const BoostCase boosts[] = {
        {{100, 50, 20}, 2, {120, 50, 20}},    // blue leads, below 140: +10c
        {{150, 50, 20}, 2, {160, 50, 20}},    // below 180: +5c
        {{200, 50, 20}, 2, {200, 50, 20}},    // no change
        {{20, 50, 100}, 3, {20, 50, 118}},    // red leads: +6c
        {{20, 150, 100}, 1, {20, 151, 100}},  // green, below 180: +c
        {{130, 20, 20}, 30, {255, 20, 20}},   // clamped, not wrapped
        {{120, 20, 20}, -2, {100, 20, 20}},   // negative: above 100 takes -10c
        {{80, 20, 20}, -2, {70, 20, 20}},     // above 60 takes -5c
        {{90, 90, 20}, 1, {100, 90, 20}},     // a tie goes to blue
    };
    for (const BoostCase& b : boosts) {
        // The boost works in place, so it gets a copy and the table entry stays as the input.
        uint8_t px[3] = {b.in[0], b.in[1], b.in[2]};
        OilPaintBoost(px, b.c);
        EXPECT_EQ(px[0], b.out[0]);
        EXPECT_EQ(px[1], b.out[1]);
        EXPECT_EQ(px[2], b.out[2]);
    }

    // Against a direct count over the window.
    RawImage src(21, 17, 3);
    src.Random(9);
    RawImage got(21, 17, 3);
    const int r = 3;
    // Radius 3, 8 levels and boost 0, so the plain window average can be compared without the
    // boost step.
    ASSERT_TRUE(OilPaintRows(src.view, got.view, r, 8, 0, {}));
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 21; ++x) {
            int count[256] = {}, sum[256][3] = {};
            // The window is cut off at the picture edges, so a corner pixel counts 4 x 4 pixels
            // instead of 7 x 7.
            for (int yy = std::max(0, y - r); yy <= std::min(16, y + r); ++yy)
                for (int xx = std::max(0, x - r); xx <= std::min(20, x + r); ++xx) {
                    const uint8_t* p = src.px(xx, yy);
                    // Brightness with weights 5, 2 and 1 for green, red and blue, divided by their
                    // sum 8; the second shift then picks one of 8 bins. Grey 100 gives 800 >> 3 =
                    // 100 and 100 >> 5 = 3.
                    const int b = ((5 * p[1] + 2 * p[2] + p[0]) >> 3) >> 5;
                    ++count[b];
                    for (int c = 0; c < 3; ++c) sum[b][c] += p[c];
                }
            // max_element returns the first of equal counts, so a tie goes to the darker bin, and
            // the kernel must decide the same way. The chosen bin is never empty, because the
            // window holds at least the pixel itself; the division below relies on that.
            const int best = static_cast<int>(std::max_element(count, count + 8) - count);
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(got.px(x, y)[c], sum[best][c] / count[best]) << x << "," << y;
        }
    EXPECT_FALSE(OilPaintRows(src.view, got.view, -1, 8, 0, {}));
}

// ---- hybrid noise removal --------------------------------------------------------------

TEST(HybridNoiseKernels, WindowSetsTable) {
    struct Case {
        int strength, window, chroma;
        bool wide;
        std::array<int, 4> lumaHalf, lumaThr;
        std::array<int, 3> chromaHalf, chromaThr;
    };
    // The half-sizes fit window / 2, / 5, / 9 and a fixed 1 for luma, and window, / 3, / 5 for
    // chroma, cut down: 20 gives 10, 4, 2, 1 and 20, 6, 4. Luma thresholds follow strength / 3, /
    // 2, x 2 and the sample maximum. For 16-bit samples the strength is first multiplied by 256:
    // 10 becomes 2560, and a third of it is 853. Chroma 0 still leaves 0, 1, 2 rather than three
    // zeros.
    const Case cases[] = {
        {30, 8, 100, false, {4, 1, 0, 1}, {10, 15, 60, 255}, {8, 2, 1}, {30, 60, 120}},
        {30, 20, 100, false, {10, 4, 2, 1}, {10, 15, 60, 255}, {20, 6, 4}, {30, 60, 120}},
        {30, 20, 0, false, {10, 4, 2, 1}, {10, 15, 60, 255}, {20, 6, 4}, {0, 1, 2}},
        {10, 9, 25, true, {4, 1, 1, 1}, {853, 1280, 5120, 65535}, {9, 3, 1}, {640, 1280, 2560}},
        {7, 0, 50, false, {0, 0, 0, 1}, {2, 3, 14, 255}, {0, 0, 0}, {3, 7, 14}},
    };
    for (const Case& c : cases) {
        NoiseWindowSet luma, chroma;
        MakeNoiseWindowSets(c.strength, c.window, c.chroma, c.wide, luma, chroma);
        ASSERT_EQ(luma.count, 4);
        ASSERT_EQ(chroma.count, 3);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(luma.half[i], c.lumaHalf[i]) << c.window << " luma " << i;
            EXPECT_EQ(luma.threshold[i], c.lumaThr[i]) << c.window << " luma " << i;
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(chroma.half[i], c.chromaHalf[i]) << c.window << " chroma " << i;
            EXPECT_EQ(chroma.threshold[i], c.chromaThr[i]) << c.window << " chroma " << i;
        }
    }
    EXPECT_EQ(MulDiv(7, 50, 50), 7);
    EXPECT_EQ(MulDiv(5, 1, 2), 3) << "halves round away from zero";
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    // The result -1 also stands for failure: here a zero divisor, and on the next line a quotient
    // of 8589934588 that does not fit 32 bits.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    EXPECT_EQ(MulDiv(INT32_MAX, 4, 1), -1);
}

TEST(HybridNoiseKernels, MedianNetworksAreExact) {
    std::mt19937 rng(1);
    for (int i = 0; i < 20000; ++i) {
        int v[5];
        // Only six different values, so five draws often contain duplicates, where a wrong
        // comparison in a median network is easily missed.
        for (int& x : v) x = static_cast<int>(rng() % 6);
        int s[5];
        std::copy(v, v + 5, s);
        std::sort(s, s + 5);
        ASSERT_EQ(Median5(v[0], v[1], v[2], v[3], v[4]), s[2]);
        // Sorting comes after the Median5 check, which needs the values in their random order. The
        // three sorted values are then passed as largest, smallest, middle, so Median3 cannot
        // simply return its middle argument.
        std::sort(v, v + 3);
        ASSERT_EQ(Median3(v[2], v[0], v[1]), v[1]);
    }
}

// The row-at-a-time filtering gives what the per-pixel rule gives, on noisy grey pictures.
TEST(HybridNoiseKernels, RowsMatchThePixelRule) {
    struct Case {
        int strength, window;
        bool wide;
    };
    for (const Case c :
         {Case{60, 12, false}, Case{200, 7, false}, Case{40, 30, true}, Case{5, 3, true}}) {
        SCOPED_TRACE(std::to_string(c.strength) + "/" + std::to_string(c.window) +
                     (c.wide ? " 16-bit" : " 8-bit"));
        const int w = 45, h = 38;
        RawImage src(w, h, c.wide ? 2 : 1);
        src.Random(static_cast<uint32_t>(c.window));
        RawImage got(w, h, c.wide ? 2 : 1);
        ASSERT_TRUE(HybridNoiseRemovalRows(src.view, got.view,
                                           c.wide ? NoiseLayout::Grey16 : NoiseLayout::Grey8,
                                           c.strength, c.window, 100, {}));
        NoiseWindowSet luma, chroma;
        MakeNoiseWindowSets(c.strength, c.window, 100, c.wide, luma, chroma);
        // Grey pictures use the luma set alone, so its largest half-size decides how many rows
        // above and below have to be supplied.
        const int d = luma.Largest();
        for (int y = 0; y < h; ++y) {
            // The argument only carries the sample type. An ASSERT inside the lambda leaves just
            // the lambda, so later rows are still checked after a mismatch.
            auto check = [&](auto sample) {
                using T = decltype(sample);
                // Row pointers for y - d to y + d. ChooseValue gets the address of the middle one
                // and can index from -d to d; rows outside the picture are null.
                std::vector<const T*> ptrs(2 * d + 1);
                for (int dy = -d; dy <= d; ++dy)
                    ptrs[d + dy] =
                        y + dy >= 0 && y + dy < h ? src.view.RowAs<const T>(y + dy) : nullptr;
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(got.view.RowAs<const T>(y)[x],
                              ChooseValue<T>(ptrs.data() + d, x, y, w, h, luma))
                        << x << "," << y;
            };
            if (c.wide)
                check(uint16_t{});
            else
                check(uint8_t{});
        }
    }
}

TEST(HybridNoiseKernels, OutlierAndEdges) {
    // A pixel 155 levels above a flat area: windows 10, 4, 2 would move it by 155, more than
    // their thresholds 10, 15, 60; the window of half-size 1 (threshold 255) replaces it.
    struct Case {
        std::string name;
        int x, y;
        bool replaced;
    };
    // A window counts only if it fits inside the picture. At x = 0 even half-size 1 would need
    // column -1, and in row 49 of 50 it would need row 50, so those outliers stay at 235.
    const Case cases[] = {
        {"inside", 30, 25, true},
        {"one pixel from the edge: only the 1-window reaches", 1, 25, true},
        {"on the edge: no window reaches", 0, 25, false},
        {"last row", 30, 49, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawImage src(60, 50, 1);
        src.Fill({80});
        *src.px(c.x, c.y) = 235;
        RawImage out(60, 50, 1);
        ASSERT_TRUE(
            HybridNoiseRemovalRows(src.view, out.view, NoiseLayout::Grey8, 30, 20, 100, {}));
        EXPECT_EQ(*out.px(c.x, c.y), c.replaced ? 80 : 235);
    }
    // With a threshold of 255 on the last window a 255-level outlier stays: 255 is not below 255.
    RawImage src(30, 30, 1);
    // Every window that fits proposes 0, a move of the full 255 levels, the one difference the
    // last threshold cannot accept.
    src.Fill({0});
    *src.px(15, 15) = 255;
    RawImage out(30, 30, 1);
    ASSERT_TRUE(HybridNoiseRemovalRows(src.view, out.view, NoiseLayout::Grey8, 30, 20, 100, {}));
    EXPECT_EQ(*out.px(15, 15), 255);
}

TEST(HybridNoiseKernels, ColourLayoutsAndProgress) {
    // A flat colour picture with one outlier in each layout: the outlier goes, the flat area
    // comes back within rounding of the colour transform, the fourth word comes back 0.
    RawImage bgr(40, 30, 3);
    bgr.Fill({40, 120, 200});
    // Only green is raised, from 120 to 255, which disturbs the luminance and the chrominance
    // together, so both window sets have to do their part.
    bgr.px(20, 15)[1] = 255;
    RawImage out(40, 30, 3);
    std::vector<int> steps;
    ASSERT_TRUE(HybridNoiseRemovalRows(bgr.view, out.view, NoiseLayout::Bgr24, 30, 6, 100,
                                       [&](int k, int total) {
                                           EXPECT_EQ(total, 36);
                                           steps.push_back(k);
                                           return true;
                                       }));
    // For window 6 the chrominance half-size is 6 and the largest luma one is 3. The extra 6 steps
    // on top of the 30 rows come from the wider set.
    ASSERT_EQ(steps.size(), 36u) << "height + d steps, d = 6 (the chrominance window)";
    // Pixel (0, 0) of the source serves as the flat colour. The repaired pixel and an ordinary one
    // are held to the same margin of 2 levels.
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(out.px(20, 15)[c], bgr.px(0, 0)[c], 2);
        EXPECT_NEAR(out.px(3, 3)[c], bgr.px(0, 0)[c], 2);
    }

    RawImage wide(40, 30, 8);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            uint16_t* q = wide.wpx(x, y);
            q[0] = 50000;
            q[1] = 20000;
            q[2] = 9000;
            // The source has 65535 here so that a word copied through would be told apart from the
            // 0 that is expected.
            q[3] = 65535;
        }
    wide.wpx(20, 15)[0] = 1000;
    RawImage wout(40, 30, 8);
    ASSERT_TRUE(HybridNoiseRemovalRows(wide.view, wout.view, NoiseLayout::Rgbx64, 30, 8, 100, {}));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(wout.wpx(x, y)[3], 0) << "the fourth word is written as 0";
    // The margin is 4 steps of the 16-bit range, much finer than one 8-bit level.
    EXPECT_NEAR(wout.wpx(20, 15)[0], 50000, 4);

    RawImage g16(30, 25, 2);
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 30; ++x) *g16.wpx(x, y) = 20000;
    *g16.wpx(10, 10) = 20000 + 155 * 256;
    RawImage gout(30, 25, 2);
    // The outlier is 155 x 256 = 39680 above the area. In 16 bits the thresholds for strength 30
    // are 2560, 3840, 15360 and 65535, so again only the last window accepts the move.
    ASSERT_TRUE(HybridNoiseRemovalRows(g16.view, gout.view, NoiseLayout::Grey16, 30, 20, 100, {}));
    // Exact equality is possible because a grey picture goes through no colour transform.
    EXPECT_EQ(*gout.wpx(10, 10), 20000);

    EXPECT_FALSE(HybridNoiseRemovalRows(bgr.view, out.view, NoiseLayout::Bgr24, 30, 6, 100,
                                        [](int k, int) { return k < 5; }));
}

}  // namespace
}  // namespace vandaro
