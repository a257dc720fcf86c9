// BitmapBuffer: construction, colour counts, format codes, release, gamma and display objects.
#include "image/BitmapBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace vandaro {
namespace {

// A null pixel pointer together with kBitmapOwnPixels gives the buffer rows of its own. A refused
// combination of arguments comes back as an empty pointer, so tests check the result before they
// use it.
BitmapBufferPtr Make(int32_t w, int32_t h, int bits, int colours = 0,
                     const RGBQUAD* palette = nullptr, bool grey16 = false) {
    return BitmapBufferPtr(BitmapBuffer::CreateBitmap(w, h, bits, colours, palette, nullptr, grey16,
                                                      kBitmapOwnPixels));
}

// The header of one small 4-bit buffer is rewritten for each case without reallocating anything,
// so the palette pointer may be compared with null here but its entries must not be read.
TEST(BitmapBuffer, ColourCountFollowsClrUsedAndBitCount) {
    auto b = Make(4, 4, 4);
    ASSERT_TRUE(b);
    // With biClrUsed 0 the count follows the depth: 2, 16 or 256 up to 8 bits, none above. A
    // non-zero biClrUsed wins, capped at 256, so 300 gives 256. A 24-bit header with 3 has a table
    // of three entries.
    struct Case {
        uint16_t bits;
        uint32_t clrUsed;
        unsigned want;
    } cases[] = {{4, 0, 16},  {4, 300, 256}, {4, 5, 5},  {1, 0, 2},
                 {8, 0, 256}, {24, 0, 0},    {24, 3, 3}, {16, 0, 0}};
    for (const Case& c : cases) {
        b->header->biBitCount = c.bits;
        b->header->biClrUsed = c.clrUsed;
        EXPECT_EQ(b->ColourCount(), c.want) << c.bits << " bits, biClrUsed " << c.clrUsed;
        EXPECT_EQ(b->Palette() != nullptr, c.want != 0);
    }
}

TEST(BitmapBuffer, FormatCodeTable) {
    RGBQUAD colour[256];
    for (int i = 0; i < 256; ++i) colour[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    // Entry 1 is the one to spoil because even a 1-bit table, with just two entries, contains it.
    // A higher index would leave the 1-bit and 4-bit cases grey.
    colour[1].rgbRed = 7;  // one entry that is not grey
    struct Case {
        int bits;
        bool greyPalette;
        bool grey16;
        int code;
    } cases[] = {{1, true, false, 65},   {4, true, false, 68},   {8, true, false, 72},
                 {1, false, false, 129}, {4, false, false, 132}, {8, false, false, 136},
                 {16, false, false, 37}, {24, false, false, 40}, {32, false, false, 296},
                 {16, false, true, 80},  {64, false, false, 48}};
    for (const Case& c : cases) {
        // A null palette makes CreateBitmap write its grey ramp, which is how the grey cases up to
        // 8 bits get their table. Deeper formats also pass null, whatever greyPalette says.
        const RGBQUAD* palette = c.bits <= 8 && !c.greyPalette ? colour : nullptr;
        auto b = Make(3, 2, c.bits, 0, palette, c.grey16);
        ASSERT_TRUE(b) << c.bits;
        EXPECT_EQ(b->FormatCode(), c.code) << c.bits << " bits";
        EXPECT_EQ(b->IsGrey(), c.code == 65 || c.code == 68 || c.code == 72 || c.code == 80);
    }
    // An all-grey 8-bit table is 72 until one entry's red changes.
    auto b = Make(2, 2, 8);
    EXPECT_EQ(b->FormatCode(), 72);
    // 200 becomes 201, a difference of one step. The grey test therefore has to compare the three
    // channels exactly, without tolerance, and has to look beyond the first entries of the table.
    b->Palette()[200].rgbRed ^= 1;
    EXPECT_EQ(b->FormatCode(), 136);
    // The grey mark wins over the bit count; other bit counts and compressions are unsupported.
    b->header->biCompression = kCompressionGrey16;
    EXPECT_EQ(b->FormatCode(), 80);
    b->header->biCompression = BI_RGB;
    // Compression is back to BI_RGB first, so the 0 comes from the bit count alone. 48 is a valid
    // format code, that of 64-bit rows, but not a supported bit count.
    for (uint16_t bits : {2, 48, 12}) {
        b->header->biBitCount = bits;
        EXPECT_EQ(b->FormatCode(), 0) << bits;
    }
    // The depth returns to a supported value so that the run-length mark is the sole reason for
    // the 0.
    b->header->biBitCount = 8;
    b->header->biCompression = BI_RLE8;
    EXPECT_EQ(b->FormatCode(), 0);
}

// Rows are padded to a multiple of four bytes. Three 24-bit pixels take 9 bytes and get 12; 33
// one-bit pixels take 5 bytes and get 8; nine 4-bit pixels take 4.5 bytes and also get 8.
TEST(BitmapBuffer, StrideAndImageSize) {
    struct Case {
        int32_t w, h;
        int bits;
        bool grey16;
        uint32_t stride;
    } cases[] = {{3, 5, 24, false, 12}, {3, 5, 16, true, 8},  {1, 1, 1, false, 4},
                 {33, 2, 1, false, 8},  {9, -4, 4, false, 8}, {5, 3, 64, false, 40}};
    for (const Case& c : cases) {
        auto b = Make(c.w, c.h, c.bits, 0, nullptr, c.grey16);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->Stride(), c.stride);
        // The size uses the magnitude of the height: 9 x -4 at 4 bits is 8 bytes times 4 rows, 32
        // bytes. The sign survives in biHeight alone, while Height() drops it.
        EXPECT_EQ(b->ImageSize(), size_t(c.stride) * (c.h < 0 ? -c.h : c.h));
        EXPECT_EQ(b->Height(), c.h < 0 ? -c.h : c.h);
        EXPECT_EQ(b->header->biHeight, c.h);  // a top-down buffer stays top-down
    }
}

TEST(BitmapBuffer, CreateWritesGreyRampOrCopiesPalette) {
    auto b8 = Make(1, 1, 8);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(b8->Palette()[i].rgbRed, i);
    auto b4 = Make(1, 1, 4);
    for (int i = 0; i < 16; ++i) {
        // The 16-entry ramp has to reach full white, so its step is 255 / 15 = 17: entry 1 is 17
        // and entry 15 is 255. With 256 entries the step is 1.
        EXPECT_EQ(b4->Palette()[i].rgbGreen, 17 * i);
        EXPECT_EQ(b4->Palette()[i].rgbReserved, 0);
    }
    RGBQUAD two[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    auto b1 = Make(9, 1, 1, 2, two);
    EXPECT_EQ(std::memcmp(b1->Palette(), two, sizeof two), 0);
    // The number of given colours is written to both header fields, and ColourCount reads
    // biClrUsed back from there.
    EXPECT_EQ(b1->header->biClrUsed, 2u);
    EXPECT_EQ(b1->header->biClrImportant, 2u);
    auto b64 = Make(2, 2, 64);
    EXPECT_EQ(b64->header->biCompression, kCompression64);
    EXPECT_EQ(b64->Palette(), nullptr);
}

TEST(BitmapBuffer, CreateCopiesOrBorrowsPixels) {
    // Three 24-bit pixels fill 9 bytes, padded to a 12-byte row, and there are two rows. Input
    // pixels must already have this padded layout, because the comparison below covers the padding
    // too.
    std::vector<uint8_t> pixels(12 * 2);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i);
    BitmapBufferPtr own(
        BitmapBuffer::CreateBitmap(3, 2, 24, 0, nullptr, pixels.data(), false, kBitmapOwnPixels));
    ASSERT_TRUE(own);
    EXPECT_NE(own->bits, pixels.data());
    EXPECT_EQ(own->ownsBits, 1);
    EXPECT_EQ(std::memcmp(own->bits, pixels.data(), pixels.size()), 0);
    // Without kBitmapOwnPixels the buffer keeps the caller's pointer, so the pixels must outlive
    // it. The vector is declared first and is therefore destroyed after the view.
    BitmapBufferPtr view(BitmapBuffer::CreateBitmap(3, 2, 24, 0, nullptr, pixels.data(), false, 0));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->bits, pixels.data());
    EXPECT_EQ(view->ownsBits, 0);
    view->Release();  // must not free the borrowed rows
    // The view is destroyed later, after this explicit Release, so its clean-up has to cope with a
    // header that is already null.
    EXPECT_EQ(view->header, nullptr);
    EXPECT_EQ(pixels[5], 5);
}

// A colour count may not exceed what the depth can index, 16 at 4 bits, nor 256 at any depth. The
// 16-bit grey mark is refused with 24 bits. INT32_MIN is refused as a height since its magnitude
// does not fit in an int32_t.
TEST(BitmapBuffer, CreateRefusesWhatItDoesNotTake) {
    struct Case {
        int32_t w, h;
        int bits, colours;
        bool grey16;
    } cases[] = {
        {4, 4, 2, 0, false},
        {4, 4, 48, 0, false},
        {4, 4, 0, 0, false},
        {4, 4, 24, 0, true},
        {4, 4, 8, 257, false},
        {4, 4, 4, 17, false},
        {4, 4, 24, 257, false},
        {4, 4, 8, -1, false},
        {0, 4, 24, 0, false},
        {-3, 4, 24, 0, false},
        {4, 0, 24, 0, false},
        {4, INT32_MIN, 24, 0, false},
        // memory beyond 32 bits, and width x bits overflowing 32 bits
        {70000, 70000, 24, 0, false},
        {INT32_MAX, 1, 64, 0, false},
        {65536, 65536, 8, 0, false},
    };
    // The size must be worked out in more than 32 bits: 65536 x 65536 bytes is exactly 2 to the
    // power 32, which would wrap to 0 and look like a tiny picture.
    for (const Case& c : cases) {
        BitmapBuffer* b = BitmapBuffer::CreateBitmap(c.w, c.h, c.bits, c.colours, nullptr, nullptr,
                                                     c.grey16, kBitmapOwnPixels);
        EXPECT_EQ(b, nullptr) << c.w << "x" << c.h << " at " << c.bits;
        // Deleting null does nothing. The call matters when an expectation fails and a buffer was
        // made after all.
        delete b;
    }
}

// Builds header, colour table and rows back to back, as a packed DIB has them. For 5 x 3 at 8 bits
// with 20 colours that is 40 + 80 + 3 x 8 = 144 bytes.
std::vector<uint8_t> PackedDib(int32_t w, int32_t h, int bits, uint32_t clrUsed) {
    BITMAPINFOHEADER hd{};
    hd.biSize = 40;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biPlanes = 1;
    hd.biBitCount = uint16_t(bits);
    hd.biClrUsed = clrUsed;
    // The header must be complete at this point, because the count is derived from biBitCount and
    // biClrUsed.
    unsigned colours = DibColourCount(&hd);
    std::vector<uint8_t> out(40 + 4 * colours + TPI_DibStride(w, bits) * (h < 0 ? -h : h));
    std::memcpy(out.data(), &hd, 40);
    // The changing pattern fills the table and the rows, so a pointer that is off by a few bytes
    // reads a different value.
    for (size_t i = 40; i < out.size(); ++i) out[i] = uint8_t(i * 7);
    return out;
}

// size may be smaller than the data, which is how a block cut short is made. The copy takes the
// smaller of the two lengths, so it overruns neither side. The block is returned unlocked and
// whoever receives it has to free it.
HGLOBAL Block(const std::vector<uint8_t>& bytes, size_t size) {
    HGLOBAL g = TPI_GlobalAlloc(GHND, size);
    std::memcpy(TPI_GlobalLock(g), bytes.data(), std::min(size, bytes.size()));
    TPI_GlobalUnlock(g);
    return g;
}

TEST(BitmapBuffer, AttachPackedDibPointsIntoTheBlock) {
    auto bytes = PackedDib(5, 3, 8, 20);
    HGLOBAL g = Block(bytes, bytes.size());
    BitmapBufferPtr b(BitmapBuffer::AttachPackedDib(g));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->globalBlock, g);
    EXPECT_EQ(b->ColourCount(), 20u);
    // The rows start after 40 header bytes and 20 entries of 4 bytes, at offset 120.
    EXPECT_EQ(b->bits, reinterpret_cast<uint8_t*>(b->header) + 40 + 80);
    EXPECT_EQ(b->bits[0], bytes[120]);
    // Header and rows both lie inside the global block, so neither may be freed separately; the
    // block handle is the one thing this buffer has to free.
    EXPECT_EQ(b->ownsBits, 0);
    EXPECT_EQ(b->ownsHeader, 0);
    // The buffer frees the block (ASan reports a leak otherwise).
}

TEST(BitmapBuffer, AttachPackedDibRefusesDamagedBlocks) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t size;
    };
    auto good = PackedDib(7, 4, 24, 0);
    auto pal = PackedDib(7, 4, 8, 0);
    auto big = PackedDib(7, 4, 24, 0);
    // The row stride is 24 bytes, and 24 x 2 to the power 30 is a multiple of 2 to the power 32.
    // Calculated in 32 bits the size would be 0 and would seem to fit the block.
    reinterpret_cast<BITMAPINFOHEADER*>(big.data())->biHeight = 1 << 30;
    auto rle = PackedDib(7, 4, 8, 0);
    reinterpret_cast<BITMAPINFOHEADER*>(rle.data())->biCompression = BI_RLE8;
    auto bits12 = PackedDib(7, 4, 24, 0);
    reinterpret_cast<BITMAPINFOHEADER*>(bits12.data())->biBitCount = 12;
    auto hugeSize = PackedDib(7, 4, 24, 0);
    reinterpret_cast<BITMAPINFOHEADER*>(hugeSize.data())->biSize = 0xFFFFFFF0u;
    auto odd = PackedDib(7, 4, 16, 0);
    // The extra byte and biSize 41 agree with each other, so the lengths still add up. What is
    // left to refuse is the odd offset at which the 16-bit rows would begin.
    odd.insert(odd.begin() + 40, 0);
    reinterpret_cast<BITMAPINFOHEADER*>(odd.data())->biSize = 41;
    // Each size is chosen to fail one check. The complete 24-bit block is 40 + 4 x 24 = 136 bytes
    // and is cut to 135; the 8-bit table needs 1024 bytes and gets 1000.
    Case cases[] = {{"pixels cut short", good, good.size() - 1},
                    {"header size leaving rows unaligned", odd, odd.size()},
                    {"colour table cut short", pal, 40 + 1000},
                    {"header cut short", good, 39},
                    {"height beyond the block", big, big.size()},
                    {"run-length compression", rle, rle.size()},
                    {"12 bits", bits12, bits12.size()},
                    {"biSize beyond the block", hugeSize, hugeSize.size()}};
    for (const Case& c : cases) {
        HGLOBAL g = Block(c.bytes, c.size);
        EXPECT_EQ(BitmapBuffer::AttachPackedDib(g), nullptr) << c.what;
        // Refused: the block is still the caller's, unlocked.
        EXPECT_EQ(TPI_GlobalUnlock(g), 0);
        EXPECT_EQ(TPI_GlobalFree(g), nullptr);
    }
    EXPECT_EQ(BitmapBuffer::AttachPackedDib(nullptr), nullptr);
}

TEST(BitmapBuffer, ApplyGamma) {
    std::vector<uint8_t> px(12);
    for (int i = 0; i < 12; ++i) px[i] = uint8_t(i * 23);
    // An exponent of 1 changes nothing, while zero, negative, not-a-number and infinite values
    // give no usable curve. In these cases the pixels must stay as they are.
    for (double g : {1.0, 0.0, -2.0, std::nan(""), HUGE_VAL}) {
        BitmapBufferPtr b(BitmapBuffer::CreateBitmap(3, 1, 24, 0, nullptr, px.data(), false, 1));
        b->ApplyGamma(g);
        EXPECT_EQ(std::memcmp(b->bits, px.data(), 9), 0) << g;
    }
    BitmapBufferPtr b(BitmapBuffer::CreateBitmap(3, 1, 24, 0, nullptr, px.data(), false, 1));
    b->ApplyGamma(2.0);
    EXPECT_EQ(b->bits[0], 0);
    EXPECT_EQ(b->bits[1], 76);             // trunc(sqrt(23/255) * 255)
    EXPECT_EQ(b->bits[8], 255 * 0 + 216);  // trunc(sqrt(184/255) * 255)

    auto w = Make(2, 1, 16);
    // 5-5-5 samples are scaled by 31, not 255. With gamma 2, 8 becomes trunc(sqrt(8/31) x 31) =
    // 15, 1 becomes 5, and 31 stays at the maximum.
    reinterpret_cast<uint16_t*>(w->bits)[0] = uint16_t(31 << 10 | 8 << 5 | 1);
    w->ApplyGamma(2.0);
    EXPECT_EQ(reinterpret_cast<uint16_t*>(w->bits)[0], uint16_t(31 << 10 | 15 << 5 | 5));

    auto p = Make(1, 1, 4);
    // An indexed buffer gets its correction in the colour table, since its pixels are indices and
    // not intensities.
    p->ApplyGamma(2.0);
    EXPECT_EQ(p->Palette()[1].rgbRed, 65);  // trunc(sqrt(17/255) * 255)
    EXPECT_EQ(p->Palette()[15].rgbBlue, 255);

    // 16-bit grey samples are not 5-5-5 words and stay as they are.
    auto grey = Make(1, 1, 16, 0, nullptr, true);
    reinterpret_cast<uint16_t*>(grey->bits)[0] = 0x1234;
    grey->ApplyGamma(2.0);
    EXPECT_EQ(reinterpret_cast<uint16_t*>(grey->bits)[0], 0x1234);
}

TEST(BitmapBuffer, MakeDibSectionAndBack) {
    RGBQUAD four[4] = {{0, 0, 0, 0}, {10, 20, 30, 0}, {40, 50, 60, 0}, {255, 255, 255, 0}};
    auto b = Make(5, -3, 8, 4, four);
    // The fill runs over the padding bytes as well, 3 rows of 8 bytes, so whole images can be
    // compared. The remainder by 4 keeps the indices inside the four-entry table.
    for (size_t i = 0; i < b->ImageSize(); ++i) b->bits[i] = uint8_t(i % 4);
    HBITMAP section = b->MakeDibSection();
    ASSERT_NE(section, nullptr);
    DIBSECTION ds;
    ASSERT_TRUE(GetDibSection(section, &ds));
    EXPECT_EQ(ds.dsBm.bmWidth, 5);
    // The bitmap part of the description reports a positive height, while the info header keeps
    // -3. Row order can be learned from the header alone.
    EXPECT_EQ(ds.dsBm.bmHeight, 3);
    EXPECT_EQ(ds.dsBmih.biHeight, -3);
    EXPECT_EQ(std::memcmp(ds.dsBm.bmBits, b->bits, b->ImageSize()), 0);

    BitmapBufferPtr copy(BitmapBuffer::CreateFromDibSection(section));
    ASSERT_TRUE(copy && copy->header);
    EXPECT_EQ(copy->ColourCount(), 4u);
    EXPECT_EQ(std::memcmp(copy->Palette(), four, sizeof four), 0);
    EXPECT_EQ(std::memcmp(copy->bits, b->bits, b->ImageSize()), 0);
    EXPECT_EQ(copy->FormatCode(), 136);
    EXPECT_TRUE(DeleteObject(section));

    // The library's own marks never reach a drawing object.
    EXPECT_EQ(Make(2, 2, 16, 0, nullptr, true)->MakeDibSection(), nullptr);
    EXPECT_EQ(Make(2, 2, 64)->MakeDibSection(), nullptr);
}

TEST(BitmapBuffer, CreateFromDibSectionWithoutSectionIsEmpty) {
    PALETTEENTRY e{1, 2, 3, 0};
    HPALETTE pal = CreatePalette(0x300, 1, &e);
    // A palette is a valid drawing object but has no DIB section. It is treated like a null
    // handle: the caller gets an empty buffer, not a null pointer.
    for (HGDIOBJ h : {HGDIOBJ(nullptr), pal}) {
        BitmapBufferPtr b(BitmapBuffer::CreateFromDibSection(h));
        ASSERT_TRUE(b);
        EXPECT_EQ(b->header, nullptr);
        EXPECT_EQ(b->Width(), 0);
        EXPECT_EQ(b->FormatCode(), 0);
    }
    DeleteObject(pal);
}

TEST(BitmapBuffer, CreateFromDibSectionConvertsBitFieldsTo555) {
    // The three channel masks must follow the header directly, because CreateDIBSection reads them
    // from there when the compression is BI_BITFIELDS.
    struct {
        BITMAPINFOHEADER h;
        uint32_t masks[3];
    } info{};
    info.h = {40, 2, 1, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0};
    info.masks[0] = 0xF800;  // 5-6-5
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(&info.h, DIB_RGB_COLORS, &bits);
    ASSERT_NE(section, nullptr);
    auto* px = static_cast<uint16_t*>(bits);
    px[0] = 0xFFFF;
    px[1] = uint16_t(0x10 << 11 | 0x21 << 5 | 0x03);
    BitmapBufferPtr b(BitmapBuffer::CreateFromDibSection(section));
    // The section is deleted before the pixels are read, so the buffer must hold a copy and not a
    // pointer into the section.
    DeleteObject(section);
    ASSERT_TRUE(b && b->header);
    EXPECT_EQ(b->header->biCompression, uint32_t(BI_RGB));
    EXPECT_EQ(b->FormatCode(), 37);
    auto* out = reinterpret_cast<uint16_t*>(b->bits);
    EXPECT_EQ(out[0], 0x7FFF);
    // green 0x21 (6 bits) keeps its top five bits, 0x10; red and blue stay.
    EXPECT_EQ(out[1], uint16_t(0x10 << 10 | 0x10 << 5 | 0x03));
}

TEST(BitmapBuffer, MakePalette) {
    RGBQUAD three[3] = {{10, 20, 30, 0}, {0, 0, 0, 0}, {64, 128, 255, 0}};
    auto b = Make(1, 1, 4, 3, three);
    HPALETTE p = b->MakePalette(1.0);
    ASSERT_NE(p, nullptr);
    // With a null array GetPaletteEntries answers the number of entries, which has to be the
    // table's 3 and not the 16 that 4 bits allow.
    EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 3u);
    PALETTEENTRY e[3];
    EXPECT_EQ(GetPaletteEntries(p, 0, 3, e), 3u);
    // RGBQUAD stores blue first and PALETTEENTRY red first, so {10, 20, 30} must arrive as red 30
    // and blue 10.
    EXPECT_EQ(e[0].peRed, 30);
    EXPECT_EQ(e[0].peGreen, 20);
    EXPECT_EQ(e[0].peBlue, 10);
    EXPECT_EQ(e[2].peFlags, 0);
    DeleteObject(p);
    p = b->MakePalette(2.0);
    GetPaletteEntries(p, 0, 3, e);
    EXPECT_EQ(e[2].peBlue, 127);  // trunc(sqrt(64/255) * 255)
    DeleteObject(p);
    // A 24-bit buffer without a colour table has nothing to build a palette from and answers null.
    EXPECT_EQ(Make(2, 2, 24)->MakePalette(1.0), nullptr);
}

}  // namespace
}  // namespace vandaro
