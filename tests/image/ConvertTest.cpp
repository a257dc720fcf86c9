// Pixel-format conversion: the cost table, the choice of format, every converter on small
// pictures with known pixels, progress positions and the stop.
#include "image/Convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "image/RowPixels.h"

namespace vandaro {
namespace {

// The members stand in the byte order of a 24-bit pixel. The struct is three bytes without
// padding, which lets Picture24 copy it straight into a row.
struct Bgr {
    uint8_t b, g, r;
    bool operator==(const Bgr& o) const { return b == o.b && g == o.g && r == o.r; }
};

// A 24-bit buffer of width x height pixels given in memory order.
BitmapBufferPtr Picture24(int32_t w, int32_t h, const std::vector<Bgr>& px) {
    BitmapBufferPtr b(
        BitmapBuffer::CreateBitmap(w, h, 24, 0, nullptr, nullptr, false, kBitmapOwnPixels));
    const int32_t rows = h < 0 ? -h : h;
    for (int32_t y = 0; y < rows; ++y) {
        // The whole row, padding included, is first set to a value that is not zero, so a
        // converter that reads beyond the last pixel is likely to produce visibly wrong output.
        std::memset(b->Row(y), 0xEE, b->Stride());
        for (int32_t x = 0; x < w; ++x) std::memcpy(b->Row(y) + 3 * x, &px[y * w + x], 3);
    }
    return b;
}

// The pixel at (x, y) of any buffer, widened to 24 bits.
Bgr At(const BitmapBuffer& b, int32_t x, int32_t y) {
    // The widener needs the format code and the table, so this works for indexed buffers as well
    // as direct ones. The whole row is widened for each pixel asked for, which is fine for
    // pictures of this size.
    RowWidener widen(b.FormatCode(), b.Palette(), b.ColourCount());
    std::vector<uint8_t> row(3 * b.Width());
    widen.Widen(b.Row(y), row.data(), b.Width());
    return Bgr{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
}

// A 64-bit pixel has four words, and k picks red, green, blue or the fourth one. Other buffers are
// read as one word per pixel with k left at 0. x is not checked against the width, so padding can
// be read on purpose.
uint16_t Word(const BitmapBuffer& b, int32_t x, int32_t y, int k = 0) {
    return reinterpret_cast<const uint16_t*>(b.Row(y))[x * (b.BitCount() == 64 ? 4 : 1) + k];
}

// Costs depend on the direction: 37 to 40 costs 1 and loses nothing, 40 to 37 costs 2 and is
// lossy. Code 296 converts to itself at cost 0 but not to or from 40. Unknown codes give -1, the
// same as unsupported pairs.
TEST(ConversionCost, SampleCellsAndOutside) {
    struct Case {
        int from, to, cost, lossy;
    } cases[] = {{37, 40, 1, 0},  {40, 37, 2, 1},    {48, 40, 1, 1},    {48, 80, 5, 1},
                 {72, 136, 1, 0}, {136, 72, 4, 1},   {65, 129, 1, 0},   {129, 68, 8, 1},
                 {80, 48, 1, 0},  {132, 40, 2, 0},   {296, 296, 0, 0},  {68, 65, 9, 1},
                 {40, 40, 0, 0},  {296, 40, -1, -1}, {40, 296, -1, -1}, {24, 40, -1, -1},
                 {40, 0, -1, -1}, {-1, 37, -1, -1}};
    for (const Case& c : cases) {
        // The start value equals the answer expected for refused pairs, so those cases pass
        // whether lossy is set to -1 or left alone.
        int lossy = -1;
        EXPECT_EQ(ConversionCost(c.from, c.to, &lossy), c.cost) << c.from << " -> " << c.to;
        EXPECT_EQ(lossy, c.lossy) << c.from << " -> " << c.to;
    }
    EXPECT_EQ(ConversionCost(37, 136), 3);  // lossy may be omitted
}

// The answer is a format code from the list, not a position in it. From 65 the list {132, 129, 40}
// gives 129, which costs 1. A code equal to the source costs nothing and could not be beaten.
TEST(BestFormat, PicksTheCheapestListedCode) {
    const int a[] = {72, 40, 48};
    EXPECT_EQ(BestFormat(136, a, 3), 40);
    const int b[] = {48, 40};
    EXPECT_EQ(BestFormat(37, b, 2), 40);
    // 296 can't be converted to 40, so the list has no usable entry and the answer is -1.
    const int c[] = {40};
    EXPECT_EQ(BestFormat(296, c, 1), -1);
    const int d[] = {132, 129, 40};
    EXPECT_EQ(BestFormat(65, d, 3), 129);
    // The same code listed twice does no harm, since both entries lead to the same answer.
    const int e[] = {136, 40, 136};
    EXPECT_EQ(BestFormat(72, e, 3), 136);
    // 0 and 999 have no cost. Their -1 must be skipped and not compared, or it would count as
    // cheaper than the real cost of 65.
    const int f[] = {65, 0, 999};
    EXPECT_EQ(BestFormat(40, f, 3), 65);
    EXPECT_EQ(BestFormat(40, nullptr, 3), -1);
    EXPECT_EQ(BestFormat(40, f, 0), -1);
}

TEST(ConvertTo, AnswersItsSourceWhenNothingIsToBeDone) {
    auto b = Picture24(2, 2, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
    // The source itself comes back, so a caller must compare the pointers before deleting the
    // result. Putting this answer into a second owning pointer would free the buffer twice.
    EXPECT_EQ(ConvertTo(b.get(), 40, nullptr, nullptr, nullptr, 0), b.get());
    RGBQUAD pal[2] = {{0, 0, 0, 0}, {9, 9, 9, 0}};
    EXPECT_EQ(ConvertTo(b.get(), 40, nullptr, nullptr, pal, 2), b.get());  // > 8 bits
    BitmapBufferPtr grey(BitmapBuffer::CreateBitmap(2, 2, 8, 0, nullptr, nullptr, false, 1));
    std::memset(grey->bits, 7, grey->ImageSize());
    EXPECT_EQ(ConvertTo(grey.get(), 72, nullptr, nullptr, nullptr, 0), grey.get());
    // For targets up to 8 bits a palette pointer that is not null forces a new buffer even when
    // the code already matches, and even with a count of 0. The grey index 7 is carried over.
    BitmapBufferPtr fresh(ConvertTo(grey.get(), 72, nullptr, nullptr, pal, 0));
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh.get(), grey.get());
    EXPECT_EQ(fresh->FormatCode(), 72);
    EXPECT_EQ(fresh->bits[0], 7);

    BITMAPINFOHEADER* oh = nullptr;
    uint8_t* op = nullptr;
    // The lower-level function follows the same rule: it reports success and hands back the input
    // header and rows, which the caller must not free as if they were new.
    EXPECT_EQ(ConvertRows(40, b->header, b->bits, 40, &oh, &op, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(oh, b->header);
    EXPECT_EQ(op, b->bits);
}

const Bgr kWhite{255, 255, 255}, kBlack{0, 0, 0}, kRed{0, 0, 255}, kGrey{128, 128, 128};

TEST(ConvertTo, DirectConvertersOfWideFormats) {
    auto src = Picture24(3, 1, {kWhite, kRed, kGrey});
    // An 8-bit sample goes into the high byte of its 16-bit word: 255 becomes 0xFF00 and 128
    // becomes 0x8000. The words of a pixel stand in the order red, green, blue.
    BitmapBufferPtr wide(ConvertTo(src.get(), 48, nullptr, nullptr, nullptr, 0));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->FormatCode(), 48);
    EXPECT_EQ(Word(*wide, 1, 0, 0), 0xFF00);  // red word
    EXPECT_EQ(Word(*wide, 1, 0, 2), 0x0000);  // blue word
    EXPECT_EQ(Word(*wide, 2, 0, 1), 0x8000);

    BitmapBufferPtr grey(ConvertTo(src.get(), 80, nullptr, nullptr, nullptr, 0));
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->FormatCode(), 80);
    EXPECT_EQ(grey->Stride(), 8u);
    EXPECT_EQ(Word(*grey, 0, 0), 65535);
    EXPECT_EQ(Word(*grey, 1, 0), 19660);  // 0.30 x 255 / 255 x 65535, truncated
    // Here the sample is stretched to the full range and not shifted: 128 x 65535 / 255 = 32896,
    // and white becomes 65535.
    EXPECT_EQ(Word(*grey, 2, 0), 32896);
    EXPECT_EQ(Word(*grey, 3, 0), 0);  // the spare sample of an odd width

    // 64-bit: words red 65535, green 0, blue 0 becomes grey 19660 (0.30 x 65535).
    BitmapBufferPtr wideGrey(ConvertTo(wide.get(), 80, nullptr, nullptr, nullptr, 0));
    // The red word is 0xFF00 = 65280, so the grey is 65280 x 30 / 100 = 19584. That is below the
    // 19660 reached directly from 24 bits.
    EXPECT_EQ(Word(*wideGrey, 1, 0), uint16_t(0xFF00 * 30 / 100));
    BitmapBufferPtr back(ConvertTo(wide.get(), 40, nullptr, nullptr, nullptr, 0));
    // Going back keeps the high byte of each word, so the trip through 64 bits is exact. Nine
    // bytes are compared because the row padding is not part of the picture.
    EXPECT_EQ(std::memcmp(back->bits, src->bits, 9), 0);

    // Two different bytes show which half is kept: the 24-bit target takes 0x12, while the 64-bit
    // target repeats the whole word in its three colours and sets the fourth to 0xFFFF.
    reinterpret_cast<uint16_t*>(grey->bits)[1] = 0x1234;
    BitmapBufferPtr g24(ConvertTo(grey.get(), 40, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(At(*g24, 1, 0), (Bgr{0x12, 0x12, 0x12}));
    BitmapBufferPtr g64(ConvertTo(grey.get(), 48, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(Word(*g64, 1, 0, 0), 0x1234);
    EXPECT_EQ(Word(*g64, 1, 0, 2), 0x1234);
    EXPECT_EQ(Word(*g64, 1, 0, 3), 0xFFFF);

    // Through 24 bits: 16-bit grey to an indexed grey, 64-bit to 8-bit colour.
    BitmapBufferPtr g8(ConvertTo(grey.get(), 72, nullptr, nullptr, nullptr, 0));
    ASSERT_TRUE(g8);
    EXPECT_EQ(g8->bits[0], 255);
    EXPECT_EQ(g8->bits[1], 0x12);
    BitmapBufferPtr c8(ConvertTo(wide.get(), 136, nullptr, nullptr, nullptr, 0));
    ASSERT_TRUE(c8);
    EXPECT_EQ(c8->BitCount(), 8);
}

// One row converter case: a source made by a function, a target, and the expected pixels.
struct RowCase {
    const char* what;
    // A function and not a finished buffer, so the table stays plain data and each case converts a
    // source built just for it.
    BitmapBufferPtr (*make)();
    int to;
    int bits;
    std::vector<Bgr> want;  // widened output pixels, row 0
};

BitmapBufferPtr Src555() {
    BitmapBufferPtr b(BitmapBuffer::CreateBitmap(3, 1, 16, 0, nullptr, nullptr, false, 1));
    auto* p = reinterpret_cast<uint16_t*>(b->bits);
    // White, then full blue, since blue has the low five bits, then red 1, green 2, blue 3, so
    // that swapped channels would show.
    p[0] = 0x7FFF, p[1] = 0x001F, p[2] = uint16_t(1 << 10 | 2 << 5 | 3);
    return b;
}
BitmapBufferPtr Src24() { return Picture24(4, 1, {kWhite, kBlack, kRed, kGrey}); }
BitmapBufferPtr SrcBW() {
    // Nine pixels are one more than a byte holds at 1 bit, which makes the converters write a
    // partial last byte.
    return Picture24(9, 1,
                     {kWhite, kBlack, kWhite, kBlack, kBlack, kWhite, kWhite, kBlack, kWhite});
}
BitmapBufferPtr SrcGreys() {
    // Multiples of 17 are the 16 grey levels themselves, at indices 0, 1, 8 and 15, so the way to
    // 4 bits and back has no rounding.
    return Picture24(4, 1, {{0, 0, 0}, {17, 17, 17}, {136, 136, 136}, {255, 255, 255}});
}
BitmapBufferPtr Src8() {
    RGBQUAD pal[3] = {{10, 20, 30, 0}, {200, 100, 50, 0}, {0, 255, 0, 0}};
    BitmapBufferPtr b(BitmapBuffer::CreateBitmap(3, 1, 8, 3, pal, nullptr, false, 1));
    // The indices are out of order, so a converter that used the pixel position or the raw index
    // in place of the table entry would give other colours.
    b->bits[0] = 2, b->bits[1] = 0, b->bits[2] = 1;
    return b;
}
BitmapBufferPtr Src1() {
    RGBQUAD pal[2] = {{0, 0, 255, 0}, {255, 0, 0, 0}};  // red, blue: 129
    BitmapBufferPtr b(BitmapBuffer::CreateBitmap(10, 1, 1, 2, pal, nullptr, false, 1));
    b->bits[0] = 0xA5, b->bits[1] = 0x40;  // 1010 0101 01
    return b;
}
// The null palette gives the grey ramp. The high half of a byte is the left pixel, so the indices
// are 1, 15 and 8, and the odd width leaves half of the second byte unused.
BitmapBufferPtr Src4() {
    BitmapBufferPtr b(BitmapBuffer::CreateBitmap(3, 1, 4, 0, nullptr, nullptr, false, 1));  // 68
    b->bits[0] = 0x1F, b->bits[1] = 0x80;
    return b;
}

TEST(ConvertRows, EveryConverterOnKnownPixels) {
    const Bgr r{0, 0, 255}, bl{255, 0, 0};
    // Five-bit samples are widened by a shift: 31 becomes 248, and 1, 2, 3 become 8, 16, 24,
    // listed blue first. The fifteen bits of white thus don't reach 255. Going down, 128 becomes
    // 16 and widens to 128 again.
    RowCase cases[] = {
        {"5-5-5 to 24", Src555, 40, 24, {{248, 248, 248}, {248, 0, 0}, {24, 16, 8}}},
        {"5-5-5 to grey", Src555, 72, 8, {{248, 248, 248}, {28, 28, 28}, {14, 14, 14}}},
        {"24 to grey", Src24, 72, 8, {kWhite, kBlack, {76, 76, 76}, kGrey}},
        {"24 to 5-5-5", Src24, 37, 16, {{248, 248, 248}, kBlack, {0, 0, 248}, {128, 128, 128}}},
        {"24 to black and white",
         SrcBW,
         65,
         1,
         {kWhite, kBlack, kWhite, kBlack, kBlack, kWhite, kWhite, kBlack, kWhite}},
        {"24 to 1-bit colour code",
         SrcBW,
         129,
         1,
         {kWhite, kBlack, kWhite, kBlack, kBlack, kWhite, kWhite, kBlack, kWhite}},
        {"24 to 16 greys", SrcGreys, 68, 4, {{0, 0, 0}, {17, 17, 17}, {136, 136, 136}, kWhite}},
        {"8 to 24", Src8, 40, 24, {{0, 255, 0}, {10, 20, 30}, {200, 100, 50}}},
        {"8 to grey", Src8, 72, 8, {{149, 149, 149}, {21, 21, 21}, {96, 96, 96}}},
        {"1 to 24", Src1, 40, 24, {bl, r, bl, r, r, bl, r, bl, r, bl}},
        {"1 to 8", Src1, 136, 8, {bl, r, bl, r, r, bl, r, bl, r, bl}},
        {"1 to 4", Src1, 132, 4, {bl, r, bl, r, r, bl, r, bl, r, bl}},
        {"4 to 8", Src4, 136, 8, {{17, 17, 17}, kWhite, {136, 136, 136}}},
        {"4 copied", Src4, 132, 4, {{17, 17, 17}, kWhite, {136, 136, 136}}},
        {"4 grey to 24", Src4, 40, 24, {{17, 17, 17}, kWhite, {136, 136, 136}}},
    };
    for (const RowCase& c : cases) {
        BitmapBufferPtr src = c.make();
        BitmapBufferPtr out(ConvertTo(src.get(), c.to, nullptr, nullptr, nullptr, 0));
        ASSERT_TRUE(out) << c.what;
        // The result must be a new buffer, because src and out each own what they point to.
        ASSERT_NE(out.get(), src.get()) << c.what;
        EXPECT_EQ(out->BitCount(), c.bits) << c.what;
        EXPECT_EQ(out->header->biCompression, uint32_t(BI_RGB)) << c.what;
        EXPECT_EQ(out->header->biHeight, src->header->biHeight) << c.what;
        // An indexed result states the length of its table explicitly, even when it is the full
        // one; deeper results must say 0.
        EXPECT_EQ(out->header->biClrUsed, out->BitCount() <= 8 ? out->ColourCount() : 0u) << c.what;
        for (size_t x = 0; x < c.want.size(); ++x) {
            // The comparison goes through At, so the result's table and its indices are checked
            // together and the index order stays free.
            const Bgr got = At(*out, int32_t(x), 0);
            EXPECT_EQ(got, c.want[x]) << c.what << " pixel " << x << ": " << int(got.b) << ","
                                      << int(got.g) << "," << int(got.r);
        }
    }
}

TEST(ConvertRows, PackingLayout) {
    BitmapBufferPtr src = SrcBW();  // W B W B B W W B W
    BitmapBufferPtr out(ConvertTo(src.get(), 65, nullptr, nullptr, nullptr, 0));
    ASSERT_TRUE(out);
    // The leftmost pixel is the highest bit and white is index 1. The ninth pixel stands alone in
    // the second byte, which gives 0x80.
    EXPECT_EQ(out->bits[0], 0xA6);  // 1010 0110
    EXPECT_EQ(out->bits[1], 0x80);  // last partial byte left-aligned
    EXPECT_EQ(out->FormatCode(), 65);
    BitmapBufferPtr g4(ConvertTo(SrcGreys().get(), 68, nullptr, nullptr, nullptr, 0));
    // Levels 0 and 17 are indices 0 and 1, packed as 0x01; 136 and 255 are 8 and 15, packed as
    // 0x8F.
    EXPECT_EQ(g4->bits[0], 0x01);
    EXPECT_EQ(g4->bits[1], 0x8F);
    EXPECT_EQ(g4->ColourCount(), 16u);
    // 1-bit grey to 16 greys copies the two-entry table and keeps the indices.
    RGBQUAD two[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    BitmapBufferPtr b1(BitmapBuffer::CreateBitmap(3, 1, 1, 2, two, nullptr, false, 1));
    b1->bits[0] = 0xA0;
    BitmapBufferPtr b4(ConvertTo(b1.get(), 68, nullptr, nullptr, nullptr, 0));
    ASSERT_TRUE(b4);
    EXPECT_EQ(b4->ColourCount(), 2u);
    // Pixels 1, 0, 1 become half-bytes 1, 0, 1. White stays at index 1 because the two-entry table
    // came along; in the 16-step ramp it would be 15.
    EXPECT_EQ(b4->bits[0], 0x10);
    EXPECT_EQ(b4->bits[1], 0x10);
}

TEST(ConvertRows, IndexedTargetsAndPalettes) {
    // Four colours in four histogram cells: the median cut gives each its cell's centre.
    auto src = Picture24(4, 2, {kWhite, kBlack, kRed, kGrey, kGrey, kRed, kBlack, kWhite});
    BitmapBufferPtr out(ConvertTo(src.get(), 136, nullptr, nullptr, nullptr, 0));
    ASSERT_TRUE(out);
    // The table is as long as the number of colours found, not the 256 that the depth allows. The
    // 4-bit target below also ends up with four entries.
    EXPECT_EQ(out->ColourCount(), 4u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const Bgr got = At(*out, x, y), want = At(*src, x, y);
            // Table entries are cell centres, so equality can't be asked for. Green is held to 2
            // and the other channels to 4.
            EXPECT_NEAR(got.b, want.b, 4);
            EXPECT_NEAR(got.g, want.g, 2);
            EXPECT_NEAR(got.r, want.r, 4);
        }
    BitmapBufferPtr out4(ConvertTo(src.get(), 132, nullptr, nullptr, nullptr, 0));
    ASSERT_TRUE(out4);
    EXPECT_EQ(out4->ColourCount(), 4u);
    EXPECT_EQ(out4->BitCount(), 4);

    // With a palette the given colours are used, cut to the palette size.
    RGBQUAD pal[5] = {
        {0, 0, 255, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}, {128, 128, 128, 0}, {1, 2, 3, 0}};
    // The count of 4 leaves the fifth entry out of both the search and the result's table.
    BitmapBufferPtr mapped(ConvertTo(src.get(), 136, nullptr, nullptr, pal, 4));
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->ColourCount(), 4u);
    // These are positions in the given palette: white 1, black 2, red 0, grey 3. The second row is
    // the first one reversed.
    const uint8_t want[8] = {1, 2, 0, 3, 3, 0, 2, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(mapped->Row(i / 4)[i % 4], want[i]) << i;
    BitmapBufferPtr mapped4(ConvertTo(src.get(), 132, nullptr, nullptr, pal, 5));
    ASSERT_TRUE(mapped4);
    EXPECT_EQ(mapped4->ColourCount(), 5u);
    EXPECT_EQ(mapped4->bits[0], 0x14);  // black is nearest to (1, 2, 3) here
}

// A target of 48 asked of the row converters gets what its code says: 64-bit rows.
TEST(ConvertRows, WideTargetGetsSixtyFourBitRows) {
    BitmapBufferPtr src = Src8();
    BITMAPINFOHEADER* oh = nullptr;
    uint8_t* op = nullptr;
    // The first code has to describe the source header, 136 for this coloured 8-bit table. On
    // success the new header and rows come back as separate raw pointers that the caller owns.
    ASSERT_EQ(ConvertRows(136, src->header, src->bits, 48, &oh, &op, nullptr, nullptr, nullptr, 0),
              1);
    // Adopt joins the two pointers into one buffer, which frees them from here on.
    BitmapBufferPtr out(BitmapBuffer::Adopt(oh, op));
    EXPECT_EQ(out->FormatCode(), 48);
    EXPECT_EQ(out->header->biCompression, kCompression64);
    EXPECT_EQ(Word(*out, 0, 0, 0), 0x0000);  // entry 2: red 0, green 255, blue 0
    EXPECT_EQ(Word(*out, 0, 0, 1), 0xFF00);
    EXPECT_EQ(Word(*out, 2, 0, 2), 200 << 8);  // entry 1: blue 200
    EXPECT_EQ(Word(*out, 2, 0, 3), 0xFFFF);
}

TEST(ConvertRows, RefusesUnsupportedPairsAndBadHeaders) {
    BitmapBufferPtr b32(BitmapBuffer::CreateBitmap(2, 2, 32, 0, nullptr, nullptr, false, 1));
    BitmapBufferPtr b24 = Src24();
    // 16-bit grey rows are refused by ConvertRows, although ConvertTo accepts the same source.
    // Code that calls the row level directly can't rely on the formats ConvertTo takes.
    BitmapBufferPtr g16(BitmapBuffer::CreateBitmap(2, 2, 16, 0, nullptr, nullptr, true, 1));
    struct Case {
        const char* what;
        BitmapBuffer* src;
        int from, to;
    } cases[] = {
        {"32 to 24", b32.get(), 296, 40},          {"24 to 32", b24.get(), 40, 296},
        {"32 to 8", b32.get(), 296, 136},          {"grey16 rows to 65", g16.get(), 80, 65},
        {"grey16 rows to 24", g16.get(), 80, 40},  {"unknown target", b24.get(), 40, 41},
        {"code not matching", b24.get(), 136, 40}, {"unknown source", b24.get(), 41, 40}};
    for (const Case& c : cases) {
        // The outputs start as non-null values that must never be followed, which proves that a
        // refusal clears them and does not just leave them alone.
        BITMAPINFOHEADER* oh = reinterpret_cast<BITMAPINFOHEADER*>(1);
        uint8_t* op = reinterpret_cast<uint8_t*>(1);
        EXPECT_EQ(ConvertRows(c.from, c.src->header, c.src->bits, c.to, &oh, &op, nullptr, nullptr,
                              nullptr, 0),
                  0)
            << c.what;
        EXPECT_EQ(oh, nullptr);
        EXPECT_EQ(op, nullptr);
    }
    EXPECT_EQ(ConvertTo(b32.get(), 40, nullptr, nullptr, nullptr, 0), nullptr);
    // A buffer with no header has no format to convert from, and the answer is null, not the
    // source.
    BitmapBuffer empty;
    EXPECT_EQ(ConvertTo(&empty, 40, nullptr, nullptr, nullptr, 0), nullptr);
    // A header whose size would overflow is refused before anything is read.
    BITMAPINFOHEADER huge = *b24->header;
    // One row alone is 24 x 2 to the power 30 bits, far beyond 32 bits. The rows passed along
    // belong to a four-pixel picture, so reading even one row of the claimed size would run
    // outside them.
    huge.biWidth = 1 << 30;
    huge.biHeight = 1 << 20;
    BITMAPINFOHEADER* oh = nullptr;
    uint8_t* op = nullptr;
    EXPECT_EQ(ConvertRows(40, &huge, b24->bits, 72, &oh, &op, nullptr, nullptr, nullptr, 0), 0);
}

struct Recorder {
    std::vector<std::pair<int, int>> calls;
    // Positions start at 0, so -1 matches none of them and the conversion runs to its end.
    int stopAt = -1;
    static int Call(void* self, int done, int total) {
        auto* r = static_cast<Recorder*>(self);
        // The call is recorded before the decision, so the one that stops the work is counted too.
        r->calls.emplace_back(done, total);
        // 0 tells the converter to stop, any other answer lets it go on.
        return done == r->stopAt ? 0 : 1;
    }
};

TEST(ConvertRows, ProgressPositionsAndStop) {
    const int h = 5;
    std::vector<Bgr> px(3 * h);
    for (int i = 0; i < 3 * h; ++i) px[i] = Bgr{uint8_t(i * 16), uint8_t(255 - i * 9), uint8_t(i)};
    auto src = Picture24(3, h, px);

    Recorder all;
    BitmapBufferPtr out(ConvertTo(src.get(), 136, Recorder::Call, &all, nullptr, 0));
    ASSERT_TRUE(out);
    // Without a palette there are two passes over the rows, one to count colours and one to map
    // them. For 5 rows, positions 0 to 4 belong to the first and 5 to 9 to the second, all out of
    // 10.
    ASSERT_EQ(all.calls.size(), size_t(2 * h));
    for (int i = 0; i < 2 * h; ++i) EXPECT_EQ(all.calls[i], std::make_pair(i, 2 * h));

    // Stopping at the last counting row: nothing is mapped, nothing is answered.
    Recorder stop;
    // Position 4 is the last row of the counting pass. Five calls and a null result show that the
    // second pass was never begun.
    stop.stopAt = h - 1;
    EXPECT_EQ(ConvertTo(src.get(), 136, Recorder::Call, &stop, nullptr, 0), nullptr);
    EXPECT_EQ(stop.calls.size(), size_t(h));

    // A given palette: one mapping pass reported as the second half.
    RGBQUAD pal[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    Recorder one;
    BitmapBufferPtr mapped(ConvertTo(src.get(), 136, Recorder::Call, &one, pal, 2));
    ASSERT_TRUE(mapped);
    ASSERT_EQ(one.calls.size(), size_t(h));
    // Counting is skipped, yet the total stays 10 and the positions run from 5 to 9, so a progress
    // display uses the same scale with or without a palette.
    EXPECT_EQ(one.calls[0], std::make_pair(h, 2 * h));
    EXPECT_EQ(one.calls[h - 1], std::make_pair(2 * h - 1, 2 * h));

    // Single-pass converters: (row, height); a stop in the middle fails the conversion.
    for (int to : {72, 37, 65, 68, 48, 80}) {
        Recorder r;
        BitmapBufferPtr o(ConvertTo(src.get(), to, Recorder::Call, &r, nullptr, 0));
        ASSERT_TRUE(o) << to;
        ASSERT_EQ(r.calls.size(), size_t(h)) << to;
        EXPECT_EQ(r.calls[h - 1], std::make_pair(h - 1, h)) << to;
        Recorder s;
        // Rows 0, 1 and 2 are reported before the stop takes effect, hence three calls. The
        // unfinished picture is not handed out.
        s.stopAt = 2;
        EXPECT_EQ(ConvertTo(src.get(), to, Recorder::Call, &s, nullptr, 0), nullptr) << to;
        EXPECT_EQ(s.calls.size(), 3u) << to;
    }
}

}  // namespace
}  // namespace vandaro
