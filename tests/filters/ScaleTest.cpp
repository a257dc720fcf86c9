// The scaling entry: the mode table, nearest neighbour, the area way and its sharpening.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "FilterTestSupport.h"
#include "filters/ScaleBitmap.h"
#include "filters/resample/AreaScaler.h"
#include "filters/resample/Resample.h"

namespace vandaro {
namespace {

using test::MakeBitmap;

BitmapBufferPtr Scale(const BitmapBuffer& src, int32_t w, int32_t h, int32_t mode) {
    return BitmapBufferPtr(ScaleBitmap(&src, w, h, mode, nullptr, nullptr, 5, 0));
}

BitmapBufferPtr Resampled(const BitmapBuffer& src, int32_t w, int32_t h) {
    CResample f;
    CResampleParams p;
    p.width = w;
    p.height = h;
    return BitmapBufferPtr(f.Run(&src, &p));
}

TEST(ScaleBitmap, ModeTable) {
    // A 64-bit source tells the ways apart: the area way answers 24-bit, nearest neighbour
    // keeps 64 bits and copies pixels, the resampler keeps 64 bits and filters.
    BitmapBufferPtr src = MakeBitmap(40, 30, 64, test::Texture);
    enum Way { kArea, kSharp, kResample, kNearest };
    struct Case {
        int32_t mode, w, h;
        Way way;
    } cases[] = {
        {0, 20, 15, kArea},     {1, 20, 15, kSharp},    {2, 20, 15, kResample},
        {3, 20, 15, kNearest},  {7, 20, 15, kArea},     {-1, 40, 30, kArea},
        {0, 41, 15, kResample}, {1, 20, 31, kResample}, {3, 41, 30, kResample},
        {3, 40, 30, kNearest},
    };
    for (const Case& c : cases) {
        BitmapBufferPtr out = Scale(*src, c.w, c.h, c.mode);
        ASSERT_TRUE(out) << c.mode;
        EXPECT_EQ(out->Width(), c.w);
        EXPECT_EQ(out->Height(), c.h);
        switch (c.way) {
        case kArea:
        case kSharp: {
            EXPECT_EQ(out->BitCount(), 24) << c.mode;
            BitmapBufferPtr plain = Scale(*src, c.w, c.h, 0);
            EXPECT_EQ(test::Pixels(*out) == test::Pixels(*plain), c.way == kArea) << c.mode;
            break;
        }
        case kResample:
            EXPECT_EQ(test::Pixels(*out), test::Pixels(*Resampled(*src, c.w, c.h))) << c.mode;
            break;
        case kNearest: {
            EXPECT_EQ(out->BitCount(), 64);
            const auto* first = reinterpret_cast<const uint16_t*>(out->Row(0));
            const auto* in = reinterpret_cast<const uint16_t*>(src->Row(0));
            for (int k = 0; k < 4; ++k) EXPECT_EQ(first[k], in[k]);
            break;
        }
        }
    }
    EXPECT_EQ(ScaleBitmap(nullptr, 5, 5, 0, nullptr, nullptr, 5, 0), nullptr);
    EXPECT_EQ(ScaleBitmap(src.get(), 0, 5, 0, nullptr, nullptr, 5, 0), nullptr);
    EXPECT_EQ(ScaleBitmap(src.get(), 5, -1, 3, nullptr, nullptr, 5, 0), nullptr);
}

BitmapBufferPtr Centred(const BitmapBuffer& src, int32_t w, int32_t h) {
    CResample f;
    CResampleParams p;
    p.width = w;
    p.height = h;
    p.centred = 1;
    return BitmapBufferPtr(f.Run(&src, &p));
}

// The filtered modes: the resampler with centred positions, after an area average by whole
// factors where the reduction is 4 or more.
TEST(ScaleBitmap, FilteredModes) {
    BitmapBufferPtr src = MakeBitmap(40, 30, 64, test::Texture);
    BitmapBufferPtr filtered = Scale(*src, 20, 15, kScaleFiltered);
    ASSERT_TRUE(filtered);
    EXPECT_EQ(filtered->BitCount(), 64);
    EXPECT_EQ(test::Pixels(*filtered), test::Pixels(*Centred(*src, 20, 15)));
    EXPECT_NE(test::Pixels(*filtered), test::Pixels(*Resampled(*src, 20, 15)));
    // 5 times across and down: averaged to 20 x 15 (24-bit), then filtered.
    BitmapBufferPtr both = Scale(*src, 8, 6, kScaleAreaFiltered);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->BitCount(), 24);
    EXPECT_EQ(test::Pixels(*both), test::Pixels(*Centred(*Scale(*src, 20, 15, kScaleArea), 8, 6)));
    // Under 4 times, mode 5 is mode 4; an enlargement goes to the resampler in both.
    EXPECT_EQ(test::Pixels(*Scale(*src, 11, 8, kScaleAreaFiltered)),
              test::Pixels(*Centred(*src, 11, 8)));
    EXPECT_EQ(test::Pixels(*Scale(*src, 41, 30, kScaleFiltered)),
              test::Pixels(*Resampled(*src, 41, 30)));
}

TEST(ScaleBitmap, FilteredAverageSizeTakesWholeFactorsOfFourOrMore) {
    struct Case {
        int32_t sw, sh, w, h, aw, ah;
    } cases[] = {
        {6000, 4000, 1024, 683, 3000, 2000},   // 5 and 5: halved
        {3000, 2000, 1024, 683, 3000, 2000},   // 2: left to the filter
        {4096, 3072, 1024, 768, 2048, 1536},   // 4: halved
        {4099, 3074, 1025, 769, 4099, 3074},   // 3.99
        {16000, 100, 1000, 100, 2000, 100},    // 16 across only: by 8
        {9000, 9000, 1000, 1000, 2250, 2250},  // 9: by 4
        {50, 50, 0, 10, 50, 25},               // no width asked: that side as it is
    };
    for (const Case& c : cases) {
        int32_t aw = 0, ah = 0;
        FilteredAverageSize(c.sw, c.sh, c.w, c.h, &aw, &ah);
        EXPECT_EQ(aw, c.aw) << c.sw << " to " << c.w;
        EXPECT_EQ(ah, c.ah) << c.sh << " to " << c.h;
    }
}

// A ramp shows where each output pixel samples the source. Reduced by 5, the centred
// positions take the middle of each span (5i + 2), in both filtered modes; the resampler's own
// reduction takes its left edge (5i), two source pixels up and left of the middle.
TEST(ScaleBitmap, TheFilteredReductionKeepsThePictureInPlace) {
    BitmapBufferPtr ramp = MakeBitmap(200, 200, 24, [](int x, int y, int c) {
        return static_cast<uint32_t>(c == 0 ? x : c == 1 ? y : 128);
    });
    for (int32_t mode : {kScaleFiltered, kScaleAreaFiltered, kScaleResample}) {
        BitmapBufferPtr out = Scale(*ramp, 40, 40, mode);
        ASSERT_TRUE(out);
        const int shift = mode == kScaleResample ? 0 : 2;
        // Across in byte 0 of memory row 20, down (memory rows) in byte 1 of column 20.
        for (int i = 3; i < 37; ++i) {
            const uint8_t* row = out->Row(20);
            EXPECT_NEAR(row[i * 3], 5 * i + shift, 1) << "mode " << mode << " column " << i;
            EXPECT_NEAR(out->Row(i)[20 * 3 + 1], 5 * i + shift, 1)
                << "mode " << mode << " row " << i;
        }
    }
}

TEST(ScaleBitmap, NearestPixelChoice) {
    // 1 bit: pixels 1 and 3 of four; 8 bits: pixels 0 and 1.
    uint8_t oneBit[1] = {0x50};  // pixels 1 and 3 set
    uint8_t out[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    NearestRow(oneBit, 4, out, 2, 1);
    EXPECT_EQ(out[0], 0xC0);
    uint8_t eight[4] = {10, 11, 12, 13};
    NearestRow(eight, 4, out, 2, 8);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 11);
    // 4 bits: nibbles merged into a cleared row, first pixel in the high nibble.
    uint8_t four[3] = {0x12, 0x34, 0x56};  // pixels 1..6
    uint8_t o4[2] = {0xFF, 0xFF};
    NearestRow(four, 6, o4, 3, 4);  // pixels 0, ceil(2) - 1 = 1, ceil(4) - 1 = 3
    EXPECT_EQ(o4[0], 0x12);
    EXPECT_EQ(o4[1], 0x40);
    // 24 bits, 7 into 3: pixels 0, ceil(7/3) - 1 = 2, ceil(14/3) - 1 = 4.
    uint8_t rgb[21];
    for (int i = 0; i < 21; ++i) rgb[i] = static_cast<uint8_t>(i);
    uint8_t o24[9] = {};
    NearestRow(rgb, 7, o24, 3, 24);
    EXPECT_EQ(o24[3], 6);
    EXPECT_EQ(o24[6], 12);
}

TEST(ScaleBitmap, NearestKeepsTheFormatAndPicksRows) {
    BitmapBufferPtr src = MakeBitmap(8, 9, 8, [](int x, int y, int) { return x + 10 * y; });
    src->Palette()[5] = RGBQUAD{1, 2, 3, 0};
    BitmapBufferPtr out = Scale(*src, 4, 3, 3);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->BitCount(), 8);
    EXPECT_EQ(out->Palette()[5].rgbRed, 3);
    // Rows MulDiv(y, 9, 3) = 0, 3, 6; pixels 0, 1, 3, 5.
    const int rows[] = {0, 3, 6}, cols[] = {0, 1, 3, 5};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out->Row(y)[x], cols[x] + 10 * rows[y]);
    BitmapBufferPtr grey16 = MakeBitmap(
        6, 6, 16, [](int x, int, int) { return 1000u * x; }, true);
    BitmapBufferPtr g = Scale(*grey16, 3, 3, 3);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->FormatCode(), kFormatGrey16);
}

TEST(ScaleBitmap, AreaAtEqualSizeCopiesEveryRow) {
    // 50 pixels: 150 components, taken 32 (or 16) at a time and the rest one by one.
    BitmapBufferPtr src = MakeBitmap(50, 5, 24, test::Texture);
    BitmapBufferPtr out = Scale(*src, 50, 5, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(test::Pixels(*out), test::Pixels(*src));
}

TEST(ScaleBitmap, AreaSameWidthCopiesAlongRows) {
    // 10 rows into 5: output row k is the rounded mean of source rows 2k and 2k + 1.
    BitmapBufferPtr src = MakeBitmap(77, 10, 8, test::Texture);
    BitmapBufferPtr out = Scale(*src, 77, 5, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->FormatCode(), kFormat8Grey);
    for (int y = 0; y < 5; ++y)
        for (int i = 0; i < 77; ++i)
            EXPECT_EQ(out->Row(y)[i], (src->Row(2 * y)[i] + src->Row(2 * y + 1)[i] + 1) >> 1);
}

// The exact box mean along one axis: output pixel j of m from n source values covers the
// source span [j n / m, (j + 1) n / m), each source value weighted by its overlap.
double BoxMean(const std::function<double(int)>& value, int n, int m, int j) {
    const double lo = static_cast<double>(j) * n / m, hi = static_cast<double>(j + 1) * n / m;
    double sum = 0;
    for (int i = static_cast<int>(lo); i < n && i < hi; ++i)
        sum += value(i) * (std::min<double>(i + 1, hi) - std::max<double>(i, lo));
    return sum / (hi - lo);
}

// A source whose component k (blue, green, red; grey: the first) reads as g(i, k) at position
// i along one axis, written in the given format (64 bits and 16-bit grey as g x 257, so their
// high bytes are g; the spare byte of 32-bit pixels carries a value the scaler must ignore).
BitmapBufferPtr AxisSource(int bits, bool grey16, bool alongRows, int32_t n, int32_t across,
                           const std::function<uint32_t(int, int)>& g) {
    const int32_t w = alongRows ? n : across, h = alongRows ? across : n;
    return MakeBitmap(
        w, h, bits,
        [&](int x, int y, int c) -> uint32_t {
            const int i = alongRows ? x : y;
            if (bits == 64) return c < 3 ? g(i, 2 - c) * 257u : 0xFFFFu;
            if (bits == 16) return g(i, 0) * 257u;
            if (bits == 32 && c == 3) return 0xEEu;
            return g(i, c);
        },
        grey16);
}

TEST(ScaleBitmap, AreaPixelsAreTheMeansOfTheirSpans) {
    // Ramps and boxes whose box means are known, reduced along rows and along columns at whole,
    // non-whole and very large ratios: every output pixel is the mean of exactly its share of
    // the source, to the rounding of a byte and 1/4096 of a pixel in the shares.
    struct Profile {
        const char* name;
        std::function<uint32_t(int, int)> g;
    };
    const Profile ramp20{"ramp 0, 20, 40, ...",
                         [](int i, int k) { return k == 1 ? 240u - 20u * i : 20u * i; }};
    const Profile box{"box 0 | 240 from 4",
                      [](int i, int k) { return (i >= 4) != (k == 1) ? 240u : 0u; }};
    const Profile steep{
        "ramp 0..255", [](int i, int k) { return k == 2 ? 128u : static_cast<uint32_t>(i % 256); }};
    const auto wide = [](int32_t n) {
        return Profile{"ramp over the whole span", [n](int i, int k) {
                           const auto v =
                               static_cast<uint32_t>(static_cast<int64_t>(i) * 255 / (n - 1));
                           return k == 1 ? 255u - v : v;
                       }};
    };
    struct Case {
        int32_t n, m;
        Profile p;
        std::vector<double> want;  // the box means of component 0 when known by hand
    } cases[] = {
        {12, 4, ramp20, {20, 80, 140, 200}},
        {12, 5, ramp20, {}},
        {12, 1, ramp20, {110}},
        {10, 3, ramp20, {}},
        {9, 3, box, {0, 160, 240}},
        {10, 4, box, {0, 96, 240, 240}},
        {7, 2, ramp20, {}},
        {256, 7, steep, {}},
        {255, 254, steep, {}},
        {1000, 999, wide(1000), {}},
        {20000, 2, wide(20000), {}},  // 10000 source pixels to one
        {9001, 1, box, {}},
    };
    struct Format {
        int bits;
        bool grey16;
        int comps;
    } formats[] = {{8, false, 1}, {24, false, 3}, {32, false, 3}, {64, false, 3}, {16, true, 1}};
    for (const Case& c : cases) {
        for (const Format& f : formats) {
            for (bool alongRows : {true, false}) {
                // Across the reduced axis: 50 pixels make 150 components for the vertical step
                // (vector blocks and a tail); a large source stays a few pixels thick.
                const int32_t across = c.n > 2000 ? 3 : 50;
                BitmapBufferPtr src = AxisSource(f.bits, f.grey16, alongRows, c.n, across, c.p.g);
                ASSERT_TRUE(src);
                const int32_t tw = alongRows ? c.m : across, th = alongRows ? across : c.m;
                BitmapBufferPtr out = Scale(*src, tw, th, 0);
                ASSERT_TRUE(out);
                ASSERT_EQ(out->BitCount(), 8 * f.comps);
                for (int k = 0; k < f.comps; ++k) {
                    for (int j = 0; j < c.m; ++j) {
                        const double mean =
                            BoxMean([&](int i) { return c.p.g(i, k); }, c.n, c.m, j);
                        if (k == 0 && !c.want.empty()) {
                            ASSERT_DOUBLE_EQ(mean, c.want[j]);
                        }
                        for (int a = 0; a < across; a += across - 1) {
                            const int x = alongRows ? j : a, y = alongRows ? a : j;
                            const int got = out->Row(y)[x * f.comps + k];
                            EXPECT_NEAR(got, mean, 0.5 + 0.07)
                                << c.p.name << " " << c.n << " to " << c.m << ", " << f.bits
                                << " bits, " << (alongRows ? "along rows" : "along columns")
                                << ", component " << k << ", pixel " << j;
                        }
                    }
                }
            }
        }
    }
}

TEST(ScaleBitmap, AreaReductionInBothDirectionsKeepsMeansAndLevel) {
    // Both axes at once, with the plain and the vector steps over 3 x 301 components: each
    // output pixel is the two-dimensional box mean within the rounding of the two steps, and
    // the mean level of a picture sloping both ways is the source's.
    const auto g = [](int x, int y, int c) -> uint32_t {
        return c == 0 ? (x * 255) / 300 : c == 1 ? (y * 255) / 198 : ((x + y) * 255) / 498;
    };
    BitmapBufferPtr src = MakeBitmap(301, 199, 24, g);
    ASSERT_TRUE(src);
    for (auto [tw, th] :
         {std::pair{40, 27}, std::pair{7, 199}, std::pair{301, 13}, std::pair{1, 1}}) {
        BitmapBufferPtr out = Scale(*src, tw, th, 0);
        ASSERT_TRUE(out);
        for (int c = 0; c < 3; ++c) {
            double srcSum = 0, outSum = 0;
            for (int y = 0; y < 199; ++y)
                for (int x = 0; x < 301; ++x) srcSum += src->Row(y)[3 * x + c];
            for (int y = 0; y < th; ++y) {
                for (int x = 0; x < tw; ++x) {
                    const int got = out->Row(y)[3 * x + c];
                    outSum += got;
                    const double mean = BoxMean(
                        [&](int row) {
                            return BoxMean([&](int col) { return src->Row(row)[3 * col + c]; }, 301,
                                           tw, x);
                        },
                        199, th, y);
                    ASSERT_NEAR(got, mean, 1.0 + 0.15)
                        << tw << " x " << th << " at " << x << "," << y;
                }
            }
            EXPECT_NEAR(outSum / (tw * th), srcSum / (301 * 199), 0.25)
                << tw << " x " << th << " c " << c;
        }
    }
}

TEST(ScaleBitmap, AreaGivesTheSameBytesOnEveryPath) {
    // The digest of reductions with shares of every kind, the same whether the vertical step
    // runs with AVX2 or on its baseline loop (the suite runs this a second time with
    // VANDARO_FORCE_PLAIN=1): 203 pixels make 609 components, 19 blocks of 32 and a tail.
    uint64_t digest = 1469598103934665603ull;
    for (int bits : {24, 8}) {
        BitmapBufferPtr src = MakeBitmap(203, 101, bits, test::Texture);
        for (auto [tw, th] : {std::pair{61, 37}, std::pair{203, 50}, std::pair{2, 100}}) {
            BitmapBufferPtr out = Scale(*src, tw, th, 0);
            ASSERT_TRUE(out);
            for (uint8_t b : test::Pixels(*out)) digest = (digest ^ b) * 1099511628211ull;
        }
    }
    EXPECT_EQ(digest, 9174906755502760582ull);
}

TEST(ScaleBitmap, AreaReadsEveryFormatAndFlatStaysFlat) {
    struct Case {
        const char* name;
        int bits;
        bool grey16;
        uint32_t value;  // every component (or the pixel for 16 bits)
        int outBits;
        uint8_t want[3];  // blue, green, red (grey: first)
    } cases[] = {
        {"8-bit grey", 8, false, 77, 8, {77, 77, 77}},
        {"5-5-5", 16, false, 31u << 10 | 16u << 5 | 1u, 24, {8, 132, 255}},
        {"16-bit grey", 16, true, 0xAB12, 8, {0xAB, 0xAB, 0xAB}},
        {"24-bit", 24, false, 201, 24, {201, 201, 201}},
        {"32-bit", 32, false, 99, 24, {99, 99, 99}},
        {"64-bit", 64, false, 0x8070, 24, {0x80, 0x80, 0x80}},
    };
    for (const Case& c : cases) {
        // 5000 -> 3 columns: a share of 2.4576 units per source pixel; 20000 -> 2 columns: a
        // tenth of a unit.
        for (auto [sw, sh, tw, th] : {std::tuple{37, 23, 11, 9}, std::tuple{5000, 7, 3, 2},
                                      std::tuple{20000, 5, 2, 5}, std::tuple{9, 9000, 4, 1}}) {
            BitmapBufferPtr src = MakeBitmap(
                sw, sh, c.bits, [&](int, int, int) { return c.value; }, c.grey16);
            for (int mode : {0, 1}) {
                BitmapBufferPtr out = Scale(*src, tw, th, mode);
                ASSERT_TRUE(out) << c.name;
                ASSERT_EQ(out->BitCount(), c.outBits) << c.name;
                for (int y = 0; y < th; ++y)
                    for (int x = 0; x < tw; ++x)
                        for (int k = 0; k < c.outBits / 8; ++k)
                            ASSERT_EQ(out->Row(y)[x * (c.outBits / 8) + k], c.want[k])
                                << c.name << " " << sw << " mode " << mode << " at " << x << ","
                                << y;
            }
        }
    }
    // Palettes: a 1-bit source with a colour table reads through it.
    BitmapBufferPtr one = MakeBitmap(16, 4, 1, [](int, int, int) { return 0u; });
    ASSERT_TRUE(one);
    std::memset(one->bits, 0xFF, one->ImageSize());
    one->Palette()[1] = RGBQUAD{10, 20, 30, 0};
    BitmapBufferPtr out = Scale(*one, 4, 2, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->BitCount(), 24);
    EXPECT_EQ(out->Row(1)[3], 10);
    EXPECT_EQ(out->Row(1)[5], 30);
}

TEST(ScaleBitmap, GreyFirstColumnKeepsItsBrightness) {
    // A grey picture whose left columns are 200 and the rest 0: the first output column covers
    // source columns 0 to 3, so it stays at 200.
    BitmapBufferPtr src = MakeBitmap(40, 40, 8, [](int x, int, int) { return x < 8 ? 200u : 0u; });
    BitmapBufferPtr out = Scale(*src, 10, 10, 0);
    ASSERT_TRUE(out);
    for (int y = 0; y < 10; ++y) EXPECT_EQ(out->Row(y)[0], 200) << y;
}

TEST(ScaleBitmap, SharpeningLeavesEdgesAndSharpensTheRest) {
    BitmapBufferPtr src = MakeBitmap(12, 16, 24, test::Texture);
    BitmapBufferPtr plain = Scale(*src, 3, 8, 0);
    BitmapBufferPtr sharp = Scale(*src, 3, 8, 1);
    ASSERT_TRUE(plain && sharp);
    EXPECT_EQ(0, std::memcmp(plain->Row(0), sharp->Row(0), 9));
    EXPECT_EQ(0, std::memcmp(plain->Row(7), sharp->Row(7), 9));
    for (int y = 1; y < 7; ++y) {
        const uint8_t *o = plain->Row(y - 1), *m = plain->Row(y), *n = plain->Row(y + 1);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(sharp->Row(y)[k], m[k]);
            EXPECT_EQ(sharp->Row(y)[6 + k], m[6 + k]);
            const int i = 3 + k;
            const int a = 28 * m[i] - 2 * (m[i - 3] + m[i + 3] + o[i] + n[i]) -
                          (o[i - 3] + o[i + 3] + n[i - 3] + n[i + 3]);
            const int want = a < 0 ? 0 : a > 4080 ? 255 : (a + 7) >> 4;
            EXPECT_EQ(sharp->Row(y)[i], want) << y;
        }
    }
    // Two rows or fewer: copied unchanged.
    EXPECT_EQ(test::Pixels(*Scale(*src, 3, 2, 1)), test::Pixels(*Scale(*src, 3, 2, 0)));
}

struct StopAfter {
    int calls = 0, limit = 0;
};
int CountAndStop(void* data, int, int) {
    auto* s = static_cast<StopAfter*>(data);
    return ++s->calls < s->limit;
}

TEST(ScaleBitmap, ProgressCancelsEveryWay) {
    BitmapBufferPtr src = MakeBitmap(60, 60, 24, test::Texture);
    for (int mode : {0, 1, 3}) {
        StopAfter s{0, 5};
        EXPECT_EQ(ScaleBitmap(src.get(), 30, 30, mode, CountAndStop, &s, 5, 0), nullptr) << mode;
        EXPECT_EQ(s.calls, 5);
        StopAfter go{0, 1 << 30};
        BitmapBufferPtr out(ScaleBitmap(src.get(), 30, 30, mode, CountAndStop, &go, 5, 0));
        EXPECT_TRUE(out);
        // Nearest: one call per output row; area: one per source row fed, until the last source
        // row completes output row 29; the sharpener needs one more call for its last row.
        EXPECT_EQ(go.calls, mode == 3 ? 30 : mode == 1 ? 61 : 60) << mode;
    }
    StopAfter s{0, 3};
    EXPECT_EQ(ScaleBitmap(src.get(), 90, 30, 0, CountAndStop, &s, 5, 0), nullptr);
}

TEST(ScaleBitmap, TopDownSourcesStayTopDown) {
    BitmapBufferPtr down = MakeBitmap(20, -20, 24, test::Texture);
    BitmapBufferPtr up = MakeBitmap(20, 20, 24, test::Texture);
    for (int mode : {0, 1, 2, 3}) {
        BitmapBufferPtr a = Scale(*down, 10, 10, mode), b = Scale(*up, 10, 10, mode);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->header->biHeight, -10) << mode;
        EXPECT_EQ(test::Pixels(*a), test::Pixels(*b)) << mode;
    }
}

}  // namespace
}  // namespace vandaro
