// The resampler: kernels, contribution lists, the passes for every depth, and the split run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FilterTestSupport.h"
#include "filters/Cpu.h"
#include "filters/resample/BlendedTaps.h"
#include "filters/resample/Resample.h"
#include "filters/resample/ResampleKernels.h"
#include "filters/resample/ResamplePass.h"

namespace vandaro {
namespace {

using test::MakeBitmap;

TEST(ResampleKernels, Values) {
    struct Case {
        int method;
        double x, value;
    } cases[] = {
        {kMethodBox, 0.5, 1.0},
        {kMethodBox, -0.5, 0.0},
        {kMethodBox, 0.51, 0.0},
        {kMethodTriangle, 0.25, 0.75},
        {kMethodTriangle, -1.0, 0.0},
        {kMethodHermite, 0.5, 0.5},
        {kMethodHermite, 0.0, 1.0},
        {kMethodBell, 0.0, 0.75},
        {kMethodBell, 1.0, 0.125},
        {kMethodBell, 1.5, 0.0},
        {kMethodBSpline, 0.0, 2.0 / 3.0},
        {kMethodBSpline, 1.0, 1.0 / 6.0},
        {kMethodLanczos3, 0.0, 1.0},
        {kMethodLanczos3, 1.0, 0.0},
        {kMethodLanczos3, 3.0, 0.0},
        // sinc(1.5) sinc(0.5) = (-1 / (1.5 pi)) (1 / (0.5 pi))
        {kMethodLanczos3, -1.5, -4.0 / (3.0 * M_PI * M_PI)},
        {kMethodMitchell, 0.0, 16.0 / 18.0},
        {kMethodMitchell, 1.0, 1.0 / 18.0},
        {kMethodMitchell, 2.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(KernelValue(c.method, c.x), c.value, 1e-12) << c.method << " at " << c.x;
    EXPECT_EQ(KernelSupport(kMethodLanczos3), 3.0);
    EXPECT_EQ(KernelSupport(kMethodBell), 1.5);
    EXPECT_LT(KernelSupport(8), 0);
}

TEST(ResampleKernels, MirrorIndex) {
    struct Case {
        int64_t j;
        int32_t n, index;
    } cases[] = {
        {-1, 10, 1}, {-3, 10, 3}, {0, 10, 0}, {9, 10, 9}, {10, 10, 9}, {12, 10, 7},
        {-1, 1, 0},  {1, 1, 0},   {3, 1, 0},  {5, 2, 1},  // 2n - 5 - 1 = -2, then 2 is still outside: folded again
        {-7, 3, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(MirrorIndex(c.j, c.n), c.index) << c.j << " of " << c.n;
}

TEST(ResampleKernels, ReductionListsOfLanczos) {
    // 100 -> 50: reach 6, centres 0, 2, 4, ..., at most 13 entries.
    ContributionTable t;
    // The last two arguments are the range of outputs to build lists for, the end excluded; here
    // that is all 50. The scale is 0.5, so the support of 3 stretches to 3 / 0.5 = 6 source pixels
    // on each side, which gives 2 x 6 + 1 = 13 entries.
    ASSERT_TRUE(t.Build(kMethodLanczos3, 100, 50, 0, 50));
    EXPECT_EQ(t.Reach(), 6.0);
    EXPECT_EQ(t.Capacity(), 13);
    for (int32_t i = 0; i < 50; ++i) {
        EXPECT_LE(t.Count(i), 13);
        int64_t sum = 0;
        for (int32_t k = 0; k < t.Count(i); ++k) sum += t.Entries(i)[k].weight;
        // Weights are 16.16 fixed point, so 65536 stands for 1. They are truncated one by one,
        // which leaves the sum near 65536 and not exactly on it. The bound allows one unit an
        // entry, so a list of 13 may sum to anything from 65523 to 65549.
        EXPECT_LE(sum, 65536 + t.Count(i));
        EXPECT_GE(sum, 65536 - t.Count(i));
    }
    // List 0 runs over j = -6 .. 6, mirrored onto 6 .. 1, 0, 1 .. 6; the centre weighs most.
    ASSERT_EQ(t.Count(0), 13);
    const Contribution* e = t.Entries(0);
    for (int k = 0; k < 13; ++k) EXPECT_EQ(e[k].index, std::abs(k - 6));
    // Entries 5 and 7 are j = -1 and j = 1, and both name source pixel 1. Mirrored duplicates stay
    // separate entries and are not merged, so code that walks a list must expect the same index
    // twice.
    EXPECT_EQ(e[5].weight, e[7].weight);
    EXPECT_GT(e[6].weight, e[5].weight);
    // List 10 is centred on 20.
    EXPECT_EQ(t.Entries(10)[6].index, 20);
    // Weights follow the stored rule: trunc(raw x 65536 + 0.5), then x 1 / sum, truncated.
    double sum = 0;
    // In a reduction the distance is multiplied by the scale, 0.5, to stretch the kernel, and the
    // value is multiplied by it again so that the raw weights add up to about 1. The sum is taken
    // over the unrounded weights, before any conversion to fixed point.
    for (int j = -6; j <= 6; ++j) sum += KernelValue(kMethodLanczos3, j * 0.5) * 0.5;
    for (int k = 0; k < 13; ++k) {
        const double raw = KernelValue(kMethodLanczos3, (6 - k) * 0.5) * 0.5;
        // The cast truncates towards zero, so adding 0.5 does not give the nearest integer for a
        // negative weight. At k = 3 the kernel argument is 1.5 and raw x 65536 is about -4426.79;
        // adding 0.5 gives -4426.29, stored as -4426. The exact comparison below holds only if
        // both casts are repeated in this order.
        const auto stored = static_cast<int32_t>(raw * 65536.0 + 0.5);
        EXPECT_EQ(e[k].weight, static_cast<int32_t>(stored * (1.0 / sum))) << k;
    }
}

TEST(ResampleKernels, EnlargementListsAndTheBottomEdge) {
    ContributionTable t;
    ASSERT_TRUE(t.Build(kMethodTriangle, 4, 8, 0, 8));
    EXPECT_EQ(t.Capacity(), 3);
    // Output 7: centre 7.5 / 2 - 0.5 = 3.25, j = 3, 4; 4 mirrors onto 3.
    ASSERT_EQ(t.Count(7), 2);
    EXPECT_EQ(t.Entries(7)[0].index, 3);
    EXPECT_EQ(t.Entries(7)[1].index, 3);
    EXPECT_EQ(t.Entries(7)[0].weight,
              static_cast<int32_t>(static_cast<int32_t>(0.75 * 65536 + 0.5) * 1.0));
    EXPECT_FALSE(t.Build(kMethodTriangle, 0, 8, 0, 8));
    EXPECT_FALSE(t.Build(9, 4, 8, 0, 8));
}

TEST(ResampleKernels, ClampTable) {
    // The pointer aims inside the table and not at its start, so negative indices are valid. The
    // indices tested here run from -256 to 511, which lets a pass clamp a moderately overshooting
    // sum by lookup, without comparing.
    const uint8_t* c = ClampTable();
    EXPECT_EQ(c[-256], 0);
    EXPECT_EQ(c[-1], 0);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[200], 200);
    EXPECT_EQ(c[255], 255);
    EXPECT_EQ(c[256], 255);
    EXPECT_EQ(c[511], 255);
    // Concurrent first uses all see the same filled table.
    std::vector<std::thread> threads;
    std::vector<const uint8_t*> seen(4);
    // Each thread writes its own element of a vector sized beforehand, so no lock is needed, and i
    // is captured by value because the loop moves on. The joins must come before the results are
    // read.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = ClampTable(); });
    for (auto& t : threads) t.join();
    for (const uint8_t* s : seen) EXPECT_EQ(s, c);
}

// Resample through Apply on one thread.
BitmapBufferPtr Resample(const BitmapBuffer& src, int32_t w, int32_t h, int method,
                         int32_t floatPath = 0) {
    CResample f;
    CResampleParams p;
    p.width = w;
    p.height = h;
    p.method = method;
    p.allowFloatPath = floatPath;
    return BitmapBufferPtr(f.Apply(&src, &p));
}

struct Format {
    const char* name;
    int bits;
    bool grey16;
    int32_t floatPath;
    uint32_t mask;
};
const Format kFormats[] = {
    {"8-bit", 8, false, 0, 0xFF},           {"16-bit grey", 16, true, 0, 0xFFFF},
    {"24-bit", 24, false, 0, 0xFF},         {"64-bit", 64, false, 0, 0xFFFF},
    {"64-bit float", 64, false, 1, 0xFFFF},
};

TEST(Resample, FlatAreasStayExactUnderEveryKernelAndFormat) {
    const std::pair<int32_t, int32_t> sizes[] = {{13, 7}, {50, 61}, {97, 3}};
    for (const Format& f : kFormats) {
        BitmapBufferPtr src = MakeBitmap(
            37, 29, f.bits, [&](int, int, int c) { return (201u + 17u * c) * 257u & f.mask; },
            f.grey16);
        for (int method = 0; method <= 6; ++method) {
            for (auto [w, h] : sizes) {
                BitmapBufferPtr out = Resample(*src, w, h, method, f.floatPath);
                ASSERT_TRUE(out) << f.name;
                BitmapBufferPtr want = MakeBitmap(
                    w, h, f.bits, [&](int, int, int c) { return (201u + 17u * c) * 257u & f.mask; },
                    f.grey16);
                EXPECT_EQ(test::Pixels(*out), test::Pixels(*want))
                    << f.name << " method " << method << " to " << w << "x" << h;
            }
        }
    }
}

TEST(Resample, OvershootIsClamped) {
    // A hard step enlarged with Lanczos-3 rings below 0 and above the top; the ringing must be
    // clamped, not wrapped.
    for (const Format& f : kFormats) {
        if (f.bits == 64 && f.floatPath) continue;
        const uint32_t top = f.mask;
        BitmapBufferPtr src = MakeBitmap(
            16, 4, f.bits, [&](int x, int, int) { return x < 8 ? 0u : top; }, f.grey16);
        BitmapBufferPtr out = Resample(*src, 64, 4, kMethodLanczos3);
        ASSERT_TRUE(out);
        const int comps = f.bits == 24 ? 3 : f.bits == 64 ? 4 : 1;
        for (int x = 0; x < 64; ++x) {
            uint32_t v = f.bits == 8 || f.bits == 24
                             ? out->Row(1)[x * comps]
                             : reinterpret_cast<uint16_t*>(out->Row(1))[x * comps];
            if (x < 26) {
                EXPECT_LE(v, top / 8) << f.name << " x " << x;  // dark side: no wrap to bright
            }
            if (x >= 38) {
                EXPECT_GE(v, top - top / 8) << f.name << " x " << x;
            }
        }
    }
}

// Every sum is rounded to the nearest sample, so scaling keeps a picture's average level: the
// output's mean equals the mean of the same lists applied in exact arithmetic. Shifting the
// 16.16 sums down without the rounding half loses half a level on average in each pass, about
// one level in all. The picture is noise kept away from both ends, so nothing is clamped and the
// equal-pixel shortcut hardly ever applies. The sizes are uneven ratios: at simple ones (2:1,
// 3:2) the Box and Triangle weights are exact halves or sixths, sums fall on exact ties and
// those round up.
TEST(Resample, MeanLevelIsKept) {
    // The noise is a pure function of position, so exactMean can ask for any source pixel without
    // reading a bitmap. The arithmetic is unsigned, where overflow wraps in a defined way. The
    // values run from 64 to 191 in all formats, 16-bit ones included.
    const auto noise = [](int x, int y, int c) {
        uint32_t v = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u ^
                     static_cast<uint32_t>(c) * 97u;
        v ^= v >> 15;
        v *= 0x2c1b3c6du;
        v ^= v >> 12;
        return 64u + (v & 127u);
    };
    constexpr int32_t kW = 240, kH = 180;
    // The mean of the output of one component in exact arithmetic over the filter's own lists.
    const auto exactMean = [&](int method, int32_t w, int32_t h, int c) {
        // Using the filter's own lists puts the truncated weights on both sides of the comparison.
        // What is left to differ is the rounding and limiting of the samples.
        ContributionTable xs, ys;
        EXPECT_TRUE(xs.Build(method, kW, w, 0, w) && ys.Build(method, kH, h, 0, h));
        // The horizontal pass comes first, so the working picture has the source's height and the
        // output's width, and the vertical lists index its rows.
        std::vector<double> work(static_cast<size_t>(kH) * w);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < w; ++x) {
                double s = 0;
                for (int32_t k = 0; k < xs.Count(x); ++k)
                    s += xs.Entries(x)[k].weight / 65536.0 * noise(xs.Entries(x)[k].index, y, c);
                work[static_cast<size_t>(y) * w + x] = s;
            }
        double total = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int32_t k = 0; k < ys.Count(y); ++k)
                    total += ys.Entries(y)[k].weight / 65536.0 *
                             work[static_cast<size_t>(ys.Entries(y)[k].index) * w + x];
        return total / (static_cast<double>(w) * h);
    };
    const std::pair<int32_t, int32_t> sizes[] = {{83, 61}, {173, 127}, {337, 251}};
    for (const Format& f : kFormats) {
        BitmapBufferPtr src = MakeBitmap(kW, kH, f.bits, noise, f.grey16);
        const int comps = f.bits == 24 ? 3 : f.bits == 64 ? 4 : 1;
        for (int method = 0; method <= 6; ++method) {
            for (auto [w, h] : sizes) {
                BitmapBufferPtr out = Resample(*src, w, h, method, f.floatPath);
                ASSERT_TRUE(out) << f.name;
                double sum = 0, want = 0;
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t i = 0; i < w * comps; ++i)
                        sum += f.bits == 8 || f.bits == 24
                                   ? out->Row(y)[i]
                                   : reinterpret_cast<const uint16_t*>(out->Row(y))[i];
                // The measured sum runs over all components together, so the expected value is the
                // average of the component means.
                for (int c = 0; c < comps; ++c) want += exactMean(method, w, h, c) / comps;
                // Rounding errors average out over many samples: the smallest output has 83 x 61 =
                // 5063 pixels, which brings errors of up to half a level down to a few
                // thousandths. A systematic loss of half a level stands far above the 0.05
                // allowed.
                EXPECT_NEAR(sum / (static_cast<double>(w) * h * comps), want, 0.05)
                    << f.name << " method " << method << " to " << w << "x" << h;
            }
        }
    }
}

TEST(Resample, TinyOutputsFallBackToTheBox) {
    BitmapBufferPtr src = MakeBitmap(40, 40, 24, test::Texture);
    BitmapBufferPtr lanczos = Resample(*src, 2, 2, kMethodLanczos3);
    BitmapBufferPtr box = Resample(*src, 2, 2, kMethodBox);
    ASSERT_TRUE(lanczos && box);
    EXPECT_EQ(test::Pixels(*lanczos), test::Pixels(*box));
    // One dimension below the support is enough.
    EXPECT_EQ(test::Pixels(*Resample(*src, 30, 2, kMethodLanczos3)),
              test::Pixels(*Resample(*src, 30, 2, kMethodBox)));
    // Three rows equal the Lanczos support and are not below it, so the kernel itself runs. This
    // pins the comparison as strict.
    EXPECT_NE(test::Pixels(*Resample(*src, 30, 3, kMethodLanczos3)),
              test::Pixels(*Resample(*src, 30, 3, kMethodBox)));
}

TEST(Resample, OnePixelWideSourceMirrorsOntoItself) {
    for (int method : {kMethodTriangle, kMethodLanczos3, kMethodMitchell}) {
        // With a single column each mirrored index folds to 0, so each list weighs the same pixel
        // and the flat colour must come through unchanged.
        BitmapBufferPtr src = MakeBitmap(1, 6, 24, [](int, int, int c) { return 40u + c; });
        BitmapBufferPtr out = Resample(*src, 5, 6, method);
        ASSERT_TRUE(out);
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(out->Row(0)[x * 3 + c], 40 + c) << method;
        // Reaching far beyond a 2-pixel source stays inside it.
        BitmapBufferPtr two = MakeBitmap(2, 2, 8, [](int x, int, int) { return x ? 200u : 10u; });
        // For Lanczos the first output is centred at about -0.39 and the last at about 1.39, so j
        // runs from -3 to 4 over two pixels. Index -3 becomes 3 and then 0; index 4 becomes 1. The
        // check asks for a finished run, not for particular values.
        EXPECT_TRUE(Resample(*two, 9, 9, method));
    }
}

TEST(Resample, RefusesWhatItCannotDo) {
    BitmapBufferPtr src = MakeBitmap(10, 10, 24, test::Texture);
    // A refusal is reported as a null result. Methods 8 and -1 lie on either side of the accepted
    // range.
    EXPECT_FALSE(Resample(*src, 5, 5, 8));
    EXPECT_FALSE(Resample(*src, 5, 5, -1));
    EXPECT_FALSE(Resample(*src, 5, -5, 5));
    // The size is counted in bytes, not pixels: 40000 x 20000 x 3 is 2.4 billion, past 2147483648,
    // although the pixel count alone would fit.
    EXPECT_FALSE(Resample(*src, 40000, 20000, 5));  // 2^31 bytes or more
    BitmapBufferPtr thirtyTwo = MakeBitmap(10, 10, 32, test::Texture);
    EXPECT_FALSE(Resample(*thirtyTwo, 5, 5, 5));
    CResample f;
    CFilterParams* none = nullptr;
    EXPECT_FALSE(f.Apply(src.get(), none));
}

TEST(Resample, WidthZeroKeepsTheSize) {
    BitmapBufferPtr src = MakeBitmap(200, 100, 24, test::Texture);
    // Neither width nor height is set, so the defaults must resolve to the source's size. Both
    // thread settings are tried because the size has to be settled the same way whether or not the
    // work is split.
    for (int32_t threads : {0, 1}) {
        CResample f;
        CResampleParams p;
        p.allowThreads = threads;
        BitmapBufferPtr out(f.Run(src.get(), &p));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->Width(), 200);
        EXPECT_EQ(out->Height(), 100);
    }
}

TEST(Resample, EightBitOutputsGetTheGreyRamp) {
    BitmapBufferPtr src = MakeBitmap(10, 10, 8, test::Texture);
    for (int i = 0; i < 256; ++i)
        src->Palette()[i] = RGBQUAD{static_cast<uint8_t>(255 - i), 0, 9, 0};
    BitmapBufferPtr out = Resample(*src, 7, 7, kMethodBell);
    ASSERT_TRUE(out);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(out->Palette()[i].rgbRed, i);
        EXPECT_EQ(out->Palette()[i].rgbBlue, i);
    }
}

TEST(Resample, TopDownSourcesStayTopDown) {
    BitmapBufferPtr up = MakeBitmap(30, 30, 24, test::Texture);
    BitmapBufferPtr down = MakeBitmap(30, -30, 24, test::Texture);
    BitmapBufferPtr a = Resample(*up, 12, 17, kMethodLanczos3);
    BitmapBufferPtr b = Resample(*down, 12, 17, kMethodLanczos3);
    ASSERT_TRUE(a && b);
    // Both calls ask for a height of plus 17. The sign in the result comes from the source, so the
    // caller does not choose the row order.
    EXPECT_EQ(b->header->biHeight, -17);
    EXPECT_EQ(test::Pixels(*a), test::Pixels(*b));
}

TEST(Resample, FloatPathIsTakenOnlyWhenAllowed) {
    BitmapBufferPtr src = MakeBitmap(31, 23, 64, test::Texture);
    BitmapBufferPtr integer = Resample(*src, 50, 40, kMethodLanczos3, 0);
    BitmapBufferPtr single = Resample(*src, 50, 40, kMethodLanczos3, 1);
    ASSERT_TRUE(integer && single);
    if (!CpuFeatures().sse2) {
        // Without SSE2 (or with the plain loops forced) the float path is never taken.
        EXPECT_EQ(test::Pixels(*integer), test::Pixels(*single));
        return;
    }
    // A difference is required here: identical pixels would mean that the setting had no effect
    // and that the tolerance check below compared the integer path with itself.
    EXPECT_NE(test::Pixels(*integer), test::Pixels(*single));
    // Both paths compute the same filter: they agree within a few 16-bit units (the float
    // path divides by 65535 where the integer path shifts by 16).
    const auto* a = reinterpret_cast<const uint16_t*>(integer->bits);
    const auto* b = reinterpret_cast<const uint16_t*>(single->bits);
    for (size_t i = 0; i < integer->ImageSize() / 2; ++i) ASSERT_NEAR(a[i], b[i], 6) << i;
}

// State for the progress callback: the percentage at which it asks to stop, and the values it has
// been given so far.
struct Stop {
    int at;
    std::vector<int> calls;
};
int StopAt(void* data, int done, int total) {
    auto* s = static_cast<Stop*>(data);
    EXPECT_EQ(total, 100);
    s->calls.push_back(done);
    // A nonzero return lets the run go on and zero cancels it, so the call that reports the value
    // in at is the one that stops it.
    return done < s->at;
}

TEST(Resample, ProgressAndCancel) {
    BitmapBufferPtr src = MakeBitmap(60, 60, 24, test::Texture);
    CResample f;
    CResampleParams p;
    p.width = 70;
    // With 250 output rows there are more rows than percentages, so a report for each row would
    // repeat values and fail the strictly rising check below.
    p.height = 250;
    p.progress = StopAt;
    // Progress ends at 100, so a limit of 1000 is out of reach and this run completes.
    Stop s{1000, {}};
    p.progressData = &s;
    BitmapBufferPtr out(f.Apply(src.get(), &p));
    ASSERT_TRUE(out);
    // Plain percentages, each once, rising to 100.
    ASSERT_FALSE(s.calls.empty());
    for (size_t i = 1; i < s.calls.size(); ++i) EXPECT_GT(s.calls[i], s.calls[i - 1]);
    EXPECT_EQ(s.calls.back(), 100);
    Stop forty{40, {}};
    p.progressData = &forty;
    // At 40 the callback returns zero, and the cancelled run gives null instead of a partial
    // picture. The last recorded value shows that the callback is not called again afterwards.
    EXPECT_EQ(f.Apply(src.get(), &p), nullptr);
    EXPECT_EQ(forty.calls.back(), 40);
}

// The answers of Run for src on one thread and split over two.
std::pair<BitmapBufferPtr, BitmapBufferPtr> OneAndTwoThreads(const BitmapBuffer& src, int32_t w,
                                                             int32_t h, int method,
                                                             const Format& f) {
    CResample r;
    CResampleParams p;
    p.width = w;
    p.height = h;
    p.method = method;
    p.allowFloatPath = f.floatPath;
    p.allowConversion = 0;  // keep 16-bit grey as it is
    p.allowThreads = 0;
    BitmapBufferPtr single(r.Run(&src, &p));
    p.allowThreads = 1;
    return {std::move(single), BitmapBufferPtr(r.Run(&src, &p))};
}

// A split run and a one-thread run give the same bytes.
TEST(ResampleSplit, HalvesMatchOneThread) {
    struct Case {
        int32_t sw, sh, w, h;
        int method;
    } cases[] = {
        {17, 11, 13, 22, kMethodBell},  // 11 to 22 rows
        {40, 20, 40, 21, kMethodLanczos3},
        {64, 47, 21, 15, kMethodLanczos3},
        {33, 100, 70, 33, kMethodMitchell},
        {50, 41, 50, 1, kMethodBSpline},  // output 1 row high: the worker computes none
        {29, 23, 31, 80, kMethodHermite},
        {80, 1001, 8, 4, kMethodLanczos3},  // reach beyond half of an odd height
        {25, 37, 9, 13, kMethodTriangle},
        {25, 24, 26, 25, kMethodBox},
    };
    for (const Format& f : kFormats) {
        for (const Case& c : cases) {
            BitmapBufferPtr src = MakeBitmap(
                c.sw, c.sh, f.bits,
                [&](int x, int y, int k) { return test::Texture(x, y, k) & f.mask; }, f.grey16);
            auto [single, split] = OneAndTwoThreads(*src, c.w, c.h, c.method, f);
            ASSERT_TRUE(single && split) << f.name;
            EXPECT_EQ(test::Pixels(*split), test::Pixels(*single))
                << f.name << " " << c.sw << "x" << c.sh << " to " << c.w << "x" << c.h << " method "
                << c.method;
        }
    }
}

// The AVX2 compilation of the pass gives the baseline's bytes, every layout, edges included,
// with the reduction's positions as they are and centred.
TEST(ResamplePass, Avx2MatchesTheBaseline) {
    const std::tuple<int32_t, int32_t, int32_t, int32_t, int> cases[] = {
        {101, 37, 33, 12, kMethodLanczos3}, {50, 40, 123, 91, kMethodLanczos3},
        {64, 64, 17, 64, kMethodMitchell},  {9, 9, 40, 3, kMethodBSpline},
        {300, 20, 7, 20, kMethodLanczos3},  {45, 30, 44, 29, kMethodBox},
    };
    const ResampleLayout layouts[] = {ResampleLayout::kGrey8, ResampleLayout::kGrey16,
                                      ResampleLayout::kColour24, ResampleLayout::kColour64,
                                      ResampleLayout::kColour64Float};
    const int bits[] = {8, 16, 24, 64, 64};
    for (int l = 0; l < 5; ++l) {
        for (const bool centred : {false, true}) {
            for (auto [sw, sh, w, h, method] : cases) {
                BitmapBufferPtr src = MakeBitmap(sw, sh, bits[l], [](int x, int y, int c) {
                    // Flat runs, ramps and noise, so both the shortcut and the sums are taken.
                    return x % 11 < 4 ? 77u * 257u : test::Texture(x, y, c);
                });
                BitmapBufferPtr a = MakeBitmap(w, h, bits[l], [](int, int, int) { return 0u; });
                BitmapBufferPtr b = MakeBitmap(w, h, bits[l], [](int, int, int) { return 1u; });
                ResampleRows rows;
                rows.srcBits = src->bits;
                rows.srcStride = src->Stride();
                rows.srcWidth = sw;
                rows.srcHeight = sh;
                rows.dstStride = a->Stride();
                rows.dstWidth = w;
                rows.dstHeight = h;
                rows.layout = layouts[l];
                rows.method = method;
                rows.centred = centred;
                rows.endRow = h;
                rows.dstBits = a->bits;
                ASSERT_EQ(RunResamplePass(rows), PassResult::kDone);
                rows.dstBits = b->bits;
                rows.baseline = true;
                ASSERT_EQ(RunResamplePass(rows), PassResult::kDone);
                EXPECT_EQ(test::Pixels(*a), test::Pixels(*b))
                    << "layout " << l << " " << sw << "x" << sh << " to " << w << "x" << h
                    << (centred ? " centred" : "");
            }
        }
    }
}

// FNV-1a (64 bits) of a bitmap's significant pixel bytes.
uint64_t PixelHash(const BitmapBuffer& b) {
    uint64_t h = 1469598103934665603ULL;
    for (uint8_t v : test::Pixels(b)) {
        h ^= v;
        h *= 1099511628211ULL;
    }
    return h;
}

// The bytes of every format under reductions and enlargements of each kernel, on one thread
// and split, against recorded hashes (ResampleGoldenHashes.inc): a change of any output
// byte of any path (plain loops, SIMD, split) shows here. With VANDARO_PRINT_GOLDEN set the
// test prints the table instead.
TEST(Resample, GoldenHashes) {
    const std::map<std::string, uint64_t> golden = {
#include "tests/filters/ResampleGoldenHashes.inc"
    };
    struct Case {
        int32_t sw, sh, w, h;
        int method;
    };
    std::vector<Case> cases = {
        {301, 203, 100, 67, kMethodLanczos3},   // about 1/3
        {300, 200, 613, 411, kMethodLanczos3},  // about 2x
        {257, 130, 128, 65, kMethodLanczos3},   // 1/2: centre weights of 32768
        {200, 150, 199, 151, kMethodLanczos3},  // near 1, each way
        {500, 40, 37, 20, kMethodLanczos3},     // long lists
        {7, 300, 90, 5, kMethodLanczos3},       // narrow source, mirrored lists
        {64, 64, 64, 64, kMethodMitchell},      // same size
        {1000, 8, 3, 8, kMethodLanczos3},       // too small for the kernel: the box
    };
    for (int method = kMethodBox; method <= kMethodMitchell; ++method) {
        cases.push_back({90, 61, 45, 30, method});
        cases.push_back({60, 41, 150, 103, method});
        cases.push_back({131, 70, 40, 70, method});
    }
    const bool print = std::getenv("VANDARO_PRINT_GOLDEN") != nullptr;
    for (const Format& f : kFormats) {
        for (const Case& c : cases) {
            // Without the float path (the plain loops) the integer path answers.
            const char* name = f.floatPath && !CpuFeatures().sse2 ? "64-bit" : f.name;
            const std::string key = std::string(name) + " " + std::to_string(c.sw) + "x" +
                                    std::to_string(c.sh) + " to " + std::to_string(c.w) + "x" +
                                    std::to_string(c.h) + " method " + std::to_string(c.method);
            BitmapBufferPtr src = MakeBitmap(
                c.sw, c.sh, f.bits,
                [&](int x, int y, int k) {
                    // Flat runs, ramps, noise and the extremes, so every rule is taken.
                    if (x % 13 < 4) return (77u + 9u * k) * 257u & f.mask;
                    if (y % 17 == 3) return (x + y) % 2 ? f.mask : 0u;
                    return test::Texture(x, y, k) & f.mask;
                },
                f.grey16);
            auto [single, split] = OneAndTwoThreads(*src, c.w, c.h, c.method, f);
            ASSERT_TRUE(single && split) << key;
            const uint64_t h = PixelHash(*single);
            if (print) {
                std::printf("        {\"%s\", 0x%016llxULL},\n", key.c_str(),
                            static_cast<unsigned long long>(h));
                continue;
            }
            const auto it = golden.find(key);
            ASSERT_NE(it, golden.end()) << key;
            EXPECT_EQ(h, it->second) << key;
            EXPECT_EQ(PixelHash(*split), h) << key << " split";
        }
    }
}

TEST(ResampleSplit, BellElevenToTwentyTwoReadsRowsZeroToSixInTheFirstHalf) {
    int32_t lo = -1, hi = -1;
    // Output rows are given with the end excluded, while lo and hi are both inclusive. Row 10 is
    // centred at 10.5 / 2 - 0.5 = 4.75, and the Bell reach of 1.5 takes it to 6.25, hence 6.
    // Starting from -1 exposes a result that was not written.
    ASSERT_TRUE(ResampleSourceRows(kMethodBell, 11, 22, 0, 11, &lo, &hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 6);
    // Row 11 is centred at 5.25 and reaches down to 3.75, so it starts at 4. Row 21 reaches 11.75,
    // and index 11 mirrors onto 10. Source rows 4 to 6 are needed by both halves.
    ASSERT_TRUE(ResampleSourceRows(kMethodBell, 11, 22, 11, 22, &lo, &hi));
    EXPECT_EQ(lo, 4);
    EXPECT_EQ(hi, 10);
}

TEST(BlendedTaps, TheLeastItAsks) {
    const BlendedTapTables& t = GetBlendedTapTables();
    EXPECT_FLOAT_EQ(t.lanczos[0], 1.0f);
    // The tables hold 256 steps per unit of distance, so index 128 is 0.5 and index 256 is 1,
    // where the cubic has fallen to zero.
    EXPECT_NEAR(t.lanczos[128], KernelValue(kMethodLanczos3, 0.5), 1e-6);
    EXPECT_FLOAT_EQ(t.cubic[0], 1.0f);
    EXPECT_NEAR(t.cubic[256], 0.0f, 1e-6);
    BitmapBufferPtr src = MakeBitmap(20, 16, 24, test::Texture);
    CResample f;
    CResampleParams p;
    p.method = kMethodTable;
    p.passParameter = 0.75f;
    p.refineParameter = 50;
    for (auto [w, h, ok] : {std::tuple{40, 32, true}, std::tuple{10, 8, true},
                            std::tuple{20, 16, false}, std::tuple{7, 8, false}}) {
        p.width = w;
        p.height = h;
        BitmapBufferPtr out(f.Apply(src.get(), &p));
        EXPECT_EQ(out != nullptr, ok) << w << "x" << h;
    }
    // The size goes back to one accepted above, so the refusal that follows comes from the
    // parameter 1.6 alone.
    p.width = 40;
    p.height = 32;
    p.passParameter = 1.6f;
    EXPECT_FALSE(BitmapBufferPtr(f.Apply(src.get(), &p)));
    // Flat stays flat, the split run matches the one-thread run.
    p.passParameter = 1.0f;
    BitmapBufferPtr flat = MakeBitmap(20, 30, 64, [](int, int, int c) { return 1000u * (c + 1); });
    p.allowThreads = 0;
    BitmapBufferPtr single(f.Run(flat.get(), &p));
    p.allowThreads = 1;
    BitmapBufferPtr split(f.Run(flat.get(), &p));
    ASSERT_TRUE(single && split);
    EXPECT_EQ(test::Pixels(*single), test::Pixels(*split));
    // Two runs that were wrong in the same way would still match, so one sample is checked against
    // its known value: component 2 holds 1000 x 3.
    EXPECT_EQ(reinterpret_cast<uint16_t*>(single->Row(17))[20 * 4 + 2], 3000);
    // A flat picture looks the same even if rows are taken from the wrong place. The texture makes
    // such a slip at the seam visible.
    BitmapBufferPtr tex = MakeBitmap(20, 30, 24, test::Texture);
    p.allowThreads = 0;
    BitmapBufferPtr a(f.Run(tex.get(), &p));
    p.allowThreads = 1;
    BitmapBufferPtr b(f.Run(tex.get(), &p));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(test::Pixels(*a), test::Pixels(*b));
}

}  // namespace
}  // namespace vandaro
