// The uniform and median-cut quantizers and depth reduction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "image/MedianCutQuantizer.h"
#include "image/ReduceDepth.h"
#include "image/UniformQuantizer.h"

namespace vandaro {
namespace {

// Checks colour reduction from the row quantizers up to whole bitmaps. A uniform quantizer is
// ready once constructed and maps a row at a time, with the row number choosing the dither cells;
// a median-cut quantizer first needs its counting pass (AddRow, then FinishPass1) or a ready map
// through SetColourMap. Both yield indices that are read back through the map they write. Expected
// values come from hand-worked cells, averages over flat areas and a brute-force nearest search.
// The last tests run ReduceDepth over generated gradients and check table size, index range, row
// order and refused arguments.
TEST(UniformQuantizer, Levels) {
    struct Case {
        // Levels expected per component. Their product may fall short of the request: 256 gives 6
        // x 7 x 6 = 252, because one more level of any component would pass 256.
        int colours, b, g, r;
    } cases[] = {{240, 5, 8, 6}, {216, 6, 6, 6}, {256, 6, 7, 6},     {8, 2, 2, 2},
                 {27, 3, 3, 3},  {100, 4, 5, 5}, {65536, 40, 40, 40}};
    for (const Case& c : cases) {
        UniformQuantizer q(c.colours, kDitherNone, 4, 24, nullptr);
        ASSERT_TRUE(q.ok()) << c.colours;
        EXPECT_EQ(q.LevelsBlue(), c.b) << c.colours;
        EXPECT_EQ(q.LevelsGreen(), c.g) << c.colours;
        EXPECT_EQ(q.LevelsRed(), c.r) << c.colours;
        // Above 256 colours an index no longer fits a byte, so the map count is 0 although the
        // levels are still worked out: 65536 gives 40 each, as 41 x 40 x 40 = 65600 is too many.
        EXPECT_EQ(q.MapColours(), c.colours <= 256 ? c.b * c.g * c.r : 0) << c.colours;
    }
    // Fewer than two levels: no map, so no mapping types; 5-5-5 types need none.
    EXPECT_FALSE(UniformQuantizer(7, kDitherNone, 4, 24, nullptr).ok());
    EXPECT_FALSE(UniformQuantizer(65536, kDitherOrdered, 4, 24, nullptr).ok());
    EXPECT_TRUE(UniformQuantizer(65536, kDither555, 4, 24, nullptr).ok());
    // Each of these three spoils one argument and keeps the rest acceptable: the dither type, then
    // the width, then the source depth.
    EXPECT_FALSE(UniformQuantizer(256, 5, 4, 24, nullptr).ok());
    EXPECT_FALSE(UniformQuantizer(256, kDitherNone, 0, 24, nullptr).ok());
    EXPECT_FALSE(UniformQuantizer(256, kDitherNone, 4, 12, nullptr).ok());
}

TEST(UniformQuantizer, ColourMapBlueSlowest) {
    // With 5 x 8 x 6 levels an index is blue x 48 + green x 6 + red, so entries 48, 6 and 1 each
    // step a single component.
    UniformQuantizer q(240, kDitherNone, 1, 24, nullptr);
    RGBQUAD map[256];
    ASSERT_EQ(q.WriteColourMap(map), 240);
    // The sum is 0 only if all three bytes are 0, and the AND below is 255 only if all three are
    // 255.
    EXPECT_EQ(map[0].rgbBlue + map[0].rgbGreen + map[0].rgbRed, 0);
    EXPECT_EQ(map[239].rgbBlue & map[239].rgbGreen & map[239].rgbRed, 255);
    EXPECT_EQ(map[48].rgbBlue, 64);  // blue level 1 of 5: (255 + 2) / 4
    EXPECT_EQ(map[48].rgbGreen, 0);
    EXPECT_EQ(map[6].rgbGreen, 36);  // green level 1 of 8: (255 + 3) / 7
    EXPECT_EQ(map[1].rgbRed, 51);    // red level 1 of 6: (255 + 2) / 5
    // Nearest level without dithering: blue 100 falls in level 2 (values 97..159).
    const uint8_t px[3] = {100, 0, 255};
    uint8_t out = 0;
    q.MapRow(px, &out, 0);
    // Index 101: blue level 2, green level 0 and red level 5, the top one. Blue level 2 is stored
    // as (2 x 255 + 2) / 4 = 128.
    EXPECT_EQ(out, 2 * 48 + 0 * 6 + 5);
    EXPECT_EQ(map[out].rgbBlue, 128);
}

// The mean of the mapped colours over whole 8 x 8 tiles of a flat picture.
double FlatMean(int type, int colours, uint8_t value, int component) {
    // Two tiles each way, so every cell of an 8 x 8 matrix counts equally often in the mean; a
    // partial tile would bias it.
    const int w = 16, h = 16;
    UniformQuantizer q(colours, type, w, 24, nullptr);
    EXPECT_TRUE(q.ok());
    RGBQUAD map[256];
    q.WriteColourMap(map);
    // Three bytes a pixel is the widest output; the indexed types fill one byte a pixel and 5-5-5
    // fills two.
    std::vector<uint8_t> row(3 * w, value), out(3 * w);
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        q.MapRow(row.data(), out.data(), y);
        for (int x = 0; x < w; ++x) {
            if (type == kDither555) {
                // The 5-5-5 word is stored low byte first, whatever the byte order of the machine
                // running the test.
                const unsigned word = out[2 * x] | out[2 * x + 1] << 8;
                sum += ((word >> (5 * component)) & 31) * 8;  // blue 0, green 1, red 2
            } else if (type == kDither24) {
                sum += out[3 * x + component];
            } else {
                // An index says nothing about brightness by itself, so the mean is taken over the
                // map colours it selects.
                const RGBQUAD& e = map[out[x]];
                sum += component == 0 ? e.rgbBlue : component == 1 ? e.rgbGreen : e.rgbRed;
            }
        }
    }
    return sum / (w * h);
}

TEST(UniformQuantizer, DitheringKeepsFlatAreasTheirMean) {
    struct Case {
        int type, colours;
        uint8_t value;
        double tolerance;
    } cases[] = {{kDitherOrdered, 240, 100, 4},
                 {kDitherOrdered, 216, 30, 4},
                 {kDitherFloydSteinberg, 240, 100, 2},
                 {kDitherFloydSteinberg, 240, 222, 2},
                 {kDither555, 65536, 100, 2},
                 {kDither555, 65536, 3, 2},
                 {kDither24, 65536, 181, 2}};
    for (const Case& c : cases) {
        // The components have different level counts and read different matrix cells, so each one
        // must keep the mean on its own.
        for (int component = 0; component < 3; ++component) {
            EXPECT_NEAR(FlatMean(c.type, c.colours, c.value, component), c.value, c.tolerance)
                << "type " << c.type << " colours " << c.colours << " component " << component;
        }
    }
    // Without dithering a flat area is one colour.
    EXPECT_EQ(FlatMean(kDitherNone, 240, 100, 0), 128);
}

TEST(UniformQuantizer, FiveBitTypes) {
    UniformQuantizer five(65536, kDither555, 2, 24, nullptr);
    const uint8_t px[6] = {255, 255, 255, 0, 0, 0};
    uint8_t out[6] = {};
    five.MapRow(px, out, 0);
    // White must stay at 31 in each field: a dither offset added to 255 has to saturate, not wrap,
    // and the top bit stays clear.
    EXPECT_EQ(out[0] | out[1] << 8, 0x7FFF);
    EXPECT_EQ(out[2] | out[3] << 8, 0);
    UniformQuantizer keep(65536, kDither24, 2, 24, nullptr);
    const uint8_t mid[6] = {13, 200, 77, 1, 2, 254};
    // Row 3 reads other matrix cells than row 0. Whatever the cell, an output byte is a multiple
    // of 8 or the saturated 255.
    keep.MapRow(mid, out, 3);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(out[i] % 8 == 0 || out[i] == 255) << int(out[i]);
    // Truncation above 256 colours without dithering.
    UniformQuantizer cut(65536, kDitherNone, 1, 24, nullptr);
    const uint8_t one[3] = {0x0F, 0xF0, 0x88};
    cut.MapRow(one, out, 0);
    // The fields are red 17, green 30 and blue 1, which makes 0x47C1; nothing is rounded up.
    EXPECT_EQ(out[0] | out[1] << 8, (0x88 >> 3) << 10 | (0xF0 >> 3) << 5 | 0x0F >> 3);
}

// The first cell of each matrix, worked by hand: type 1 adds blue +31 (M0 0), green -10 (M1
// 51), red -9 (M2 44) to (100, 100, 100); types 3 and 4 read row 1: red M0 48, green M1 15,
// blue M2 4.
TEST(UniformQuantizer, DitherCellsOfTheFirstPixel) {
    const uint8_t px[3] = {100, 100, 100};
    uint8_t out[3] = {};
    UniformQuantizer ordered(240, kDitherOrdered, 1, 24, nullptr);
    ordered.MapRow(px, out, 0);
    // Blue 131 is nearest to 128 (level 2), green 90 to 73 (level 2) and red 91 to 102 (level 2),
    // giving index 110.
    EXPECT_EQ(out[0], 2 * 48 + 2 * 6 + 2);
    UniformQuantizer nearest(240, kDitherNone, 1, 24, nullptr);
    nearest.MapRow(px, out, 0);
    // Undithered green 100 is nearest to 109 (level 3), so the index is 116. Green is the
    // component that shows the offset was applied.
    EXPECT_EQ(out[0], 2 * 48 + 3 * 6 + 2);
    UniformQuantizer five(65536, kDither555, 1, 24, nullptr);
    five.MapRow(px, out, 0);
    // 100 lies halfway between 12 x 8 and 13 x 8: the low cells of green and blue round it up to
    // 13, the high cell of red leaves it at 12.
    EXPECT_EQ(out[0] | out[1] << 8, 12 << 10 | 13 << 5 | 13);
    UniformQuantizer keep(65536, kDither24, 1, 24, nullptr);
    keep.MapRow(px, out, 0);
    // The same cells decide as for 5-5-5, but the result is written back as full bytes: 13 x 8 and
    // 12 x 8.
    EXPECT_EQ(out[0], 104);  // blue
    EXPECT_EQ(out[1], 104);  // green
    EXPECT_EQ(out[2], 96);   // red
}

TEST(UniformQuantizer, PaletteAndHighColourRowsMatchTheirWidenedColours) {
    RGBQUAD table[4] = {{10, 20, 30, 0}, {200, 100, 50, 0}, {0, 255, 0, 0}, {90, 90, 90, 0}};
    const int w = 12;
    std::vector<uint8_t> indices(w), wide(3 * w);
    for (int x = 0; x < w; ++x) {
        indices[x] = uint8_t((x * 7) % 4);
        // RGBQUAD starts with blue, green, red, so its first three bytes are already a 24-bit
        // pixel.
        std::memcpy(&wide[3 * x], &table[indices[x]], 3);
    }
    for (int type : {kDitherOrdered, kDitherFloydSteinberg}) {
        UniformQuantizer a(240, type, w, 8, table, 4), b(240, type, w, 24, nullptr);
        std::vector<uint8_t> oa(w), ob(w);
        // Error diffusion carries state from row to row, so both quantizers get the same rows in
        // the same order; a difference in row 0 would spread into the later ones.
        for (int y = 0; y < 3; ++y) {
            a.MapRow(indices.data(), oa.data(), y);
            b.MapRow(wide.data(), ob.data(), y);
            EXPECT_EQ(oa, ob) << "type " << type << " row " << y;
        }
    }
}

TEST(MedianCutQuantizer, OneColourGivesItsCellCentre) {
    const int w = 5;
    MedianCutQuantizer q(236, w);
    std::vector<uint8_t> row;
    for (int x = 0; x < w; ++x) row.insert(row.end(), {101, 149, 203});
    for (int y = 0; y < 4; ++y) q.AddRow(row.data());
    q.FinishPass1();
    RGBQUAD map[256];
    // 236 colours are allowed, but a single occupied histogram cell cannot be split, so the map
    // has one entry.
    ASSERT_EQ(q.WriteColourMap(map), 1);
    EXPECT_EQ(map[0].rgbBlue, 100);   // 12 x 8 + 4
    EXPECT_EQ(map[0].rgbGreen, 150);  // 37 x 4 + 2
    EXPECT_EQ(map[0].rgbRed, 204);    // 25 x 8 + 4
    // Filled with 9 so that the zeros expected below must have been written by MapRow.
    std::vector<uint8_t> out(w, 9);
    q.MapRow(row.data(), out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(w, 0));
}

TEST(MedianCutQuantizer, CutsToTheWantedNumberAndMapsNearby) {
    const int w = 64, h = 64;
    std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(3 * w));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rows[y][3 * x] = uint8_t(x * 4);
            rows[y][3 * x + 1] = uint8_t(y * 4);
            rows[y][3 * x + 2] = uint8_t((x * y) & 255);
        }
    for (int wanted : {236, 16, 2}) {
        MedianCutQuantizer q(wanted, w);
        // The whole picture has to be counted before FinishPass1 builds the map; only then can the
        // same rows be mapped in a second pass.
        for (auto& r : rows) q.AddRow(r.data());
        q.FinishPass1();
        EXPECT_EQ(q.MapColours(), wanted);
        RGBQUAD map[256];
        q.WriteColourMap(map);
        std::vector<uint8_t> out(w);
        double err = 0;
        for (auto& r : rows) {
            q.MapRow(r.data(), out.data());
            for (int x = 0; x < w; ++x) {
                // Stops the test on a bad index, since the next line uses it to read the map.
                ASSERT_LT(out[x], wanted);
                // A signed sum over blue: errors up and down cancel, so this measures a shift of
                // the mean and not the distance of single pixels.
                err += map[out[x]].rgbBlue - r[3 * x];
            }
        }
        if (wanted == 236) {
            EXPECT_NEAR(err / (w * h), 0.0, 3.0);  // diffusion keeps the mean
        }
    }
    // No pixels at all: one black entry.
    MedianCutQuantizer empty(16, 4);
    // Finishing without a single AddRow is allowed and must still leave a usable map.
    empty.FinishPass1();
    EXPECT_EQ(empty.MapColours(), 1);
}

// The first pixel mapped carries no error, so it shows the inverse map: the nearest map colour
// (red x 2, green x 3, blue x 1) to the centre of the pixel's histogram cell.
TEST(MedianCutQuantizer, InverseMapFindsTheNearestColour) {
    RGBQUAD map[40];
    uint32_t seed = 12345;
    // A fixed-seed generator: unsigned overflow wraps by definition, and bits 16 to 23 are
    // returned, so every run sees the same colours.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16 & 255; };
    for (RGBQUAD& e : map) e = RGBQUAD{uint8_t(next()), uint8_t(next()), uint8_t(next()), 0};
    for (int trial = 0; trial < 300; ++trial) {
        const uint8_t px[3] = {uint8_t(next()), uint8_t(next()), uint8_t(next())};
        // A new quantizer for each pixel, because one that had already mapped a pixel would add
        // that pixel's error to the next.
        MedianCutQuantizer q(40, 1);
        q.SetColourMap(map, 40);
        uint8_t got = 0;
        q.MapRow(px, &got);
        // Cells are 8 x 4 x 8 wide in blue, green and red; blue 101, for example, is searched as
        // 12 x 8 + 4 = 100.
        const int cb = (px[0] >> 3) * 8 + 4, cg = (px[1] >> 2) * 4 + 2, cr = (px[2] >> 3) * 8 + 4;
        int best = 0;
        long bestDist = -1;
        for (int i = 0; i < 40; ++i) {
            // The weights multiply the differences before squaring, so green counts 9 times and
            // red 4 times as much as blue.
            const long db = cb - map[i].rgbBlue, dg = 3 * (cg - map[i].rgbGreen),
                       dr = 2 * (cr - map[i].rgbRed);
            const long d = db * db + dg * dg + dr * dr;
            // The strict comparison keeps the lowest index on a tie, and the inverse map has to
            // settle ties the same way.
            if (bestDist < 0 || d < bestDist) bestDist = d, best = i;
        }
        ASSERT_EQ(got, best) << "pixel " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
    }
}

TEST(MedianCutQuantizer, GivenMapDiffusesFlatGreyToHalfWhite) {
    const int w = 32, h = 32;
    MedianCutQuantizer q(2, w);
    const RGBQUAD bw[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    q.SetColourMap(bw, 2);
    std::vector<uint8_t> row(3 * w, 128), out(w);
    int white = 0;
    for (int y = 0; y < h; ++y) {
        q.MapRow(row.data(), out.data());
        // White is entry 1 and black entry 0, so adding the indices counts the white pixels.
        for (uint8_t v : out) white += v;
    }
    // About 514 of the 1024 pixels should be white; the tolerance allows roughly 30 either way.
    EXPECT_NEAR(white / double(w * h), 128 / 255.0, 0.03);
}

// Builds a 24-bit ramp picture; a negative h makes it top-down, which is why the loops use
// Height() and not h. Both sides must be at least 2 pixels, or the divisions by size minus one
// divide by zero.
BitmapBufferPtr Gradient(int32_t w, int32_t h) {
    BitmapBufferPtr b(BitmapBuffer::CreateBitmap(w, h, 24, 0, nullptr, nullptr, false, 1));
    for (int32_t y = 0; y < b->Height(); ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = b->Row(y) + 3 * x;
            p[0] = uint8_t(x * 255 / (w - 1));
            p[1] = uint8_t(y * 255 / (b->Height() - 1));
            p[2] = uint8_t((x + y) * 3);
        }
    return b;
}

// Collects the distinct pixel bytes, so it suits 8-bit pictures only. The callers read the largest
// through rbegin(), which needs a picture that is not empty.
std::set<int> Indices(const BitmapBuffer& b) {
    std::set<int> s;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) s.insert(b.Row(y)[x]);
    return s;
}

TEST(ReduceDepth, MedianCutAndUniformCube) {
    auto src = Gradient(40, 30);
    BitmapBufferPtr mc(ReduceDepth(src.get(), kReduceMedianCut, 8, 256, nullptr));
    ASSERT_TRUE(mc);
    EXPECT_EQ(mc->BitCount(), 8);
    // The table has 256 entries although median cut fills at most 236 of them, hence the limit of
    // 235 on the indices.
    EXPECT_EQ(mc->header->biClrUsed, 256u);
    EXPECT_LE(*Indices(*mc).rbegin(), 235);

    BitmapBufferPtr cube(ReduceDepth(src.get(), kReduceOrdered, 8, 240, nullptr));
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->header->biClrUsed, 240u);
    EXPECT_EQ(cube->Palette()[48].rgbBlue, 64);  // the 5 x 8 x 6 cube
    EXPECT_EQ(cube->Palette()[239].rgbRed, 255);
    EXPECT_LE(*Indices(*cube).rbegin(), 239);

    // A colour count below 236 bounds the median cut, so every index has a table entry.
    BitmapBufferPtr few(ReduceDepth(src.get(), kReduceMedianCut, 8, 16, nullptr));
    ASSERT_TRUE(few);
    EXPECT_LE(*Indices(*few).rbegin(), 15);

    // A given palette is the map.
    RGBQUAD pal[3] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 255, 0}};
    BitmapBufferPtr given(ReduceDepth(src.get(), kReduceFloydSteinberg, 8, 3, pal));
    ASSERT_TRUE(given);
    // Byte for byte and in the given order, since the indices refer to positions in the caller's
    // palette.
    EXPECT_EQ(std::memcmp(given->Palette(), pal, sizeof pal), 0);
    EXPECT_LE(*Indices(*given).rbegin(), 2);
}

TEST(ReduceDepth, SixteenBits) {
    auto src = Gradient(16, 8);
    BitmapBufferPtr cut(ReduceDepth(src.get(), kReduceNone, 16, 0, nullptr));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->FormatCode(), 37);
    for (int32_t x = 0; x < 16; ++x) {
        const uint8_t* p = src->Row(3) + 3 * x;
        // Plain truncation to 5-5-5 with red in the high bits. Row 3 of source and result are
        // compared directly because both keep the same row order.
        EXPECT_EQ(reinterpret_cast<uint16_t*>(cut->Row(3))[x],
                  (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3);
    }
    BitmapBufferPtr dithered(ReduceDepth(src.get(), kReduceOrdered, 16, 0, nullptr));
    ASSERT_TRUE(dithered);
    // The two results have the same size and depth, so a difference can only come from the
    // dithering.
    EXPECT_NE(std::memcmp(dithered->bits, cut->bits, cut->ImageSize()), 0);
}

TEST(ReduceDepth, KeepsTheRowOrder) {
    auto src = Gradient(8, -6);  // top-down
    BitmapBufferPtr out(ReduceDepth(src.get(), kReduceNone, 16, 0, nullptr));
    ASSERT_TRUE(out);
    // The sign of biHeight carries the row order; losing it would show the picture upside down.
    EXPECT_EQ(out->header->biHeight, -6);
}

TEST(ReduceDepth, Refusals) {
    auto src = Gradient(8, 8);
    RGBQUAD pal[4] = {};
    // Each case breaks one rule. The two palette cases use an acceptable count of 4, so the
    // palette itself is the cause, and 7 colours is one short of the smallest cube, 2 x 2 x 2.
    struct Case {
        const char* what;
        int mode, bits, colours;
        const RGBQUAD* palette;
    } cases[] = {{"palette with ordered", kReduceOrdered, 8, 4, pal},
                 {"palette with median cut", kReduceMedianCut, 8, 4, pal},
                 {"16 bits with 256 colours", kReduceOrdered, 16, 256, nullptr},
                 {"one colour", kReduceMedianCut, 8, 1, nullptr},
                 {"257 colours", kReduceMedianCut, 8, 257, nullptr},
                 {"4 bits", kReduceMedianCut, 4, 16, nullptr},
                 {"24 bits", kReduceNone, 24, 0, nullptr},
                 {"cube below two levels", kReduceOrdered, 8, 7, nullptr}};
    for (const Case& c : cases) {
        EXPECT_EQ(ReduceDepth(src.get(), c.mode, c.bits, c.colours, c.palette), nullptr) << c.what;
    }
    EXPECT_EQ(ReduceDepth(nullptr, kReduceNone, 16, 0, nullptr), nullptr);
}

}  // namespace
}  // namespace vandaro
