// The layer's DIB sections and logical palettes: what they take, what they refuse, and checked
// handles.
#include "platform/Dib.h"

#include <gtest/gtest.h>

namespace vandaro {
namespace {

// Exercises DIB sections and palettes through creation, reading back and deletion, with refused
// input beside accepted input. Info keeps the colour table directly behind the header because
// CreateDIBSection is given only the header's address and finds the colours after it. Header fills
// that table with a pattern, which lets a test tell from a colour which entry it came from.
struct Info {
    BITMAPINFOHEADER h;
    RGBQUAD table[256];
};

// Entry i has blue i and red 255 - i, so both a shifted index and swapped channels show up. A
// negative h asks for rows stored from the top down.
Info Header(int32_t w, int32_t h, uint16_t bits, uint32_t compression = BI_RGB) {
    Info info{};
    info.h = {40, w, h, 1, bits, compression, 0, 0, 0, 0, 0};
    for (int i = 0; i < 256; ++i) info.table[i] = RGBQUAD{uint8_t(i), 0, uint8_t(255 - i), 0};
    return info;
}

TEST(DibSection, RefusesWhatDrawingDoesNotTake) {
    // Each case departs from an acceptable request in one respect. At 100000 x 100000 and 24 bits,
    // a row takes 300000 bytes and the whole 30000000000, far above what 32 bits can count.
    struct Case {
        const char* what;
        Info info;
        int usage;
    } cases[] = {
        {"16-bit grey mark", Header(4, 4, 16, 1000), DIB_RGB_COLORS},
        {"64-bit mark", Header(4, 4, 64, 1001), DIB_RGB_COLORS},
        {"2 bits", Header(4, 4, 2), DIB_RGB_COLORS},
        {"run-length", Header(4, 4, 8, BI_RLE8), DIB_RGB_COLORS},
        {"bit fields at 8 bits", Header(4, 4, 8, BI_BITFIELDS), DIB_RGB_COLORS},
        {"zero width", Header(0, 4, 24), DIB_RGB_COLORS},
        {"zero height", Header(4, 0, 24), DIB_RGB_COLORS},
        {"memory beyond 32 bits", Header(100000, 100000, 24), DIB_RGB_COLORS},
        {"palette indices", Header(4, 4, 8), 1},
    };
    for (const Case& c : cases) {
        // Starts non-null so that the check below proves a refusal clears the pointer.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(&c.info.h, c.usage, &bits), nullptr) << c.what;
        EXPECT_EQ(bits, nullptr) << c.what;
    }
    EXPECT_EQ(CreateDIBSection(nullptr, DIB_RGB_COLORS, nullptr), nullptr);
}

TEST(DibSection, DescribesItselfAndItsColourTable) {
    Info info = Header(10, -3, 4);
    info.h.biClrUsed = 5;
    void* bits = nullptr;
    HBITMAP s = CreateDIBSection(&info.h, DIB_RGB_COLORS, &bits);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(bits, nullptr);
    DIBSECTION ds;
    ASSERT_TRUE(GetDibSection(s, &ds));
    // Ten pixels of 4 bits need 5 bytes, rounded up to a multiple of four: 8. Three such rows give
    // the 24 bytes expected below, and index 23 is the last of them.
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 8);
    // The height is reported without the sign that marks top-down rows.
    EXPECT_EQ(ds.dsBm.bmHeight, 3);
    EXPECT_EQ(ds.dsBmih.biSizeImage, 24u);
    EXPECT_EQ(static_cast<uint8_t*>(bits)[23], 0);  // zero-filled
    RGBQUAD got[16] = {};
    // biClrUsed limits the table to 5 entries, though 4 bits could address 16. Entry 4 has red 255
    // - 4 = 251.
    EXPECT_EQ(GetDIBColorTable(s, 0, 16, got), 5u);
    EXPECT_EQ(got[4].rgbRed, 251);
    // Starting at 3 leaves entries 3 and 4, and they are written from the front of got.
    EXPECT_EQ(GetDIBColorTable(s, 3, 16, got), 2u);
    EXPECT_EQ(got[0].rgbBlue, 3);
    EXPECT_TRUE(DeleteObject(s));
    // A deleted handle is refused everywhere.
    EXPECT_FALSE(GetDibSection(s, &ds));
    EXPECT_EQ(GetDIBColorTable(s, 0, 16, got), 0u);
    EXPECT_FALSE(DeleteObject(s));
}

TEST(Palette, EntriesAndRefusals) {
    PALETTEENTRY e[256];
    for (int i = 0; i < 256; ++i) e[i] = PALETTEENTRY{uint8_t(i), uint8_t(i / 2), 0, 0};
    // Counts 0 and 257 lie just outside the accepted range; the next two calls vary the version
    // and the entry pointer.
    EXPECT_EQ(CreatePalette(0x300, 0, e), nullptr);
    EXPECT_EQ(CreatePalette(0x300, 257, e), nullptr);
    EXPECT_EQ(CreatePalette(0x200, 4, e), nullptr);
    EXPECT_EQ(CreatePalette(0x300, 4, nullptr), nullptr);
    HPALETTE p = CreatePalette(0x300, 256, e);
    ASSERT_NE(p, nullptr);
    PALETTEENTRY out[2];
    // Of the 8 entries asked for, only 254 and 255 exist, so out needs room for two. Entry 255 has
    // green 255 / 2 = 127.
    EXPECT_EQ(GetPaletteEntries(p, 254, 8, out), 2u);
    EXPECT_EQ(out[1].peRed, 255);
    EXPECT_EQ(out[1].peGreen, 127);
    // A palette is not a DIB section.
    EXPECT_FALSE(GetDibSection(p, nullptr));
    EXPECT_TRUE(DeleteObject(p));
    // For a live palette this form returns the entry count, so 0 shows that the deleted handle was
    // refused.
    EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 0u);
}

}  // namespace
}  // namespace vandaro
