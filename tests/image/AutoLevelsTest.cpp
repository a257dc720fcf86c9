// AutoLevels: the levels arithmetic on small fixtures, both row orders, 8-bit pictures by their
// colour table, refusals, flat pictures, progress and stop.
#include "image/AutoLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace vandaro {
namespace {

// A count of pixels at one level.
struct LevelRun {
    int level;
    int count;
};

// A 100 x 100 24-bit picture (10 000 pixels: shares of 0.5 % are 50 pixels) whose channel k
// holds the runs of runs[k] in row order and `rest` everywhere else.
BitmapBufferPtr Picture(const std::vector<LevelRun> (&runs)[3], int rest, bool topDown) {
    BitmapBufferPtr b(BitmapBuffer::CreateBitmap(100, topDown ? -100 : 100, 24, 0, nullptr, nullptr,
                                                 false, kBitmapOwnPixels));
    for (int k = 0; k < 3; ++k) {
        int pixel = 0;
        for (const LevelRun& run : runs[k])
            for (int i = 0; i < run.count; ++i, ++pixel)
                b->Row(pixel / 100)[3 * (pixel % 100) + k] = uint8_t(run.level);
        for (; pixel < 10000; ++pixel) b->Row(pixel / 100)[3 * (pixel % 100) + k] = uint8_t(rest);
    }
    return b;
}

// The first pixel in row order whose channel k has `level` in the source: where to read its
// mapped value in the result.
uint8_t MappedAt(const BitmapBuffer& src, const BitmapBuffer& out, int k, int level) {
    for (int p = 0; p < 10000; ++p)
        if (src.Row(p / 100)[3 * (p % 100) + k] == level)
            return out.Row(p / 100)[3 * (p % 100) + k];
    ADD_FAILURE() << "no pixel at level " << level;
    return 0;
}

TEST(AutoLevels, StretchesEachChannelBetweenItsShares) {
    // Blue: from the dark end the count first exceeds 50 at level 12 (40 + 20), so low = 13;
    // from the bright end at 240 (30 + 30), so high = 239.
    // Green: 51 pixels at 0 and 51 at 255 exceed 50 at once: low = 1, high = 254.
    // Red: 50 at 20 is not more than 50, the one at 21 is: low = 22; likewise high = 198.
    const std::vector<LevelRun> runs[3] = {
        {{5, 40}, {12, 20}, {250, 30}, {240, 30}},
        {{0, 51}, {255, 51}},
        {{20, 50}, {21, 1}, {200, 50}, {199, 1}},
    };
    struct Case {
        int channel, level, want;
    } cases[] = {
        {0, 5, 0},     {0, 12, 0},    {0, 100, 98},  // 255 x 87 / 226 + 0.5 = 98.66
        {0, 240, 255}, {0, 250, 255}, {1, 0, 0},
        {1, 255, 255}, {1, 100, 100},                 // 255 x 99 / 253 + 0.5 = 100.28
        {2, 20, 0},    {2, 21, 0},    {2, 100, 113},  // 255 x 78 / 176 + 0.5 = 113.51
        {2, 199, 255}, {2, 200, 255},
    };
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        BitmapBufferPtr src = Picture(runs, 100, topDown);
        std::vector<uint8_t> before(src->bits, src->bits + src->ImageSize());
        BitmapBufferPtr out(AutoLevels(*src, 0.5, 0.5, nullptr, nullptr));
        ASSERT_TRUE(out);
        EXPECT_EQ(0, std::memcmp(before.data(), src->bits, before.size()));
        EXPECT_EQ(out->header->biHeight, src->header->biHeight);
        EXPECT_EQ(out->BitCount(), 24);
        for (const Case& c : cases)
            EXPECT_EQ(MappedAt(*src, *out, c.channel, c.level), c.want)
                << "channel " << c.channel << " level " << c.level;
    }
}

TEST(AutoLevels, LowIsOneAboveTheLevelWhereTheDarkCountIsExceeded) {
    // 13 maps to 0 and 14 to 255 x 1 / (239 - 13) + 0.5 = 1.63 -> 1: low is 13, not 12.
    const std::vector<LevelRun> runs[3] = {
        {{12, 60}, {13, 1}, {14, 1}, {240, 60}},
        {{12, 60}, {13, 1}, {14, 1}, {240, 60}},
        {{12, 60}, {13, 1}, {14, 1}, {240, 60}},
    };
    BitmapBufferPtr src = Picture(runs, 128, false);
    BitmapBufferPtr out(AutoLevels(*src, 0.5, 0.5, nullptr, nullptr));
    ASSERT_TRUE(out);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(MappedAt(*src, *out, k, 13), 0);
        EXPECT_EQ(MappedAt(*src, *out, k, 14), 1);
        EXPECT_EQ(MappedAt(*src, *out, k, 128), 130);  // 255 x 115 / 226 + 0.5 = 130.25
    }
}

TEST(AutoLevels, CountsEveryPixelOfOddWidths) {
    // Shares of 0: low is one above the darkest level, high one below the brightest. The
    // brightest pixels are the last of each odd-width row, the darkest the first.
    for (int bits : {24, 8})
        for (int32_t w : {1, 2, 7}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, width " << w);
            BitmapBufferPtr b(BitmapBuffer::CreateBitmap(w, 3, bits, 0, nullptr, nullptr, false,
                                                         kBitmapOwnPixels));
            ASSERT_TRUE(b);
            const int n = bits / 8;
            for (int32_t r = 0; r < 3; ++r)
                for (int32_t c = 0; c < w; ++c)
                    std::memset(b->Row(r) + c * n, c == w - 1 ? 200 : c == 0 ? 10 : 100, size_t(n));
            // One row of width 1 has a single pixel: give the last row the other extreme.
            if (w == 1) std::memset(b->Row(2), 10, size_t(n));
            if (w == 1) std::memset(b->Row(0), 200, size_t(n));
            BitmapBufferPtr out(AutoLevels(*b, 0.0, 0.0, nullptr, nullptr));
            ASSERT_TRUE(out);
            for (int32_t c = 0; c < w; ++c) {
                const int v = b->Row(1)[c * n];
                const int want = v == 10 ? 0 : v == 200 ? 255 : 121;  // 255 x 89 / 188 + 0.5
                for (int k = 0; k < n; ++k) EXPECT_EQ(out->Row(1)[c * n + k], want) << c;
            }
        }
}

TEST(AutoLevels, EightBitPicturesComeOutAsGreyLevelsOfTheirTableGreen) {
    // A table running from white at index 0 to black at index 255 (green = 255 - i), and an
    // odd table size: the range is found and stretched on the same green levels, so the dark
    // pixels (high indices) become black whatever the order of the table.
    RGBQUAD table[200];
    for (int i = 0; i < 200; ++i) table[i] = RGBQUAD{0, uint8_t(250 - i), 9, 0};  // green 250..51
    for (bool topDown : {false, true}) {
        BitmapBufferPtr src(BitmapBuffer::CreateBitmap(100, topDown ? -100 : 100, 8, 200, table,
                                                       nullptr, false, kBitmapOwnPixels));
        ASSERT_TRUE(src);
        // 60 darkest pixels at index 190 (green 60), 60 brightest at index 10 (green 240),
        // the rest at index 100 (green 150). Dark: low = 61, bright: high = 239.
        for (int p = 0; p < 10000; ++p)
            src->Row(p / 100)[p % 100] = uint8_t(p < 60 ? 190 : p < 120 ? 10 : 100);
        src->Row(99)[99] = 250;  // beyond the table: level 0, one more dark pixel
        BitmapBufferPtr out(AutoLevels(*src, 0.5, 0.5, nullptr, nullptr));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->BitCount(), 8);
        EXPECT_EQ(out->FormatCode(), 72);
        ASSERT_EQ(out->ColourCount(), 256u);
        for (int i = 0; i < 256; ++i) {
            const RGBQUAD e = out->Palette()[i];
            ASSERT_TRUE(e.rgbRed == i && e.rgbGreen == i && e.rgbBlue == i && e.rgbReserved == 0);
        }
        // low: 1 pixel at level 0 and 60 at level 60 first exceed 50 at 60, so low = 61.
        EXPECT_EQ(out->Row(0)[0], 0);
        EXPECT_EQ(out->Row(1)[0], 255);   // green 240 >= high 239
        EXPECT_EQ(out->Row(50)[0], 128);  // 255 x 89 / 178 + 0.5 = 128
        EXPECT_EQ(out->Row(99)[99], 0);
    }
}

TEST(AutoLevels, FlatPicturesAndUnsupportedFormatsAnswerNull) {
    const std::vector<LevelRun> none[3] = {{}, {}, {}};
    BitmapBufferPtr flat = Picture(none, 77, false);
    EXPECT_EQ(AutoLevels(*flat, 0.5, 0.5, nullptr, nullptr), nullptr);
    // One channel flat is enough.
    const std::vector<LevelRun> oneFlat[3] = {{{0, 100}, {255, 100}}, {{0, 100}, {255, 100}}, {}};
    BitmapBufferPtr partly = Picture(oneFlat, 77, false);
    EXPECT_EQ(AutoLevels(*partly, 0.5, 0.5, nullptr, nullptr), nullptr);

    BitmapBufferPtr grey(
        BitmapBuffer::CreateBitmap(10, 10, 8, 0, nullptr, nullptr, false, kBitmapOwnPixels));
    std::memset(grey->bits, 40, grey->ImageSize());
    EXPECT_EQ(AutoLevels(*grey, 0.5, 0.5, nullptr, nullptr), nullptr);

    struct Case {
        int bits;
        bool grey16;
    } cases[] = {{1, false}, {4, false}, {16, false}, {16, true}, {32, false}, {64, false}};
    for (const Case& c : cases) {
        BitmapBufferPtr b(BitmapBuffer::CreateBitmap(10, 10, c.bits, 0, nullptr, nullptr, c.grey16,
                                                     kBitmapOwnPixels));
        ASSERT_TRUE(b);
        for (size_t i = 0; i < b->ImageSize(); ++i) b->bits[i] = uint8_t(i * 37);
        EXPECT_EQ(AutoLevels(*b, 0.5, 0.5, nullptr, nullptr), nullptr) << c.bits;
    }
    // 8 bits with another compression.
    for (size_t i = 0; i < grey->ImageSize(); ++i) grey->bits[i] = uint8_t(i * 37);
    ASSERT_TRUE(BitmapBufferPtr(AutoLevels(*grey, 0.5, 0.5, nullptr, nullptr)));
    grey->header->biCompression = 1;
    EXPECT_EQ(AutoLevels(*grey, 0.5, 0.5, nullptr, nullptr), nullptr);
    BitmapBuffer empty;
    EXPECT_EQ(AutoLevels(empty, 0.5, 0.5, nullptr, nullptr), nullptr);
}

// Shares outside 0..100 % count as the nearest end: none of the pixels (a negative share, or
// not a number) or all of them (the range collapses: null).
TEST(AutoLevels, SharesOutsideTheirRangeCountNoneOrAllOfThePixels) {
    const std::vector<LevelRun> runs[3] = {{{5, 40}, {12, 20}, {250, 30}, {240, 30}},
                                           {{0, 51}, {255, 51}},
                                           {{20, 50}, {21, 1}, {200, 50}, {199, 1}}};
    BitmapBufferPtr src = Picture(runs, 128, false);
    BitmapBufferPtr noShare(AutoLevels(*src, 0, 0, nullptr, nullptr));
    ASSERT_TRUE(noShare);
    auto same = [&](const BitmapBuffer& b) {
        return std::memcmp(b.bits, noShare->bits, noShare->ImageSize()) == 0;
    };
    struct Case {
        double dark, bright;
        bool collapses;
    } cases[] = {
        {-1, 0, false},
        {0, -1, false},
        {-1e30, -1e300, false},
        {std::nan(""), 0, false},
        {1e30, 0, true},
        {0, 1e30, true},
        {100, 0, true},
        {0, 1e300, true},
        {std::numeric_limits<double>::infinity(), 0, true},
    };
    for (const Case& c : cases) {
        BitmapBufferPtr out(AutoLevels(*src, c.dark, c.bright, nullptr, nullptr));
        if (c.collapses) {
            EXPECT_EQ(out, nullptr) << c.dark << " " << c.bright;
        } else {
            ASSERT_TRUE(out) << c.dark << " " << c.bright;
            EXPECT_TRUE(same(*out)) << c.dark << " " << c.bright;
        }
    }
}

struct Calls {
    std::vector<std::pair<int, int>> seen;
    size_t stopAt = 0;
};
int Record(void* data, int done, int total) {
    auto* calls = static_cast<Calls*>(data);
    calls->seen.emplace_back(done, total);
    return calls->stopAt == 0 || calls->seen.size() < calls->stopAt;
}

TEST(AutoLevels, ReportsHistogramRowsThenOnceMoreAndStops) {
    const std::vector<LevelRun> runs[3] = {
        {{0, 100}, {255, 100}}, {{0, 100}, {255, 100}}, {{0, 100}, {255, 100}}};
    BitmapBufferPtr src = Picture(runs, 128, false);
    Calls calls;
    BitmapBufferPtr out(AutoLevels(*src, 0.5, 0.5, Record, &calls));
    ASSERT_TRUE(out);
    ASSERT_EQ(calls.seen.size(), 101u);  // 100 rows: every percentage, then (0, 1)
    for (int i = 0; i < 100; ++i) EXPECT_EQ(calls.seen[i], std::make_pair(i + 1, 100));
    EXPECT_EQ(calls.seen[100], std::make_pair(0, 1));

    for (size_t stopAt : {1u, 50u, 101u}) {
        Calls stop;
        stop.stopAt = stopAt;
        EXPECT_EQ(AutoLevels(*src, 0.5, 0.5, Record, &stop), nullptr) << stopAt;
        EXPECT_EQ(stop.seen.size(), stopAt);
    }
}

}  // namespace
}  // namespace vandaro
