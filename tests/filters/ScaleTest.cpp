// The scaling entry: the mode table, nearest neighbour, the area way and its sharpening.
#include <gtest/gtest.h>

#include "FilterTestSupport.h"
#include "filters/resample/AreaScaler.h"
#include "filters/resample/Resample.h"
#include "filters/ScaleBitmap.h"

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
    BitmapBufferPtr grey16 = MakeBitmap(6, 6, 16, [](int x, int, int) { return 1000u * x; }, true);
    BitmapBufferPtr g = Scale(*grey16, 3, 3, 3);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->FormatCode(), kFormatGrey16);
}

TEST(ScaleBitmap, AreaAtEqualSizeAveragesEachRowWithTheOneBefore) {
    // 50 pixels: 150 components, taken 32 (or 16) at a time and the rest one by one.
    BitmapBufferPtr src = MakeBitmap(50, 5, 24, test::Texture);
    BitmapBufferPtr out = Scale(*src, 50, 5, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(0, std::memcmp(out->Row(0), src->Row(0), 150));
    for (int y = 1; y < 5; ++y)
        for (int i = 0; i < 150; ++i)
            EXPECT_EQ(out->Row(y)[i], (src->Row(y - 1)[i] + src->Row(y)[i] + 1) >> 1) << y;
}

TEST(ScaleBitmap, AreaSameWidthCopiesAlongRows) {
    // 10 rows into 5: output row 0 is source row 0, row k the rounded mean of rows 2k - 1, 2k.
    BitmapBufferPtr src = MakeBitmap(77, 10, 8, test::Texture);
    BitmapBufferPtr out = Scale(*src, 77, 5, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->FormatCode(), kFormat8Grey);
    EXPECT_EQ(0, std::memcmp(out->Row(0), src->Row(0), 77));
    for (int y = 1; y < 5; ++y)
        for (int i = 0; i < 77; ++i)
            EXPECT_EQ(out->Row(y)[i], (src->Row(2 * y - 1)[i] + src->Row(2 * y)[i] + 1) >> 1);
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
        // 5000 -> 3 columns: the rounded share leaves the last pixel 240 units short, which the
        // last entry completes.
        for (auto [sw, sh, tw, th] : {std::tuple{37, 23, 11, 9}, std::tuple{5000, 7, 3, 2}}) {
            BitmapBufferPtr src = MakeBitmap(sw, sh, c.bits, [&](int, int, int) { return c.value; }, c.grey16);
            for (int mode : {0, 1}) {
                BitmapBufferPtr out = Scale(*src, tw, th, mode);
                ASSERT_TRUE(out) << c.name;
                ASSERT_EQ(out->BitCount(), c.outBits) << c.name;
                for (int y = 0; y < th; ++y)
                    for (int x = 0; x < tw; ++x)
                        for (int k = 0; k < c.outBits / 8; ++k)
                            ASSERT_EQ(out->Row(y)[x * (c.outBits / 8) + k], c.want[k])
                                << c.name << " " << sw << " mode " << mode << " at " << x << "," << y;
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
    // A grey picture whose left columns are 200 and the rest 0: the first output column gathers
    // half a pixel and is shifted by 11, so it stays at 200.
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
        // Nearest: one call per output row; area: one per source row fed, until source row 58
        // completes output row 29; the sharpener needs one more call for its last row.
        EXPECT_EQ(go.calls, mode == 3 ? 30 : mode == 1 ? 60 : 59) << mode;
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
