// The effect filters and the noise removal as classes: their rows of the filter table, the
// same bytes from one thread and from two through Run, cancellation, and the edge cases of
// each family that need the whole filter (sizes, fills, formats).
#include "filters/effects/ColourEffects.h"
#include "filters/effects/ConvolutionEffects.h"
#include "filters/effects/GaussianBlur.h"
#include "filters/effects/HybridNoiseRemoval.h"
#include "filters/effects/OilPaint.h"
#include "filters/effects/Warps.h"
#include "image/Convert.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vandaro {
namespace {

// A picture with gradients, edges and noise, so that every filter has something to do.
BitmapBufferPtr MakePicture(int w, int h, int format, uint32_t seed = 1) {
    // Formats other than the three named here, including kFormat24, fall through to 24 bits.
    // Grey16 also needs the grey flag in CreateBitmap, because 16 bits without it means 5-5-5, as
    // RefusedInputs uses.
    const int bits = format == kFormat64       ? 64
                     : format == kFormatGrey16 ? 16
                     : format == kFormat8Grey  ? 8
                                               : 24;
    BitmapBufferPtr b(BitmapBuffer::CreateBitmap(w, h, bits, 0, nullptr, nullptr,
                                                 format == kFormatGrey16, kBitmapOwnPixels));
    // A failed allocation goes back as null, so a test that reads the picture itself has to check
    // it first.
    if (!b) return b;
    // The standard fixes the output of mt19937 for a given seed, so the picture is the same on
    // every platform. The code below takes remainders and masks rather than a standard
    // distribution, whose results may differ between libraries. The golden hashes depend on this.
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b->Row(y);
        for (int x = 0; x < w; ++x) {
            // A ramp from 0 to 255 across the width, with every second band of 7 rows raised by 90
            // and wrapped. In a picture 67 wide, x = 66 gives 255, and in a raised band 345 & 255
            // = 89, so the wrap adds hard vertical edges. The max keeps a picture one pixel wide
            // from dividing by zero.
            const int base = (x * 255 / std::max(w - 1, 1) + ((y / 7) % 2) * 90) & 255;
            // rng() % 41 is 0 to 40, so the noise runs from -20 to 20. One draw is shared by the
            // first three channels of the pixel.
            const int noise = static_cast<int>(rng() % 41) - 20;
            // The values are in memory order: blue, green, red and the fourth word. The fourth is
            // a constant 200, which lets FormatsAndCaches tell a zero written by a filter from one
            // that was there before.
            const int v[4] = {std::clamp(base + noise, 0, 255),
                              std::clamp(255 - base + noise / 2, 0, 255),
                              std::clamp((x * y) % 256 + noise, 0, 255), 200};
            switch (bits) {
            case 8:
                row[x] = static_cast<uint8_t>(v[0]);
                break;
            case 16:
                // The factor 257 repeats the byte in both halves of the sample, and the random low
                // part gives values that a widened 8-bit picture would not have. The extra draws
                // also move the generator on, so the same seed gives different noise in different
                // formats; pictures of two formats must not be compared with each other.
                reinterpret_cast<uint16_t*>(row)[x] =
                    static_cast<uint16_t>(v[0] * 257 + (rng() & 255));
                break;
            case 24:
                for (int c = 0; c < 3; ++c) row[3 * x + c] = static_cast<uint8_t>(v[c]);
                break;
            default:
                for (int c = 0; c < 4; ++c)
                    reinterpret_cast<uint16_t*>(row)[4 * x + c] =
                        static_cast<uint16_t>(v[c] * 257 + (rng() & 255));
            }
        }
    }
    return b;
}

bool SameBytes(const BitmapBuffer* a, const BitmapBuffer* b) {
    // A missing picture on either side counts as different, even when both are missing. Tests can
    // therefore pass the result of a Run straight in, and a refused Run fails the check instead of
    // crashing.
    if (!a || !b || a->Width() != b->Width() || a->Height() != b->Height() ||
        a->BitCount() != b->BitCount())
        return false;
    // The row length in bits is rounded up to whole bytes: 67 pixels of 24 bits are 1608 bits, or
    // 201 bytes. Whatever a row holds after its last pixel is left out, as its content is not part
    // of the picture.
    const size_t rowBytes = (static_cast<size_t>(a->Width()) * a->BitCount() + 7) / 8;
    for (int y = 0; y < a->Height(); ++y)
        if (std::memcmp(a->Row(y), b->Row(y), rowBytes) != 0) return false;
    return true;
}

// One filter with a record, as the tables below list them.
struct FilterCase {
    // Serves as the trace text, as the name ProgressReports looks up, and as the first half of the
    // key in the golden table, so it has to be unique within AllFilters.
    std::string name;
    // Both factories build a new object on each call. The tests change the records and compare
    // runs of separate filters, so nothing may carry over from one use of a case to the next.
    std::function<std::unique_ptr<CImageFilter>()> make;
    std::function<std::unique_ptr<CFilterParams>()> params;
    std::vector<int> formats;  // source formats to try
};

// F and P have to be written out by the caller, since F appears in no argument and a lambda does
// not let P be deduced. A null set leaves the record at its defaults.
template <typename F, typename P>
FilterCase Case(std::string name, std::function<void(P&)> set,
                std::vector<int> formats = {kFormat24}) {
    return FilterCase{std::move(name), [] { return std::unique_ptr<CImageFilter>(new F); },
                      [set] {
                          // set is captured by value because the FilterCase outlives this call.
                          // The record is built as P, so that set sees the fields of the class,
                          // and is handed on as the base class afterwards.
                          auto p = std::make_unique<P>();
                          if (set) set(*p);
                          return std::unique_ptr<CFilterParams>(std::move(p));
                      },
                      std::move(formats)};
}

// The entries add up to 8 - 8 = 0, so a flat area gives 0 before the bias is added. The record
// takes a pointer to the entries, so the kernels have to live longer than the records; that is why
// this one and kBig stand outside the functions.
const int32_t kLaplace[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
int32_t kBig[17 * 17];

// The shared list behind the thread, golden, cancel, progress and refusal tests. A case that is
// added, renamed or given another format also needs its row in the golden table, because
// GoldenHashes stops at a key it cannot find.
std::vector<FilterCase> AllFilters() {
    // The values run through -1, 0, 1, 2, 3. As 17 is no multiple of 5, the pattern shifts from
    // row to row and the kernel is not symmetrical, so a kernel read mirrored or transposed gives
    // another answer. Each call writes the same values again, so records made earlier still see
    // the same kernel.
    for (int i = 0; i < 17 * 17; ++i) kBig[i] = (i % 5) - 1;
    return {
        Case<CConvolve, CConvolveParams>("convolve 3x3 zero-sum",
                                         [](CConvolveParams& p) {
                                             p.kernel = kLaplace;
                                             // The zero-sum kernel gives positive and negative
                                             // sums around 0; the bias moves them to the middle of
                                             // the byte range, so fewer of them are cut off at 0.
                                             p.bias = 128;
                                         }),
        Case<CConvolve, CConvolveParams>("convolve 17x17",
                                         [](CConvolveParams& p) {
                                             p.kernel = kBig;
                                             // 17 is the edge of the square, not its entry count:
                                             // the kernel must point to 17 x 17 = 289 values.
                                             p.kernelSize = 17;
                                         }),
        Case<CSobel, CSobelParams>("sobel", nullptr),
        Case<CCrosshatch, CCrosshatchParams>("crosshatch", nullptr),
        Case<CEmboss, CEmbossParams>("emboss", nullptr),
        Case<CHSL, CHSLParams>("hsl",
                               [](CHSLParams& p) {
                                   p.hue = 20;
                                   p.saturation = 10;
                                   p.lightness = -5;
                               },
                               {kFormat24, kFormat64}),
        Case<CColorize, CColorizeParams>("colorize", [](CColorizeParams& p) { p.hue = 60; },
                                         {kFormat24, kFormat8Grey}),
        Case<CSolarize, CSolarizeParams>("solarize", nullptr),
        Case<CThreshold, CThresholdParams>("threshold", nullptr),
        Case<CChannelMixer, CChannelMixerParams>("channel mixer", nullptr, {kFormat24, kFormat64}),
        Case<CSaturation, CSaturationParams>(
            "saturation", [](CSaturationParams& p) { p.amount = 40; }, {kFormat24, kFormat64}),
        Case<CAddNoise, CAddNoiseParams>("add noise",
                                         [](CAddNoiseParams& p) {
                                             p.density = 800;
                                             p.perChannel = 1;
                                             p.divisors[1] = 3;
                                         }),
        Case<CGaussianBlur, CGaussianBlurParams>(
            "gaussian blur", [](CGaussianBlurParams& p) { p.radius = 6; },
            {kFormat24, kFormat64, kFormat8Grey, kFormatGrey16}),
        Case<COilPaint, COilPaintParams>("oil paint", [](COilPaintParams& p) { p.boost = 2; }),
        Case<CHybridNoiseRemoval, CHybridNoiseRemovalParams>("noise removal",
                                                             [](CHybridNoiseRemovalParams& p) {
                                                                 p.strength = 40;
                                                                 p.windowSize = 10;
                                                                 p.chromaPercent = 60;
                                                             },
                                                             {kFormat24, kFormat64}),
        Case<CRipple, CRippleParams>("ripple", nullptr),
        Case<CSwirl, CSwirlParams>("swirl", nullptr),
        Case<CBulge, CBulgeParams>("bulge", [](CBulgeParams& p) { p.interpolation = 2; }),
        Case<CBulge, CBulgeParams>("pinch", [](CBulgeParams& p) { p.strength = -700; }),
        Case<CRadialWaves, CRadialWavesParams>("radial waves", nullptr),
        Case<CShear, CShearParams>("shear", [](CShearParams& p) { p.centre = 100; }),
        Case<CFreeAngleRotate, CFreeAngleRotateParams>(
            "rotate", [](CFreeAngleRotateParams& p) { p.angle = 33.0; }, {kFormat24, kFormat64}),
        Case<CDistortionCorrection, CDistortionCorrectionParams>(
            "lens",
            [](CDistortionCorrectionParams& p) {
                p.amount = 30;
                p.interpolation = 2;
            },
            {kFormat24, kFormat64}),
        Case<CDistortionCorrection, CDistortionCorrectionParams>(
            "fisheye",
            [](CDistortionCorrectionParams& p) {
                p.amount = 60;
                p.mode = 2;
            }),
    };
}

TEST(EffectFilters, TableRows) {
    struct Row {
        int32_t type;
        std::vector<int> formats;
        // In the rows below, the types with this set are the warps and the added noise, and they
        // have overlap 0. The types with an overlap have it unset.
        bool splitsOutput;
        int32_t overlap;  // for a default record of the class
    };
    const Row rows[] = {
        {kFilterHsl, {40, 48}, false, 0},
        {kFilterSobel, {40}, false, 3},
        {kFilterConvolve, {40}, false, 7},
        {kFilterRipple, {40}, true, 0},
        {kFilterHybridNoiseRemoval, {40, 48}, false, 10},
        {kFilterGaussianBlur, {40, 48, 72, 80}, false, 5},
        {kFilterSolarize, {40}, false, 0},
        {kFilterCrosshatch, {40}, false, 3},
        {kFilterEmboss, {40}, false, 3},
        {kFilterThreshold, {40}, false, 0},
        {kFilterOilPaint, {40}, false, 3},
        {kFilterColorize, {72, 40}, false, 0},
        {kFilterSwirl, {40}, true, 0},
        {kFilterBulge, {40}, true, 0},
        {kFilterFreeAngleRotate, {40, 48}, true, 0},
        {kFilterDistortionCorrection, {40, 48}, true, 0},
        {kFilterRadialWaves, {40}, true, 0},
        {kFilterShear, {40}, true, 0},
        {kFilterChannelMixer, {40, 48}, false, 0},
        {kFilterSaturation, {40, 48}, false, 0},
        {kFilterAddNoise, {40}, true, 0},
    };
    // The filters do not get just their own record: the loop asks each one with all four and keeps
    // the largest answer. A record of another class must therefore not yield more than the row
    // states, and at least one of the four must yield exactly that.
    const std::unique_ptr<CFilterParams> defaults[] = {
        std::make_unique<CHybridNoiseRemovalParams>(), std::make_unique<CGaussianBlurParams>(),
        std::make_unique<COilPaintParams>(), std::make_unique<CConvolveParams>()};
    for (const Row& row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.type));
        std::unique_ptr<CImageFilter> f = CreateFilter(row.type);
        // An assertion rather than an expectation, because f is dereferenced right after it.
        ASSERT_TRUE(f);
        EXPECT_EQ(f->GetType(), row.type);
        // Vectors compare element by element, so the order of the formats is checked too: {40, 72}
        // would fail for the colorize row, which lists 72 first.
        EXPECT_EQ(f->SupportedFormats(), row.formats);
        EXPECT_TRUE(f->CanSplit());
        EXPECT_EQ(f->SplitsOutput(), row.splitsOutput);
        int32_t overlap = 0;
        for (const auto& p : defaults) overlap = std::max(overlap, f->GetOverlap(100, p.get()));
        EXPECT_EQ(overlap, row.overlap);
    }
    // No filter stands behind these codes, and CreateFilter has to answer null for them rather
    // than fall back on some other filter.
    for (int32_t code : {3, 5, 8, 15, 16, 25, 27, 28}) EXPECT_FALSE(CreateFilter(code)) << code;

    // Overlaps that follow the record.
    CHybridNoiseRemovalParams noise;
    noise.windowSize = 0;
    EXPECT_EQ(CHybridNoiseRemoval().GetOverlap(100, &noise), 1) << "the 1-window is always there";
    noise.windowSize = 8;
    EXPECT_EQ(CHybridNoiseRemoval().GetOverlap(100, &noise), 8)
        << "the chrominance window reaches 8 rows";
    CConvolveParams conv;
    conv.kernelSize = 21;
    // An odd kernel reaches half its size to either side of the centre: 21 / 2 = 10 rows above and
    // below. The blur further down reaches its radius, without halving.
    EXPECT_EQ(CConvolve().GetOverlap(100, &conv), 10);
    CGaussianBlurParams blur;
    blur.radius = 10;
    EXPECT_EQ(CGaussianBlur().GetOverlap(100, &blur), 10);

    // Records clone as their own class and compare their own fields.
    CSwirlParams swirl;
    swirl.angle = 77;
    std::unique_ptr<CFilterParams> copy(swirl.Clone());
    // Cloning goes through the base class pointer, so this is the check that the copy did not lose
    // its own class on the way.
    ASSERT_TRUE(ParamsAs<CSwirlParams>(copy.get()));
    EXPECT_EQ(ParamsAs<CSwirlParams>(copy.get())->angle, 77);
    EXPECT_TRUE(swirl.IsEqual(*copy));
    // Changes one element of an array in the original after cloning. The comparison turns false
    // only if IsEqual looks into the array and the clone holds its own copy of it.
    swirl.fillColor[1] = 9;
    EXPECT_FALSE(swirl.IsEqual(*copy));
    // Records of two classes are unequal whatever their shared base fields hold.
    EXPECT_FALSE(swirl.IsEqual(CBulgeParams()));
}

// Every filter, every source format it takes: the same bytes through Run on one thread and on
// two, for pictures taller than 20 rows (an odd height too).
TEST(EffectFilters, OneThreadAndTwoGiveTheSameBytes) {
    // On a single processor both runs would use one thread and the comparison would prove nothing,
    // so the test fails there instead of passing. hardware_concurrency may also return 0 when the
    // count is unknown, which fails here as well.
    ASSERT_GE(std::thread::hardware_concurrency(), 2u) << "the split needs two processors";
    for (const FilterCase& c : AllFilters()) {
        for (int format : c.formats) {
            // 57 rows cannot be cut into equal halves, and 67 pixels of 24 bits make 201 bytes,
            // which is no multiple of 4. The 24 rows are close to the 20-row limit, where the
            // overlap of the filter may decide whether it splits, so the split itself is asserted
            // for 57 rows alone.
            for (const auto& [w, h] : {std::pair{67, 57}, std::pair{40, 24}}) {
                SCOPED_TRACE(c.name + " format " + std::to_string(format) + " " +
                             std::to_string(w) + "x" + std::to_string(h));
                BitmapBufferPtr src = MakePicture(w, h, format);
                ASSERT_TRUE(src);
                std::unique_ptr<CFilterParams> p = c.params();
                std::unique_ptr<CImageFilter> f = c.make();
                const bool split = RunUsesTwoThreads(
                    true, true, std::thread::hardware_concurrency(), h, f->GetOverlap(h, p.get()));
                if (h == 57) {
                    EXPECT_TRUE(split) << "the case must use two threads";
                }
                // The same record serves both runs, so allowThreads is the one setting that
                // differs between them.
                p->allowThreads = 0;
                BitmapBufferPtr one(f->Run(src.get(), p.get()));
                ASSERT_TRUE(one);
                p->allowThreads = 1;
                // A new filter object, so that anything the first one might have kept from its run
                // cannot reach the second answer.
                BitmapBufferPtr two(c.make()->Run(src.get(), p.get()));
                ASSERT_TRUE(two);
                // A part that reads too few rows past its edge differs near the seam. A filter
                // that draws its random numbers in the order of the rows it happens to process can
                // differ here as well.
                EXPECT_TRUE(SameBytes(one.get(), two.get()));
                EXPECT_EQ(one->FormatCode(), src->FormatCode())
                    << "the answer is in the source's format";
            }
        }
    }
}

// Mixes in the bytes of the pixels row by row, without what follows the last pixel. Each byte is
// xored in before the multiplication, so the order of the bytes counts. Width, height and format
// are not part of the hash. A change to this function, constants included, makes the whole golden
// table stale.
uint64_t PixelHash(const BitmapBuffer* b) {
    uint64_t h = 1469598103934665603ULL;  // FNV-1a, 64 bits
    const size_t rowBytes = (static_cast<size_t>(b->Width()) * b->BitCount() + 7) / 8;
    for (int y = 0; y < b->Height(); ++y)
        for (size_t k = 0; k < rowBytes; ++k) {
            h ^= b->Row(y)[k];
            h *= 1099511628211ULL;
        }
    return h;
}

// Golden hashes of every filter's answer on the fixed picture: a change of any output byte
// shows here. With VANDARO_PRINT_GOLDEN set the test prints the table instead.
TEST(EffectFilters, GoldenHashes) {
    // The included file holds bare initialiser rows in the form that the printf below writes, so
    // printed output can be put there as it is.
    const std::map<std::string, uint64_t> golden = {
#include "tests/filters/effects/GoldenHashes.inc"
    };
    // The variable counts as set even when its value is empty. In this mode no hash is compared,
    // and the test passes as long as each Run gives a picture.
    const bool print = std::getenv("VANDARO_PRINT_GOLDEN") != nullptr;
    for (const FilterCase& c : AllFilters()) {
        for (int format : c.formats) {
            const std::string key = c.name + "/" + std::to_string(format);
            BitmapBufferPtr src = MakePicture(67, 57, format);
            std::unique_ptr<CFilterParams> p = c.params();
            // One thread keeps the hashes independent of the machine.
            // OneThreadAndTwoGiveTheSameBytes ties the two-thread answer to the same bytes for
            // this size.
            p->allowThreads = 0;
            BitmapBufferPtr out(c.make()->Run(src.get(), p.get()));
            ASSERT_TRUE(out) << key;
            const uint64_t h = PixelHash(out.get());
            if (print) {
                std::printf("        {\"%s\", 0x%016llxULL},\n", key.c_str(),
                            static_cast<unsigned long long>(h));
                // Skips the lookup, so a new case can be printed before the table has a row for
                // it.
                continue;
            }
            const auto it = golden.find(key);
            // Has to stop the test, since it->second on the end iterator would be undefined.
            ASSERT_NE(it, golden.end()) << key;
            EXPECT_EQ(h, it->second) << key;
        }
    }
}

// A zero answer from the progress callback cancels every filter, split or not.
TEST(EffectFilters, ZeroFromProgressCancels) {
    // The callback is a plain function without captures, so its state travels through
    // progressData. The count is an ordinary int: the test relies on the calls of two threads not
    // overlapping.
    struct Counter {
        int calls = 0;
        int stopAt = 0;
    };
    auto callback = [](void* data, int, int) -> int {
        auto* c = static_cast<Counter*>(data);
        // The call with number stopAt is the first to answer 0. With stopAt 1 that is the very
        // first call; with 5, calls one to four answer 1 and the fifth cancels a run already under
        // way.
        return ++c->calls < c->stopAt ? 1 : 0;
    };
    for (const FilterCase& c : AllFilters()) {
        for (int allowThreads : {0, 1}) {
            for (int stopAt : {1, 5}) {
                SCOPED_TRACE(c.name + (allowThreads ? " two threads" : " one thread") +
                             " stop at " + std::to_string(stopAt));
                // The filters have to report at least five times on this picture, or the second
                // stopAt would not be reached and the run would end with a result.
                BitmapBufferPtr src = MakePicture(48, 40, c.formats[0]);
                std::unique_ptr<CFilterParams> p = c.params();
                Counter counter;
                counter.stopAt = stopAt;
                p->allowThreads = allowThreads;
                p->progress = callback;
                p->progressData = &counter;
                BitmapBufferPtr out(c.make()->Run(src.get(), p.get()));
                // Rows finished before the zero answer are not handed out as a partial picture.
                EXPECT_FALSE(out);
                // Equality covers both directions: the callback was reached often enough, and with
                // two threads the other one did not report again after the cancellation.
                EXPECT_EQ(counter.calls, stopAt) << "no call after the zero answer";
            }
        }
    }
}

// The blur and the noise removal report through the record's progress range, in order and
// never beyond its end; the other filters report each row out of the height.
TEST(EffectFilters, ProgressReports) {
    struct Seen {
        std::vector<std::pair<int, int>> calls;
    };
    auto callback = [](void* data, int done, int total) -> int {
        static_cast<Seen*>(data)->calls.emplace_back(done, total);
        return 1;
    };
    struct Case {
        FilterCase filter;
        // True for the filters that map their progress into progressFrom and progressTo, false for
        // those that report plain row numbers.
        bool ranged;
    };
    const std::vector<FilterCase> all = AllFilters();
    auto find = [&](const std::string& name) {
        for (const FilterCase& c : all)
            if (c.name == name) return c;
        // A name without a match gives the first case of the list, so the names below have to be
        // spelt exactly as in AllFilters.
        return all[0];
    };
    const Case cases[] = {{find("gaussian blur"), true},
                          {find("noise removal"), true},
                          {find("threshold"), false},
                          {find("rotate"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.name);
        BitmapBufferPtr src = MakePicture(30, 25, kFormat24);
        std::unique_ptr<CFilterParams> p = c.filter.params();
        Seen seen;
        // With one thread the calls arrive in row order, and the vector behind the callback grows
        // from one thread at a time.
        p->allowThreads = 0;
        p->progress = callback;
        p->progressData = &seen;
        // The ranged filters turn these fractions into parts of 100: the first report is 25 of 100
        // and no report goes past 75. The row-reporting filters are given the same range and must
        // not let it change their numbers.
        p->progressFrom = 0.25;
        p->progressTo = 0.75;
        BitmapBufferPtr out(c.filter.make()->Run(src.get(), p.get()));
        ASSERT_TRUE(out);
        ASSERT_FALSE(seen.calls.empty());
        if (c.ranged) {
            EXPECT_EQ(seen.calls.front().first, 25);
            for (size_t i = 0; i < seen.calls.size(); ++i) {
                EXPECT_EQ(seen.calls[i].second, 100);
                EXPECT_LE(seen.calls[i].first, 75);
                if (i > 0) {
                    // Equal neighbours are allowed, since several steps can round to the same
                    // whole percent.
                    EXPECT_GE(seen.calls[i].first, seen.calls[i - 1].first);
                }
            }
        } else {
            // The height is that of the answer. For the rotation by 33 degrees it is larger than
            // the 25 rows of the source, so the count follows output rows. Numbering starts at 0
            // and the last report is height - 1, not height.
            ASSERT_EQ(seen.calls.size(), static_cast<size_t>(out->Height()));
            for (size_t i = 0; i < seen.calls.size(); ++i)
                EXPECT_EQ(seen.calls[i], std::make_pair(static_cast<int>(i), out->Height()));
        }
    }
}

// Wrong records and wrong sources give no result.
TEST(EffectFilters, RefusedInputs) {
    BitmapBufferPtr src = MakePicture(30, 30, kFormat24);
    // 16 bits with the grey flag off, which makes this a 5-5-5 picture rather than 16-bit grey.
    BitmapBufferPtr p555(
        BitmapBuffer::CreateBitmap(30, 30, 16, 0, nullptr, nullptr, false, kBitmapOwnPixels));
    for (const FilterCase& c : AllFilters()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CImageFilter> f = c.make();
        // Apply is called directly because Run would convert a format the filter does not take.
        // The temporary record lives until the end of the full expression, so its pointer is valid
        // for the whole call. Wrapping the result frees the picture if one does come back.
        EXPECT_FALSE(BitmapBufferPtr(f->Apply(nullptr, c.params().get())));
        EXPECT_FALSE(BitmapBufferPtr(f->Apply(p555.get(), c.params().get())))
            << "5-5-5 goes to no kernel";
    }
    CThresholdParams wrong;
    EXPECT_FALSE(BitmapBufferPtr(CSolarize().Apply(src.get(), &wrong)))
        << "a record of another filter";
    CGaussianBlurParams blur;
    // A radius out of range is refused, not pulled back to the nearest allowed one.
    for (int r : {0, 249, -3}) {
        blur.radius = r;
        EXPECT_FALSE(BitmapBufferPtr(CGaussianBlur().Run(src.get(), &blur))) << r;
    }
    CConvolveParams conv;
    conv.kernel = kLaplace;
    // An even kernel has no centre entry. The refusal has to come before the entries are read,
    // because kLaplace holds 9 values and a 4 x 4 kernel would need 16.
    conv.kernelSize = 4;
    EXPECT_FALSE(BitmapBufferPtr(CConvolve().Run(src.get(), &conv)));
    // The size is valid again, so the null kernel is the one reason left for a refusal.
    conv.kernelSize = 3;
    conv.kernel = nullptr;
    EXPECT_FALSE(BitmapBufferPtr(CConvolve().Run(src.get(), &conv)));
}

// Settings at the ends of their types give an answer or none, never undefined arithmetic (the
// sanitizer build checks the arithmetic).
TEST(EffectFilters, ExtremeSettings) {
    // constexpr lets the lambdas below use both limits without capturing them.
    constexpr int32_t kMax = INT32_MAX;
    constexpr int32_t kMin = INT32_MIN;
    const std::vector<FilterCase> cases = {
        Case<CHSL, CHSLParams>("hsl max",
                               [](auto& p) { p.hue = p.saturation = p.lightness = kMax; }),
        Case<CHSL, CHSLParams>("hsl min",
                               [](auto& p) { p.hue = p.saturation = p.lightness = kMin; }),
        Case<CColorize, CColorizeParams>("colorize",
                                         [](auto& p) {
                                             p.hue = kMin;
                                             p.saturation = kMax;
                                         }),
        Case<CSolarize, CSolarizeParams>("solarize", [](auto& p) { p.threshold = kMin; }),
        Case<CThreshold, CThresholdParams>("threshold", [](auto& p) { p.threshold = kMax; }),
        Case<CChannelMixer, CChannelMixerParams>(
            "mixer", [](auto& p) { p.red = p.blue = p.green = p.offset = kMax; }),
        Case<CChannelMixer, CChannelMixerParams>(
            "mixer min", [](auto& p) { p.red = p.blue = p.green = p.offset = kMin; }),
        Case<CSaturation, CSaturationParams>("saturation max", [](auto& p) { p.amount = kMax; }),
        Case<CSaturation, CSaturationParams>("saturation min", [](auto& p) { p.amount = kMin; }),
        Case<CAddNoise, CAddNoiseParams>("noise",
                                         [](auto& p) {
                                             p.density = p.amount = p.seed = kMin;
                                             p.useKey = 1;
                                         }),
        Case<CConvolve, CConvolveParams>(
            "convolve",
            [](auto& p) {
                // static, because the record keeps a pointer and the lambda has returned long
                // before Run reads the kernel. One product such as 255 x 2147483647 is already far
                // beyond 32 bits, so the sums need a wider type.
                static const int32_t k[9] = {kMax, kMin, kMax, kMin, kMax, kMin, kMax, kMin, kMax};
                p.kernel = k;
                // Dividing by -1 is the one division that can overflow: -2147483648 / -1 would be
                // 2147483648, one more than a 32-bit int holds.
                p.divisor = -1;
                p.bias = kMin;
            }),
        Case<CEmboss, CEmbossParams>("emboss",
                                     [](auto& p) {
                                         p.azimuth = kMax;
                                         p.elevation = kMin;
                                         p.depth = kMin;
                                     }),
        Case<COilPaint, COilPaintParams>("oil paint",
                                         [](auto& p) {
                                             p.levels = kMax;
                                             p.boost = kMax;
                                             p.radius = 1;
                                         }),
        Case<COilPaint, COilPaintParams>("oil paint min",
                                         [](auto& p) {
                                             p.levels = kMin;
                                             p.boost = kMin;
                                             p.radius = 1;
                                         }),
        Case<CHybridNoiseRemoval, CHybridNoiseRemovalParams>("noise removal",
                                                             [](auto& p) {
                                                                 p.strength = kMax;
                                                                 p.windowSize = kMax;
                                                                 p.chromaPercent = kMax;
                                                             },
                                                             {kFormat24, kFormat64}),
        Case<CHybridNoiseRemoval, CHybridNoiseRemovalParams>("noise removal min",
                                                             [](auto& p) {
                                                                 p.strength = kMin;
                                                                 p.windowSize = kMin;
                                                                 p.chromaPercent = kMin;
                                                             },
                                                             {kFormat24, kFormat64}),
        Case<CRipple, CRippleParams>(
            "ripple",
            [](auto& p) { p.centerX = p.centerY = p.amplitude = p.wavelength = p.shading = kMax; }),
        Case<CRadialWaves, CRadialWavesParams>("radial waves",
                                               [](auto& p) {
                                                   p.centerX = kMin;
                                                   p.amplitude = p.shading = kMax;
                                                   p.smoothness = kMin;
                                               }),
        Case<CSwirl, CSwirlParams>("swirl",
                                   [](auto& p) {
                                       p.angle = kMin;
                                       p.power = kMax;
                                       p.radius = kMax;
                                   }),
        Case<CBulge, CBulgeParams>("bulge",
                                   [](auto& p) {
                                       p.strength = kMin;
                                       p.radius = kMax;
                                       p.interpolation = kMax;
                                   }),
        Case<CBulge, CBulgeParams>("bulge max",
                                   [](auto& p) {
                                       p.strength = kMax;
                                       p.interpolation = 2;
                                   }),
        Case<CShear, CShearParams>("shear",
                                   [](auto& p) {
                                       p.amount = kMax;
                                       p.centre = kMin;
                                       p.interpolation = 2;
                                   }),
        Case<CFreeAngleRotate, CFreeAngleRotateParams>("rotate huge",
                                                       [](auto& p) { p.angle = 1e300; }),
        Case<CFreeAngleRotate, CFreeAngleRotateParams>("rotate nan",
                                                       [](auto& p) { p.angle = std::nan(""); }),
        Case<CDistortionCorrection, CDistortionCorrectionParams>("lens",
                                                                 [](auto& p) {
                                                                     p.amount = kMin;
                                                                     p.mode = 1;
                                                                     p.interpolation = 2;
                                                                 }),
        Case<CDistortionCorrection, CDistortionCorrectionParams>("fisheye",
                                                                 [](auto& p) {
                                                                     p.amount = kMax;
                                                                     p.mode = 7;
                                                                     p.centerX = kMax;
                                                                 }),
    };
    for (const FilterCase& c : cases) {
        for (int format : c.formats) {
            SCOPED_TRACE(c.name + " " + std::to_string(format));
            BitmapBufferPtr src = MakePicture(30, 25, format);
            std::unique_ptr<CFilterParams> p = c.params();
            BitmapBufferPtr out(c.make()->Run(src.get(), p.get()));
            // No picture is an accepted outcome for these settings; a picture has to keep the
            // format of the source. The one case with a fixed outcome, the angle that is not a
            // number, is asserted after the loop.
            if (out) {
                EXPECT_EQ(out->FormatCode(), format);
            }
        }
    }
    CFreeAngleRotateParams nan;
    nan.angle = std::nan("");
    BitmapBufferPtr src = MakePicture(30, 25, kFormat24);
    EXPECT_FALSE(BitmapBufferPtr(CFreeAngleRotate().Run(src.get(), &nan)))
        << "no angle, no picture";
}

// ---- geometric warps -------------------------------------------------------------------

TEST(Warps, RotationSizesAndExactQuarterTurns) {
    struct SizeCase {
        double angle;
        int w, h, ow, oh;
    };
    // The box around the turned picture is w |cos| + h |sin| wide and w |sin| + h |cos| high, with
    // the fraction dropped. For 200 x 100 at 30 degrees that is 173.2 + 50 = 223.2, giving 223,
    // and 100 + 86.6 = 186.6, giving 186. Quarter turns swap the sides, and 450 degrees counts as
    // 90.
    const SizeCase sizes[] = {
        {0, 200, 100, 200, 100},   {90, 200, 100, 100, 200},  {180, 200, 100, 200, 100},
        {270, 200, 100, 100, 200}, {-90, 200, 100, 100, 200}, {450, 200, 100, 100, 200},
        {45, 200, 100, 212, 212},  {135, 200, 100, 212, 212}, {30, 200, 100, 223, 186},
    };
    for (const SizeCase& s : sizes) {
        int32_t ow = 0, oh = 0;
        RotatedSize(s.w, s.h, s.angle, &ow, &oh);
        EXPECT_EQ(ow, s.ow) << s.angle;
        EXPECT_EQ(oh, s.oh) << s.angle;
    }

    // A quarter turn moves pixels exactly; a quarter turn back restores the picture.
    BitmapBufferPtr src = MakePicture(200, 100, kFormat24);
    CFreeAngleRotateParams p;
    // Mode 0 takes one source pixel as it is, without blending, which the exact comparison after
    // two turns depends on.
    p.interpolation = 0;
    p.angle = 90;
    BitmapBufferPtr turned(CFreeAngleRotate().Run(src.get(), &p));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->Width(), 100);
    EXPECT_EQ(turned->Height(), 200);
    p.angle = -90;
    BitmapBufferPtr back(CFreeAngleRotate().Run(turned.get(), &p));
    EXPECT_TRUE(SameBytes(back.get(), src.get()));
    // Without a turn each output pixel falls exactly on a source pixel, so the blending modes have
    // to give that pixel unchanged too.
    for (int mode : {0, 1, 2}) {
        p.angle = 0;
        p.interpolation = mode;
        BitmapBufferPtr same(CFreeAngleRotate().Run(src.get(), &p));
        EXPECT_TRUE(SameBytes(same.get(), src.get())) << "no turn, mode " << mode;
    }
    // 64-bit: the fill colour is shifted into the high byte, the fourth word is 0.
    BitmapBufferPtr wide = MakePicture(40, 30, kFormat64);
    // The record still carries interpolation 2 from the last pass of the loop above.
    p.angle = 45;
    p.fillColor[0] = 0x12;
    p.fillColor[1] = 0x34;
    p.fillColor[2] = 0x56;
    BitmapBufferPtr w45(CFreeAngleRotate().Run(wide.get(), &p));
    ASSERT_TRUE(w45);
    // At 45 degrees the top left corner lies outside the turned picture, so it holds pure fill.
    // Word k comes from fillColor[k] times 256: 0x12 becomes 0x1200, not 0x1212 as byte repetition
    // would give.
    const uint16_t* corner = reinterpret_cast<const uint16_t*>(w45->Row(0));
    EXPECT_EQ(corner[0], 0x1200);
    EXPECT_EQ(corner[1], 0x3400);
    EXPECT_EQ(corner[2], 0x5600);
}

// Expects an existing 24-bit picture: it steps 3 bytes per pixel and checks neither the format nor
// the pointer. A pixel counts when its three bytes match exactly.
int CountColour(const BitmapBuffer* b, uint8_t blue, uint8_t green, uint8_t red) {
    int n = 0;
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) {
            const uint8_t* p = b->Row(y) + 3 * x;
            n += p[0] == blue && p[1] == green && p[2] == red;
        }
    return n;
}

TEST(Warps, FillsAndIdentities) {
    BitmapBufferPtr flat(
        BitmapBuffer::CreateBitmap(120, 90, 24, 0, nullptr, nullptr, false, kBitmapOwnPixels));
    // On a flat picture any sample from inside is 60, blended or not. Another colour in the answer
    // can then come only from the fill or from the shading.
    std::memset(flat->bits, 60, flat->ImageSize());
    BitmapBufferPtr src = MakePicture(120, 90, kFormat24);

    // Ripple: sources outside the picture take the fill colour, or with keepEdges the own
    // coordinate (no fill at all).
    CRippleParams ripple;
    ripple.amplitude = 60;
    // Shading would change the 60s as well, and the exact counts below would no longer add up.
    ripple.shading = 0;
    ripple.fillColor[0] = 255;  // red
    ripple.fillColor[2] = 255;  // blue
    BitmapBufferPtr filled(CRipple().Run(flat.get(), &ripple));
    ASSERT_TRUE(filled);
    EXPECT_GT(CountColour(filled.get(), 255, 0, 255), 0);
    // The two counts have to cover all 10800 pixels, so there is no pixel in which fill and
    // picture are mixed.
    EXPECT_EQ(CountColour(filled.get(), 255, 0, 255) + CountColour(filled.get(), 60, 60, 60),
              120 * 90);
    ripple.keepEdges = 1;
    BitmapBufferPtr kept(CRipple().Run(flat.get(), &ripple));
    EXPECT_EQ(CountColour(kept.get(), 60, 60, 60), 120 * 90);
    // Shading moves the flat colour by at most the shading.
    ripple.shading = 30;
    BitmapBufferPtr shaded(CRipple().Run(flat.get(), &ripple));
    // keepEdges is still on, so no fill colour can push a pixel out of the band from 30 to 90. The
    // first byte stands for the pixel.
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) ASSERT_NEAR(shaded->Row(y)[3 * x], 60, 30);

    struct Identity {
        std::string name;
        // Returns the raw pointer from Run, which the caller owns; the loop below wraps it. The
        // record inside each lambda is gone by then, and the picture does not need it.
        std::function<BitmapBuffer*(const BitmapBuffer*)> run;
    };
    // Each setting leaves every pixel at its own position and brightness, so the answer has to
    // match the source byte for byte under the default interpolation of the record.
    const Identity identities[] = {
        {"swirl angle 0",
         [](const BitmapBuffer* s) {
             CSwirlParams p;
             p.angle = 0;
             return CSwirl().Run(s, &p);
         }},
        {"swirl radius 0",
         [](const BitmapBuffer* s) {
             CSwirlParams p;
             p.radius = 0;
             return CSwirl().Run(s, &p);
         }},
        {"bulge strength 0",
         [](const BitmapBuffer* s) {
             CBulgeParams p;
             p.strength = 0;
             return CBulge().Run(s, &p);
         }},
        {"shear 0",
         [](const BitmapBuffer* s) {
             CShearParams p;
             p.amount = 0;
             return CShear().Run(s, &p);
         }},
        {"lens 0",
         [](const BitmapBuffer* s) {
             // The untouched default record is already the identity for this filter, so this entry
             // fails if a default changes to one that moves pixels.
             CDistortionCorrectionParams p;
             return CDistortionCorrection().Run(s, &p);
         }},
        {"radial waves, no amplitude or shading",
         [](const BitmapBuffer* s) {
             CRadialWavesParams p;
             p.amplitude = 0;
             p.shading = 0;
             return CRadialWaves().Run(s, &p);
         }},
    };
    for (const Identity& id : identities) {
        BitmapBufferPtr out(id.run(src.get()));
        EXPECT_TRUE(SameBytes(out.get(), src.get())) << id.name;
    }

    // Shear: row y moves by u (y - centre); rows that move out are filled.
    CShearParams shear;
    shear.amount = 100;  // u = 0.3
    shear.interpolation = 0;
    shear.fillColor[1] = 255;
    BitmapBufferPtr sheared(CShear().Run(src.get(), &shear));
    ASSERT_TRUE(sheared);
    const int y = 80;  // centre 45: source x = x + 0.3 x 35 = x + 10.5
    // The offset of 10.5 rounds up to 11. The source column x + 11 stays within the 120 columns up
    // to x = 108, so stopping at 99 keeps clear of the filled part.
    for (int x = 0; x < 100; ++x)
        ASSERT_EQ(std::memcmp(sheared->Row(y) + 3 * x, src->Row(y) + 3 * (x + 11), 3), 0) << x;
    // Column 119 would read column 130, outside the picture. The checked byte is the green one,
    // which fillColor[1] set to 255.
    EXPECT_EQ(sheared->Row(y)[3 * 119 + 1], 255);
    EXPECT_EQ(std::memcmp(sheared->Row(45), src->Row(45), 3 * 120), 0) << "the centre row stays";

    // The lens correction keeps the centre and the corners in place.
    CDistortionCorrectionParams lens;
    lens.amount = 50;
    lens.interpolation = 0;
    BitmapBufferPtr corrected(CDistortionCorrection().Run(src.get(), &lens));
    // The centre of 120 x 90 is column 60, row 45; one pixel is 3 bytes.
    EXPECT_EQ(std::memcmp(corrected->Row(45) + 3 * 60, src->Row(45) + 3 * 60, 3), 0);
    EXPECT_EQ(std::memcmp(corrected->Row(0), src->Row(0), 3), 0);
    // Without this check, a filter that copied its input would pass the two comparisons above.
    EXPECT_FALSE(SameBytes(corrected.get(), src.get()));
}

// ---- the rest of the catalogue ---------------------------------------------------------

TEST(EffectFilters, FormatsAndCaches) {
    // Emboss gives 8-bit grey unless asked back; through Run the answer is in the source's format.
    BitmapBufferPtr src = MakePicture(40, 30, kFormat24);
    CEmbossParams emboss;
    emboss.back = 0;
    // Apply shows the format the kernel itself produces; Run would convert the grey answer back to
    // 24 bits and hide it.
    BitmapBufferPtr grey(CEmboss().Apply(src.get(), &emboss));
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->FormatCode(), kFormat8Grey);
    emboss.back = 1;
    BitmapBufferPtr colour(CEmboss().Apply(src.get(), &emboss));
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->FormatCode(), kFormat24);
    // Pixel 10 of row 5 starts at byte 30 in 24 bits and at byte 10 in 8-bit grey. Its blue byte
    // has to equal the grey level.
    EXPECT_EQ(std::memcmp(colour->Row(5) + 30, grey->Row(5) + 10, 1), 0);

    // Colorize turns 8-bit grey into 24-bit colour.
    BitmapBufferPtr g8 = MakePicture(40, 30, kFormat8Grey);
    CColorizeParams colorize;
    colorize.saturation = 100;
    BitmapBufferPtr coloured(CColorize().Apply(g8.get(), &colorize));
    ASSERT_TRUE(coloured);
    EXPECT_EQ(coloured->FormatCode(), kFormat24);

    // A source the filter does not take is converted and the answer converted back; without
    // conversion it is refused.
    BitmapBufferPtr wide = MakePicture(40, 30, kFormat64);
    CThresholdParams threshold;
    threshold.threshold = 100;
    BitmapBufferPtr t64(CThreshold().Run(wide.get(), &threshold));
    ASSERT_TRUE(t64);
    EXPECT_EQ(t64->FormatCode(), kFormat64);
    // Now Run behaves like a direct Apply and gives no picture for the 64-bit source.
    threshold.allowConversion = 0;
    EXPECT_FALSE(BitmapBufferPtr(CThreshold().Run(wide.get(), &threshold)));

    // The noise removal writes 0 into the fourth word of 64-bit pixels.
    CHybridNoiseRemovalParams noise;
    BitmapBufferPtr cleaned(CHybridNoiseRemoval().Run(wide.get(), &noise));
    ASSERT_TRUE(cleaned);
    // In the source this word lies between 200 x 257 = 51400 and 51655, so a zero shows that the
    // filter wrote it rather than copied it.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(reinterpret_cast<const uint16_t*>(cleaned->Row(y))[4 * x + 3], 0);
    // 16-bit grey goes through as grey samples when not converted.
    BitmapBufferPtr g16 = MakePicture(40, 30, kFormatGrey16);
    // With conversion off this Run still succeeds, unlike the threshold above with its 64-bit
    // source.
    noise.allowConversion = 0;
    BitmapBufferPtr g16out(CHybridNoiseRemoval().Run(g16.get(), &noise));
    ASSERT_TRUE(g16out);
    EXPECT_EQ(g16out->FormatCode(), kFormatGrey16);

    // The HSL cache is kept only when asked for, and then reused for the same source.
    CHSL hsl;
    CHSLParams shift;
    shift.lightness = 10;
    BitmapBufferPtr h1(hsl.Apply(src.get(), &shift));
    // Switched on after h1, so h1 is the uncached answer that h2, the first one made with caching,
    // has to match.
    hsl.SetCaching(true);
    BitmapBufferPtr h2(hsl.Apply(src.get(), &shift));
    shift.lightness = -10;
    // Same source, other lightness: what is kept must not depend on the shift, or this answer
    // would still carry the +10. h4 from a new filter is the reference.
    BitmapBufferPtr h3(hsl.Apply(src.get(), &shift));
    BitmapBufferPtr h4(CHSL().Apply(src.get(), &shift));
    EXPECT_TRUE(SameBytes(h1.get(), h2.get()));
    EXPECT_TRUE(SameBytes(h3.get(), h4.get()));
    hsl.SetCaching(false);
}

}  // namespace
}  // namespace vandaro
