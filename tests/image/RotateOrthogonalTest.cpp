// RotateOrthogonal: every bit depth and angle against a reference turn as displayed, the bit
// and nibble positions, row order, four quarter turns, refusals, progress and stop.
#include "image/RotateOrthogonal.h"

#include <gtest/gtest.h>

#include <climits>

#include <cstring>
#include <vector>

namespace vandaro {
namespace {

// Pixel value at (column, memory row) for any depth the turn takes (64 bits: the low 8 bytes).
uint64_t Get(const BitmapBuffer& b, int32_t c, int32_t r) {
    const uint8_t* row = b.Row(r);
    switch (b.BitCount()) {
    case 1:
        return (row[c / 8] >> (7 - c % 8)) & 1;
    case 4:
        return c % 2 ? row[c / 2] & 15 : row[c / 2] >> 4;
    default: {
        const int n = b.BitCount() / 8;
        uint64_t v = 0;
        std::memcpy(&v, row + size_t(c) * n, size_t(n));
        return v;
    }
    }
}

void Set(BitmapBuffer& b, int32_t c, int32_t r, uint64_t v) {
    uint8_t* row = b.Row(r);
    switch (b.BitCount()) {
    case 1:
        row[c / 8] = uint8_t((row[c / 8] & ~(0x80 >> c % 8)) | (v & 1) << (7 - c % 8));
        break;
    case 4:
        row[c / 2] = c % 2 ? uint8_t((row[c / 2] & 0xF0) | (v & 15))
                           : uint8_t((row[c / 2] & 0x0F) | (v & 15) << 4);
        break;
    default:
        std::memcpy(row + size_t(c) * (b.BitCount() / 8), &v, size_t(b.BitCount() / 8));
    }
}

// The memory row of displayed row y (row 0 at the top of the screen).
int32_t MemoryRow(const BitmapBuffer& b, int32_t y) {
    return b.header->biHeight < 0 ? y : b.Height() - 1 - y;
}
uint64_t Shown(const BitmapBuffer& b, int32_t x, int32_t y) { return Get(b, x, MemoryRow(b, y)); }

// A w x h picture of distinct-looking values with every padding byte set to 0xA5, so a turn
// that copies padding or reads beyond a row shows up.
BitmapBufferPtr Pattern(int32_t w, int32_t h, int bits, bool topDown, bool grey16 = false) {
    RGBQUAD palette[16];
    for (int i = 0; i < 16; ++i)
        palette[i] = RGBQUAD{uint8_t(i * 3), uint8_t(i * 7), uint8_t(200 - i), 0};
    BitmapBufferPtr b(BitmapBuffer::CreateBitmap(w, topDown ? -h : h, bits, bits == 4 ? 16 : 0,
                                                 bits == 4 ? palette : nullptr, nullptr, grey16,
                                                 kBitmapOwnPixels));
    if (!b) return b;
    std::memset(b->bits, 0xA5, b->ImageSize());
    uint64_t seed = 0x9E3779B97F4A7C15u * uint64_t(w * 131 + h * 7 + bits);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            Set(*b, c, r, seed >> 3);
        }
    return b;
}

// Bytes of every row behind its last pixel must be zero.
bool PaddingClear(const BitmapBuffer& b) {
    const size_t used = (size_t(b.Width()) * b.BitCount() + 7) / 8;
    for (int32_t r = 0; r < b.Height(); ++r) {
        const uint8_t* row = b.Row(r);
        for (size_t i = used; i < b.Stride(); ++i)
            if (row[i]) return false;
        // Bits of the last byte beyond the width.
        const unsigned spare = unsigned(used * 8 - size_t(b.Width()) * b.BitCount());
        if (spare && (row[used - 1] & ((1u << spare) - 1))) return false;
    }
    return true;
}

struct Shape {
    int32_t w, h;
};

TEST(RotateOrthogonal, EveryDepthAndAngleTurnsAsDisplayed) {
    const int depths[] = {1, 4, 8, 16, 24, 64};
    const int angles[] = {0, 90, 180, 270, -90, -180, -270, 360, 450, 720};
    // Odd widths put 1- and 4-bit pixels at every bit and nibble position; 70 x 45 spans
    // more than one tile in both directions with a partial last tile.
    const Shape shapes[] = {{1, 1}, {3, 2}, {9, 5}, {13, 7}, {70, 45}};
    for (int bits : depths)
        for (const Shape& s : shapes)
            for (bool topDown : {false, true})
                for (int angle : angles) {
                    SCOPED_TRACE(testing::Message()
                                 << bits << " bits " << s.w << "x" << s.h
                                 << (topDown ? " top-down" : " bottom-up") << " angle " << angle);
                    BitmapBufferPtr src = Pattern(s.w, s.h, bits, topDown);
                    ASSERT_TRUE(src);
                    std::vector<uint8_t> before(src->bits, src->bits + src->ImageSize());
                    BitmapBufferPtr out(RotateOrthogonal(*src, angle, nullptr, nullptr));
                    ASSERT_TRUE(out);
                    EXPECT_EQ(0, std::memcmp(before.data(), src->bits, before.size()));
                    const int turn = ((angle % 360) + 360) % 360;
                    const bool quarter = turn % 180 != 0;
                    ASSERT_EQ(out->Width(), quarter ? s.h : s.w);
                    ASSERT_EQ(out->Height(), quarter ? s.w : s.h);
                    EXPECT_EQ(out->header->biHeight < 0, topDown);
                    EXPECT_EQ(out->BitCount(), bits);
                    EXPECT_EQ(out->header->biCompression, src->header->biCompression);
                    ASSERT_EQ(out->ColourCount(), src->ColourCount());
                    if (src->ColourCount()) {
                        EXPECT_EQ(
                            0, std::memcmp(out->Palette(), src->Palette(), 4 * src->ColourCount()));
                    }
                    if (turn != 0) {
                        EXPECT_TRUE(PaddingClear(*out));
                    }
                    bool same = true;
                    for (int32_t y = 0; y < s.h && same; ++y)
                        for (int32_t x = 0; x < s.w && same; ++x) {
                            const uint64_t v = Shown(*src, x, y);
                            // Clockwise on screen for 90, counter-clockwise for 270.
                            const uint64_t got = turn == 0    ? Shown(*out, x, y)
                                                 : turn == 90 ? Shown(*out, s.h - 1 - y, x)
                                                 : turn == 180
                                                     ? Shown(*out, s.w - 1 - x, s.h - 1 - y)
                                                     : Shown(*out, y, s.w - 1 - x);
                            same = got == v;
                            EXPECT_EQ(got, v) << "pixel " << x << "," << y;
                        }
                }
}

TEST(RotateOrthogonal, BitAndNibblePositionsOfBottomUpPictures) {
    // 1 bit, width 9, half turn: result pixel 8 of a row is source pixel 0 of the mirrored row.
    BitmapBufferPtr one = Pattern(9, 3, 1, false);
    BitmapBufferPtr half(RotateOrthogonal(*one, 180, nullptr, nullptr));
    ASSERT_TRUE(half);
    for (int32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(Get(*half, 8, r), Get(*one, 0, 2 - r));
        EXPECT_EQ(Get(*half, 0, r), Get(*one, 8, 2 - r));
        // Pixel 8 is the top bit of the second byte.
        EXPECT_EQ(half->Row(r)[1] >> 7, Get(*one, 0, 2 - r));
    }
    // 4 bits, height 5, 270 degrees: source row 0 lands in result column 4 (high nibble of
    // byte 2), source row 1 in column 3 (low nibble of byte 1); source column c is result row c.
    BitmapBufferPtr four = Pattern(6, 5, 4, false);
    BitmapBufferPtr turned(RotateOrthogonal(*four, 270, nullptr, nullptr));
    ASSERT_TRUE(turned);
    ASSERT_EQ(turned->Width(), 5);
    for (int32_t c = 0; c < 6; ++c) {
        EXPECT_EQ(turned->Row(c)[2] >> 4, Get(*four, c, 0));
        EXPECT_EQ(turned->Row(c)[1] & 15, Get(*four, c, 1));
    }
    // The memory mapping of a quarter turn of a bottom-up 3 x 2 picture: (c, r) to (r, 2 - c).
    BitmapBufferPtr small = Pattern(3, 2, 24, false);
    BitmapBufferPtr q(RotateOrthogonal(*small, 90, nullptr, nullptr));
    ASSERT_TRUE(q);
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(Get(*q, r, 2 - c), Get(*small, c, r));
}

TEST(RotateOrthogonal, FourQuarterTurnsGiveTheSourceBack) {
    for (int bits : {1, 4, 8, 16, 24, 64})
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << " bits" << (topDown ? " top-down" : ""));
            BitmapBufferPtr src = Pattern(37, 11, bits, topDown);
            BitmapBufferPtr cur(RotateOrthogonal(*src, 90, nullptr, nullptr));
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(cur);
                cur.reset(RotateOrthogonal(*cur, 90, nullptr, nullptr));
            }
            ASSERT_TRUE(cur);
            ASSERT_EQ(cur->header->biWidth, src->header->biWidth);
            ASSERT_EQ(cur->header->biHeight, src->header->biHeight);
            for (int32_t r = 0; r < 11; ++r)
                for (int32_t c = 0; c < 37; ++c) ASSERT_EQ(Get(*cur, c, r), Get(*src, c, r));
        }
}

TEST(RotateOrthogonal, SixteenBitGreyKeepsItsMark) {
    BitmapBufferPtr src = Pattern(5, 3, 16, false, true);
    ASSERT_TRUE(src);
    ASSERT_EQ(src->FormatCode(), 80);
    BitmapBufferPtr out(RotateOrthogonal(*src, 90, nullptr, nullptr));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->FormatCode(), 80);
    EXPECT_EQ(Get(*out, 0, 4), Get(*src, 0, 0));
    BitmapBufferPtr wide = Pattern(5, 3, 64, false);
    BitmapBufferPtr wideOut(RotateOrthogonal(*wide, 270, nullptr, nullptr));
    ASSERT_TRUE(wideOut);
    EXPECT_EQ(wideOut->FormatCode(), 48);
}

// A picture deeper than 8 bits may carry a colour table (biClrUsed): the turn keeps its bit
// count, colour count and table.
TEST(RotateOrthogonal, KeepsTheColourTableOfDeepPictures) {
    for (int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        BitmapBufferPtr src = Pattern(5, 3, bits, false);
        ASSERT_TRUE(src);
        // As a decoder delivers it: a packed DIB whose header counts the table.
        const RGBQUAD table[4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}};
        BITMAPINFOHEADER header = *src->header;
        header.biClrUsed = 4;
        const size_t entry = 4;
        HGLOBAL block = TPI_GlobalAlloc(GHND, sizeof header + 4 * entry + src->ImageSize());
        ASSERT_TRUE(block);
        auto* bytes = static_cast<uint8_t*>(TPI_GlobalLock(block));
        std::memcpy(bytes, &header, sizeof header);
        for (int i = 0; i < 4; ++i) std::memcpy(bytes + sizeof header + entry * i, &table[i], 4);
        std::memcpy(bytes + sizeof header + 4 * entry, src->bits, src->ImageSize());
        TPI_GlobalUnlock(block);
        BitmapBufferPtr with(BitmapBuffer::AttachPackedDib(block));
        ASSERT_TRUE(with);
        ASSERT_EQ(with->ColourCount(), 4u);
        for (int angle : {0, 90, 180, 270}) {
            BitmapBufferPtr out(RotateOrthogonal(*with, angle, nullptr, nullptr));
            ASSERT_TRUE(out) << angle;
            EXPECT_EQ(out->BitCount(), bits);
            EXPECT_EQ(out->header->biClrUsed, 4u) << angle;
            ASSERT_EQ(out->ColourCount(), 4u) << angle;
            EXPECT_EQ(std::memcmp(out->Palette(), table, sizeof table), 0) << angle;
        }
    }
}

TEST(RotateOrthogonal, RefusesOtherAnglesDepthsAndEmptyBuffers) {
    BitmapBufferPtr src = Pattern(4, 4, 24, false);
    // Below -360 the angle plus 360 stays negative, and so does its remainder: no turn of the
    // four, unless it is 0 (-360, -720).
    for (int angle :
         {45, 1, -1, 89, 91, 359, 100000001, -361, -450, -540, -630, -810, INT_MIN, INT_MAX})
        EXPECT_EQ(BitmapBufferPtr(RotateOrthogonal(*src, angle, nullptr, nullptr)), nullptr)
            << angle;
    for (int angle : {-360, -720}) {
        BitmapBufferPtr whole(RotateOrthogonal(*src, angle, nullptr, nullptr));
        ASSERT_TRUE(whole) << angle;
        EXPECT_EQ(std::memcmp(whole->bits, src->bits, src->ImageSize()), 0) << angle;
    }
    BitmapBufferPtr wide(
        BitmapBuffer::CreateBitmap(4, 4, 32, 0, nullptr, nullptr, false, kBitmapOwnPixels));
    ASSERT_TRUE(wide);
    EXPECT_EQ(RotateOrthogonal(*wide, 90, nullptr, nullptr), nullptr);
    // A 2-bit header (no constructor makes one): refused before any pixel is read.
    src->header->biBitCount = 2;
    EXPECT_EQ(RotateOrthogonal(*src, 90, nullptr, nullptr), nullptr);
    BitmapBuffer empty;
    EXPECT_EQ(RotateOrthogonal(empty, 90, nullptr, nullptr), nullptr);
}

struct Calls {
    std::vector<int> done;
    size_t stopAt = 0;  // answer 0 on this call (1-based); 0: never
};
int Record(void* data, int done, int total) {
    auto* calls = static_cast<Calls*>(data);
    EXPECT_EQ(total, 100);
    calls->done.push_back(done);
    return calls->stopAt == 0 || calls->done.size() < calls->stopAt;
}

TEST(RotateOrthogonal, ReportsGrowingPercentagesOfSourceRowsAndStops) {
    // Each row's percentage, reported when it has grown: 7 rows give 14, 28, ... 100; 250
    // rows give every percentage once; quarter turns (tiled) report the same sequence.
    for (int32_t h : {7, 250})
        for (int angle : {0, 90, 180, 270}) {
            SCOPED_TRACE(testing::Message() << h << " rows, angle " << angle);
            std::vector<int> want;
            for (int32_t r = 1, last = 0; r <= h; ++r)
                if (r * 100 / h > last) want.push_back(last = r * 100 / h);
            BitmapBufferPtr src = Pattern(40, h, 24, false);
            Calls calls;
            BitmapBufferPtr out(RotateOrthogonal(*src, angle, Record, &calls));
            EXPECT_TRUE(out);
            EXPECT_EQ(calls.done, want);

            Calls stop;
            stop.stopAt = 3;
            EXPECT_EQ(RotateOrthogonal(*src, angle, Record, &stop), nullptr);
            EXPECT_EQ(stop.done.size(), 3u);
        }
    BitmapBufferPtr one = Pattern(9, 5, 1, false);
    Calls stop;
    stop.stopAt = 1;
    EXPECT_EQ(RotateOrthogonal(*one, 90, Record, &stop), nullptr);
    EXPECT_EQ(stop.done, std::vector<int>{20});
}

}  // namespace
}  // namespace vandaro
