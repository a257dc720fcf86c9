// The standard module's decoder, loaded as the library loads it and fed real files made with
// Debian's image libraries: every format variant, EXIF orientations, the DCT scale choice,
// alpha over white, and damaged, truncated and oversized files from a guarded mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include <png.h>
#include <zlib.h>

#include "tests/modules/standard/Pictures.h"
#include "tests/modules/standard/StandardModule.h"
#include "tests/support/TestSupport.h"

namespace vandaro::test {
namespace {

// The codes as a host receives them, written out as numbers, so a renumbering in the module makes
// these tests fail.
constexpr int kCorrupt = -22, kTooLarge = -23, kUnknownFormat = -21, kNoPage = -25;

// Four flat grey quadrants with equal R, G and B. Since the three channels agree, the same raster
// is the expected result for grey files of every kind.
Raster Greys(int width, int height) {
    Raster r(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Numbers the quadrants row by row, so the levels are 240 top left, 180 top right, 120
            // bottom left and 60 bottom right.
            const int quadrant = (y >= height / 2) * 2 + (x >= width / 2);
            std::memset(r.At(x, y), 240 - 60 * quadrant, 3);
        }
    return r;
}

// Paints the right half in the top left colour, which leaves only the bottom left quadrant
// different. One-bit palettes can hold no more than two colours, so the 1-bit PNG and BMP variants
// use this picture.
Raster TwoColours(int width, int height) {
    Raster r = Quadrants(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (x >= width / 2) std::memcpy(r.At(x, y), r.At(0, 0), 3);
    return r;
}

// Quadrants with alpha 255, 128, 0 and 64, and the same composed over white.
Raster WithAlpha(const Raster& r) {
    static const uint8_t kAlpha[4] = {255, 128, 0, 64};
    Raster out(r.width, r.height, 4);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            std::memcpy(out.At(x, y), r.At(x, y), 3);
            // The alpha values follow the same row-by-row quadrant numbers as in Greys: opaque top
            // left, half at top right, fully transparent bottom left and a quarter at bottom
            // right.
            out.At(x, y)[3] = kAlpha[(y >= r.height / 2) * 2 + (x >= r.width / 2)];
        }
    return out;
}

Raster OverWhite(const Raster& rgba) {
    Raster out(rgba.width, rgba.height);
    for (int y = 0; y < rgba.height; ++y)
        for (int x = 0; x < rgba.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int a = rgba.At(x, y)[3], v = rgba.At(x, y)[c];
                // Blends with white and rounds to nearest. A value of 200 at alpha 128 gives
                // (25600 + 32385 + 127) / 255 = 227; alpha 255 returns the value itself and alpha
                // 0 gives 255. A decoder that rounds differently can be off by one, which is why
                // blended variants carry a tolerance of 1.
                out.At(x, y)[c] = static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
            }
    return out;
}

// The colours at the centres of the four quadrants must match within the tolerance (lossy
// codecs blur the borders between them).
void ExpectQuadrants(const Raster& got, const Raster& want, int tolerance,
                     const std::string& what) {
    // The sizes are asserted before any pixel is read, because the sample positions come from the
    // wanted picture and could lie outside a smaller decoded one. A failed assertion leaves this
    // helper only; the calling test goes on.
    ASSERT_EQ(got.width, want.width) << what;
    ASSERT_EQ(got.height, want.height) << what;
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
            // For a 64 x 32 picture the samples are at x 16 and 48 and y 8 and 24, well away from
            // the borders between the colours.
            const int x = want.width / 4 + qx * want.width / 2,
                      y = want.height / 4 + qy * want.height / 2;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got.At(x, y)[c], want.At(x, y)[c], tolerance)
                    << what << " quadrant " << qx << "," << qy << " channel " << c;
        }
}

// One file to decode and what must come out. The expected raster is the picture after decoding, so
// transparency is already blended over white in it.
struct Variant {
    // Also steers the comparison: DecodesEveryFormatVariant looks for "alpha" or "rgba" in it when
    // the tolerance is not 0, so renaming a variant can change how strictly it is checked.
    std::string name;
    // Called only when a test wants the file. The folder is for writers that need a path, such as
    // the TIFF one; the others ignore it.
    std::function<std::vector<uint8_t>(const TempDir&)> make;
    Raster expected;
    int tolerance;  // 0: every pixel exact; otherwise quadrant centres within it
    int bitCount;   // of the delivered DIB
};

// The lambdas capture the rasters by value, because they are called after this function has
// returned and its locals are gone. Capturing by reference would leave them dangling.
std::vector<Variant> Variants() {
    const Raster q = Quadrants(64, 32), grey = Greys(64, 32), two = TwoColours(64, 32);
    const Raster alpha = WithAlpha(q), greyAlpha = WithAlpha(grey);
    Raster paletteTrns = q;  // entry 0, the first colour met (top left), is transparent
    // Covers the top left quadrant of the 64 x 32 picture with white, which is what a transparent
    // area shows once it is blended. The palette, RGB and GIF transparency variants share this
    // expectation.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) std::memset(paletteTrns.At(x, y), 255, 3);
    Raster q555 = q;
    // Repeats what a 5-bit channel loses: 200 becomes 25, which widens to (25 * 255 + 15) / 31 =
    // 206, and 255 comes back as 255. The expected picture has to carry that loss for the 16-bit
    // BMP to be compared exactly.
    for (auto& v : q555.pixels)
        v = static_cast<uint8_t>(((v >> 3) * 255 + 15) / 31);  // 5 bits, widened
    // Lossless formats must match exactly and lossy ones only near the quadrant centres. Palette
    // PNGs and GIFs are expected as 24-bit bitmaps, while BMPs of 1, 4 and 8 bits stay at 8 bits
    // per pixel.
    std::vector<Variant> v = {
        {"jpeg baseline", [=](const TempDir&) { return MakeJpeg(q); }, q, 12, 24},
        {"jpeg progressive", [=](const TempDir&) { return MakeJpeg(q, {.progressive = true}); }, q,
         12, 24},
        {"jpeg arithmetic", [=](const TempDir&) { return MakeJpeg(q, {.arithmetic = true}); }, q,
         12, 24},
        {"jpeg grey", [=](const TempDir&) { return MakeJpeg(grey, {.grey = true}); }, grey, 4, 8},
        {"jpeg cmyk", [=](const TempDir&) { return MakeJpeg(q, {.cmyk = true}); }, q, 12, 24},
        {"jpeg ycck", [=](const TempDir&) { return MakeJpeg(q, {.cmyk = true, .ycck = true}); }, q,
         12, 24},
        {"png rgb", [=](const TempDir&) { return MakePng(q); }, q, 0, 24},
        {"png rgb 16", [=](const TempDir&) { return MakePng(q, {.depth = 16}); }, q, 0, 24},
        {"png rgb interlaced", [=](const TempDir&) { return MakePng(q, {.interlaced = true}); }, q,
         0, 24},
        {"png palette 8", [=](const TempDir&) { return MakePng(q, {.colourType = 3}); }, q, 0, 24},
        {"png palette 4", [=](const TempDir&) { return MakePng(q, {.colourType = 3, .depth = 4}); },
         q, 0, 24},
        {"png palette 1",
         [=](const TempDir&) { return MakePng(two, {.colourType = 3, .depth = 1}); }, two, 0, 24},
        {"png palette trns",
         [=](const TempDir&) { return MakePng(q, {.colourType = 3, .trns = true}); }, paletteTrns,
         0, 24},
        {"png rgb trns", [=](const TempDir&) { return MakePng(q, {.trns = true}); }, paletteTrns, 0,
         24},
        {"png grey 8", [=](const TempDir&) { return MakePng(grey, {.colourType = 0}); }, grey, 0,
         8},
        {"png grey 16",
         [=](const TempDir&) { return MakePng(grey, {.colourType = 0, .depth = 16}); }, grey, 0, 8},
        {"png rgba", [=](const TempDir&) { return MakePng(alpha, {.colourType = 6}); },
         OverWhite(alpha), 1, 24},
        {"png rgba 16",
         [=](const TempDir&) { return MakePng(alpha, {.colourType = 6, .depth = 16}); },
         OverWhite(alpha), 1, 24},
        {"png grey alpha", [=](const TempDir&) { return MakePng(greyAlpha, {.colourType = 4}); },
         OverWhite(greyAlpha), 1, 8},
        {"gif", [=](const TempDir&) { return MakeGif(q, false, -1); }, q, 0, 24},
        {"gif interlaced", [=](const TempDir&) { return MakeGif(q, true, -1); }, q, 0, 24},
        {"gif transparent", [=](const TempDir&) { return MakeGif(q, false, 0); }, paletteTrns, 0,
         24},
        {"tiff rgb", [=](const TempDir& t) { return MakeTiff(q, {}, t / "a.tif"); }, q, 0, 24},
        {"tiff rgb 16", [=](const TempDir& t) { return MakeTiff(q, {.depth = 16}, t / "a.tif"); },
         q, 0, 24},
        {"tiff cmyk", [=](const TempDir& t) { return MakeTiff(q, {.cmyk = true}, t / "a.tif"); }, q,
         0, 24},
        {"tiff grey", [=](const TempDir& t) { return MakeTiff(grey, {.grey = true}, t / "a.tif"); },
         grey, 0, 8},
        {"webp", [=](const TempDir&) { return MakeWebp(q, 0); }, q, 0, 24},
        {"webp alpha", [=](const TempDir&) { return MakeWebp(alpha, 0); }, OverWhite(alpha), 1, 24},
        {"bmp 1", [=](const TempDir&) { return MakeBmp(two, 1, false); }, two, 0, 8},
        {"bmp 4", [=](const TempDir&) { return MakeBmp(q, 4, false); }, q, 0, 8},
        {"bmp 8", [=](const TempDir&) { return MakeBmp(q, 8, false); }, q, 0, 8},
        {"bmp 8 rle", [=](const TempDir&) { return MakeBmp(q, 8, false, true); }, q, 0, 8},
        {"bmp 16", [=](const TempDir&) { return MakeBmp(q, 16, false); }, q555, 0, 24},
        {"bmp 24", [=](const TempDir&) { return MakeBmp(q, 24, false); }, q, 0, 24},
        {"bmp 24 top-down", [=](const TempDir&) { return MakeBmp(q, 24, true); }, q, 0, 24},
        {"bmp 32", [=](const TempDir&) { return MakeBmp(q, 32, false); }, q, 0, 24},
    };
    Raster framed(80, 40);  // the screen is white where the frame does not cover it
    std::memset(framed.pixels.data(), 255, framed.pixels.size());
    // Copies each 64-pixel row of the frame to column 10, five rows down, matching the offsets
    // given to MakeGif below. The frame then covers columns 10 to 73 and rows 5 to 36.
    for (int y = 0; y < 32; ++y) std::memcpy(framed.At(10, y + 5), q.At(0, y), 64 * 3);
    v.push_back({"gif frame on a larger screen",
                 [=](const TempDir&) { return MakeGif(q, false, -1, 80, 40, 10, 5); }, framed, 0,
                 24});
    v.push_back({"webp animation",
                 [=](const TempDir&) {
                     // The second frame is mirrored, so delivering it instead of the first would
                     // put the wrong colours in the quadrants and fail the exact comparison.
                     return MakeAnimatedWebp({q, FlipLeftRight(q)});
                 },
                 q, 0, 24});
    // HEIF is lossy and goes through YCbCr 4:2:0.
    v.push_back({"heic", [=](const TempDir&) { return MakeHeif(q, false, 0); }, q, 16, 24});
    v.push_back({"avif", [=](const TempDir&) { return MakeHeif(q, true, 0); }, q, 16, 24});
    return v;
}

TEST(StandardDecoder, DescribesItsFormatsAndExtensions) {
    const TPI_PlugInInfo* info = nullptr;
    ASSERT_EQ(StandardModule::Get().getPlugInInfo(&info), 0);
    ASSERT_NE(info, nullptr);
    // Codes and extensions are gathered over all the formats first, so the checks after the loop
    // do not depend on which entry lists what or in which order.
    std::set<uint32_t> codes;
    std::set<std::string> extensions;
    for (int i = 0; i < info->formatCount; ++i) {
        const TPI_FormatEntry& f = info->formats[i];
        codes.insert(f.formatCode);
        ASSERT_NE(f.extensions, nullptr);
        bool hasDefault = false;
        // The extensions are zero-terminated strings laid end to end, with an empty string closing
        // the list. From "jpg" the step is 4 bytes to the next one; without the closing empty
        // string the walk would run past the list.
        for (const char* e = f.extensions; *e; e += std::strlen(e) + 1) {
            extensions.insert(e);
            // Each format's default extension has to appear in that format's own list, not just
            // somewhere among all of them.
            hasDefault = hasDefault || std::string(e) == f.defaultExtension;
        }
        EXPECT_TRUE(hasDefault) << f.formatName;
    }
    // The letters are packed with the first in the lowest byte: 0x4A is J, 0x50 is P and 0x47 is
    // G.
    EXPECT_TRUE(codes.count(0x47504A));  // "JPG"
    for (const char* e : {"jpg", "jpeg", "png", "gif", "tif", "tiff", "webp", "bmp"})
        EXPECT_TRUE(extensions.count(e)) << e;
    // Debian's libheif decodes HEVC and AV1, so both are listed.
    EXPECT_TRUE(extensions.count("heic"));
    EXPECT_TRUE(extensions.count("avif"));
}

TEST(StandardDecoder, DecodesEveryFormatVariant) {
    TempDir dir;
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.name);
        const std::vector<uint8_t> bytes = v.make(dir);
        // A writer that yields no bytes fails the test here instead of skipping the variant, so a
        // missing encoder is reported as such and not as a decoding error.
        ASSERT_FALSE(bytes.empty()) << "no encoder for " << v.name;
        Decoded d = DecodeWithModule(bytes);
        ASSERT_TRUE(d.ok()) << d.openResult << " " << d.decodeResult;
        EXPECT_EQ(d.pageWidth, v.expected.width);
        EXPECT_EQ(d.pageHeight, v.expected.height);
        EXPECT_EQ(d.bitCount, v.bitCount);
        // There are three levels of strictness: every pixel exact, every pixel within the rounding
        // of the alpha blend, or only the quadrant centres for lossy codecs.
        if (v.tolerance == 0)
            EXPECT_EQ(MaxDifference(d.picture, v.expected), 0);
        else if (v.name.find("alpha") != std::string::npos ||
                 v.name.find("rgba") != std::string::npos)
            EXPECT_LE(MaxDifference(d.picture, v.expected), v.tolerance);
        else
            ExpectQuadrants(d.picture, v.expected, v.tolerance, v.name);
        // The module answers 1 when the stored picture was already upright and 0 when it had to be
        // turned, as the orientation test below also expects.
        EXPECT_EQ(d.autoRotated, 1) << "nothing to turn";
    }
}

TEST(StandardDecoder, GreyPicturesComeOutAsEightBitGrey) {
    TempDir dir;
    const Raster grey = Greys(32, 32);
    // Each of these files stores a single grey channel. The grey flag is checked besides the bit
    // count, since an 8-bit bitmap could also hold a colour palette.
    for (const auto& bytes : {MakeJpeg(grey, {.grey = true}), MakePng(grey, {.colourType = 0}),
                              MakeTiff(grey, {.grey = true}, dir / "g.tif")}) {
        Decoded d = DecodeWithModule(bytes);
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d.bitCount, 8);
        EXPECT_TRUE(d.grey);
    }
}

TEST(StandardDecoder, TurnsEveryOrientationUpright) {
    TempDir dir;
    // The sides differ so that a missing quarter turn shows in the size as well: orientations 5 to
    // 8 are stored as 32 x 64 and must still come out as 64 x 32.
    const Raster upright = Quadrants(64, 32);
    for (int o = 1; o <= 8; ++o) {
        // Stores the picture the way orientation o describes it, so applying the turn once
        // restores the upright one. Skipping it or applying it twice moves the quadrants for the
        // quarter turns.
        const Raster stored = StoredFor(upright, o);
        struct Case {
            const char* name;
            std::vector<uint8_t> bytes;
            int tolerance;
        } cases[] = {
            {"jpeg", MakeJpeg(stored, {.orientation = o}), 12},
            {"tiff", MakeTiff(stored, {.orientation = o}, dir / "o.tif"), 0},
            {"webp", MakeWebp(stored, o), 0},
            {"heic", MakeHeif(stored, false, o), 16},
            // The EXIF copy of the turn is not applied a second time.
            {"heic with exif", MakeHeif(stored, false, o, true), 16},
        };
        // Index 4 is the "heic with exif" case and must follow any reordering of the table. The
        // check proves that the file really holds an EXIF block; without one the case would merely
        // repeat the plain HEIC. The end pointer leaves out the string's terminating zero.
        const std::vector<uint8_t>& withExif = cases[4].bytes;
        ASSERT_NE(std::search(withExif.begin(), withExif.end(), "Exif", "Exif" + 4),
                  withExif.end());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " orientation " + std::to_string(o));
            ASSERT_FALSE(c.bytes.empty());
            Decoded d = DecodeWithModule(c.bytes);
            ASSERT_TRUE(d.ok()) << d.openResult << " " << d.decodeResult;
            EXPECT_EQ(d.pageWidth, 64);
            EXPECT_EQ(d.pageHeight, 32);
            ExpectQuadrants(d.picture, upright, c.tolerance, c.name);
            // Only orientation 1 needs no turn, so every other value must report 0.
            EXPECT_EQ(d.autoRotated, o == 1 ? 1 : 0);
        }
    }
}

TEST(StandardDecoder, PicksTheSmallestDctScaleThatCoversTheTarget) {
    const std::vector<uint8_t> landscape = MakeJpeg(Quadrants(1600, 1200), {.quality = 70});
    // The album box fits 1600 x 1200 into these targets; each side of the decoded picture is
    // ceil(side * n / 8) for the smallest n that still covers the target.
    struct Case {
        // Both sides must reach the target. For 201 x 150, n = 1 gives 200 x 150, one pixel short,
        // so n = 2 gives 400 x 300. For 1024 x 768, n = 5 stops at a width of 1000 and n = 6 gives
        // 1200 x 900. For 100 x 600 the height decides and n = 4. Targets larger than the picture,
        // or 0 x 0, give full size.
        int32_t tw, th, w, h;
    } cases[] = {
        {200, 150, 200, 150},     {201, 150, 400, 300}, {800, 600, 800, 600},
        {1024, 768, 1200, 900},   {100, 600, 800, 600}, {0, 0, 1600, 1200},
        {3200, 2400, 1600, 1200}, {7, 5, 200, 150},
    };
    for (const Case& c : cases) {
        Decoded d = DecodeWithModule(landscape, c.tw, c.th);
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d.picture.width, c.w) << c.tw << "x" << c.th;
        EXPECT_EQ(d.picture.height, c.h) << c.tw << "x" << c.th;
        // The page information reports the full width whatever scale the decode picks.
        EXPECT_EQ(d.pageWidth, 1600);
    }
    // A portrait picture stored on its side: the target is of the upright picture, so the
    // stored sides are compared with the swapped target.
    const std::vector<uint8_t> turned =
        MakeJpeg(StoredFor(Quadrants(1600, 1200), 6), {.quality = 70, .orientation = 6});
    // The stored picture is 1200 x 1600, so the swapped target of 600 x 800 gives n = 4 and an
    // upright 800 x 600. Compared without the swap, 800 against the stored width of 1200 would
    // need n = 6 and give 1200 x 900.
    Decoded d = DecodeWithModule(turned, 800, 600);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.picture.width, 800);
    EXPECT_EQ(d.picture.height, 600);
    ExpectQuadrants(d.picture, Quadrants(800, 600), 12, "turned and scaled");
}

// A BMP file of the header size, bit count and compression given, with the bytes that follow the
// 40 header bytes every form shares (masks, palette) and the pixel bytes.
std::vector<uint8_t> HandMadeBmp(uint32_t headerSize, int32_t width, int32_t height, int bits,
                                 uint32_t compression, const std::vector<uint8_t>& afterHeader,
                                 const std::vector<uint8_t>& pixels) {
    // Starts with the 14-byte file header and the picture header, all zero, so every field not set
    // below reads as 0.
    std::vector<uint8_t> b(14 + headerSize, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        // BMP fields are little-endian, so the lowest byte goes first.
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(14, headerSize);
    put32(18, static_cast<uint32_t>(width));
    // A negative height marks rows stored from the top down; the cast keeps its two's complement
    // bits, so -2 is written as FE FF FF FF.
    put32(22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bits);
    put32(30, compression);
    // Masks of a V4 header live in it (bytes 40..55 of the header); a 40-byte header's follow it.
    if (headerSize >= 56) {
        // The first 16 bytes of afterHeader are taken as the four masks, so callers using a header
        // of 56 bytes or more must pass at least that many. Whatever follows them goes behind the
        // header.
        std::copy(afterHeader.begin(), afterHeader.begin() + 16, b.begin() + 14 + 40);
        b.insert(b.end(), afterHeader.begin() + 16, afterHeader.end());
    } else {
        b.insert(b.end(), afterHeader.begin(), afterHeader.end());
    }
    // The size at this moment is the offset of the pixels, so this must run after the masks and
    // palette are added and before the pixels are. The whole file size is written last. For the
    // RLE4 file below the offset is 14 + 40 + 64 = 118 and the size 128.
    put32(10, static_cast<uint32_t>(b.size()));
    b.insert(b.end(), pixels.begin(), pixels.end());
    put32(2, static_cast<uint32_t>(b.size()));
    return b;
}

TEST(StandardDecoder, DecodesBmpBitFieldsWithAlphaAndRle4) {
    // V4 header, 32-bit bit fields with an alpha mask: opaque red, half-transparent green
    // (composed over white), then a top-down second row of blue with alpha 0 (white) and grey.
    const std::vector<uint8_t> masks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF};
    const std::vector<uint8_t> pixels = {
        0,   0, 255, 255, 0,  255, 0,  128,   // top row (B, G, R, A)
        255, 0, 0,   0,   90, 90,  90, 255};  // bottom row
    // 108 is the V4 header size, compression 3 means bit fields, and the height of -2 makes the
    // first pixel row the top one.
    Decoded d = DecodeWithModule(HandMadeBmp(108, 2, -2, 32, 3, masks, pixels));
    ASSERT_TRUE(d.ok());
    Raster want(2, 2);
    // In R, G, B order after blending. The green pixel at alpha 128 gets (255 * 127 + 127) / 255 =
    // 127 in red and blue, and the blue pixel at alpha 0 vanishes into white.
    const uint8_t expected[4][3] = {{255, 0, 0}, {127, 255, 127}, {255, 255, 255}, {90, 90, 90}};
    for (int i = 0; i < 4; ++i) std::memcpy(want.At(i % 2, i / 2), expected[i], 3);
    EXPECT_LE(MaxDifference(d.picture, want), 1);

    // RLE4, 5 x 2, bottom-up: row 0 (the bottom) a run of 5 pixels alternating 1 and 2, row 1
    // an absolute run of 3 pixels (3, 0, 1) padded to a word, then the end of the bitmap.
    std::vector<uint8_t> palette(16 * 4, 0);
    const uint8_t colours[4][3] = {{0, 0, 0}, {200, 10, 10}, {10, 200, 10}, {10, 10, 200}};
    // Palette entries are stored as B, G, R and a zero byte, while the table above is in R, G, B
    // order. Entries 4 to 15 stay black.
    for (int i = 0; i < 4; ++i)
        palette[4 * i] = colours[i][2], palette[4 * i + 1] = colours[i][1],
                    palette[4 * i + 2] = colours[i][0];
    const std::vector<uint8_t> rle = {5, 0x12, 0, 0, 0, 3, 0x30, 0x10, 0, 1};
    d = DecodeWithModule(HandMadeBmp(40, 5, 2, 4, 2, palette, rle));
    ASSERT_TRUE(d.ok());
    // The palette indexes expected in each row. The end of the bitmap comes after three pixels of
    // the top row, so its last two are never written and must show entry 0.
    const int bottom[5] = {1, 2, 1, 2, 1}, top[5] = {3, 0, 1, 0, 0};
    for (int x = 0; x < 5; ++x) {
        // File row 0 is the bottom one, hence y = 1 here. Red tells entry 1 (200) from entry 2
        // (10), and in the top row blue tells entry 3 (200) from 0 and 1.
        EXPECT_EQ(d.picture.At(x, 1)[0], colours[bottom[x]][0]) << x;
        EXPECT_EQ(d.picture.At(x, 0)[2], colours[top[x]][2]) << x;
    }
    // The same stream cut before its end-of-bitmap escape is damaged.
    const std::vector<uint8_t> cut(rle.begin(), rle.end() - 2);
    EXPECT_LT(DecodeWithModule(HandMadeBmp(40, 5, 2, 4, 2, palette, cut)).decodeResult, 0);
}

TEST(StandardDecoder, DecodesEveryTiffPage) {
    TempDir dir;
    const Raster q = Quadrants(64, 32);
    const std::vector<uint8_t> bytes = MakeTiff(q, {.pages = 3}, dir / "p.tif");
    for (int page = 0; page < 3; ++page) {
        Decoded d = DecodeWithModule(bytes, 0, 0, page);
        ASSERT_TRUE(d.ok()) << page;
        EXPECT_EQ(d.pageCount, 3);
        // Page 1 holds the mirrored picture and pages 0 and 2 the plain one, so delivering the
        // first page for every request fails on page 1.
        EXPECT_EQ(MaxDifference(d.picture, page % 2 ? FlipLeftRight(q) : q), 0) << page;
    }
    // Pages count from 0, so 3 is the first one past the end of this file, and 1 is past the end
    // of a PNG, which has a single page.
    EXPECT_EQ(DecodeWithModule(bytes, 0, 0, 3).decodeResult, kNoPage);
    EXPECT_EQ(DecodeWithModule(MakePng(q), 0, 0, 1).decodeResult, kNoPage);
}

// Patches a big-endian or little-endian value into a copy of the bytes.
std::vector<uint8_t> Patched(std::vector<uint8_t> b, size_t at,
                             std::initializer_list<uint8_t> bytes) {
    // Writes the bytes one after another in the order given, so the caller chooses the byte order.
    // A position past the end throws through at() and never writes outside the vector.
    for (uint8_t v : bytes) b.at(at++) = v;
    return b;
}

size_t FindMarker(const std::vector<uint8_t>& b, uint8_t marker) {
    // Starts behind the two bytes that open a JPEG and answers the position of the 0xFF, or npos
    // when there is no match. It is a plain byte search that does not follow segment lengths, so
    // the first matching pair wins.
    for (size_t i = 2; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == marker) return i;
    return std::string::npos;
}

TEST(StandardDecoder, RefusesPicturesOverThePixelLimitAtOpen) {
    const Raster q = Quadrants(64, 32);
    std::vector<uint8_t> jpeg = MakeJpeg(q);
    // 0xC0 is the baseline frame header, the kind that holds the picture's size.
    const size_t sof = FindMarker(jpeg, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    // The marker, the segment length and the sample precision take 5 bytes; then come height and
    // width, big-endian. 0x7530 is 30000.
    jpeg = Patched(jpeg, sof + 5, {0x75, 0x30, 0x75, 0x30});  // 30000 x 30000

    std::vector<uint8_t> png =
        Patched(MakePng(q), 16, {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20});  // 20000^2
    // A PNG chunk's checksum covers its type and data: 4 + 13 bytes from offset 12, stored at
    // offset 29. It is renewed after the sides are patched, since a wrong checksum could get the
    // file refused as damaged before its size matters.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + 12, 17));
    png =
        Patched(png, 29, {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});

    // The two 16-bit screen sides follow the six signature bytes, so this claims 65535 x 65535.
    const std::vector<uint8_t> gif = Patched(MakeGif(q, false, -1), 6, {0xFF, 0xFF, 0xFF, 0xFF});
    const std::vector<uint8_t> bmp =
        Patched(MakeBmp(q, 24, false), 18, {0x20, 0x4E, 0, 0, 0x20, 0x4E, 0, 0});

    // VP8L header: signature 0x2F, then 14 bits of width - 1 and 14 of height - 1.
    std::vector<uint8_t> webp = MakeWebp(q, 0);
    ASSERT_EQ(std::memcmp(webp.data() + 12, "VP8L", 4), 0);
    // The fields hold each side less one, so this claims 16384 x 16384, the most the format can
    // express.
    const uint32_t packed = 16383u | 16383u << 14;
    // The 28 bits of the sides fill three bytes and the low half of the fourth. The upper half of
    // that byte holds other header bits and is kept from the original.
    webp = Patched(webp, 21,
                   {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16),
                    uint8_t((webp[24] & 0xF0) | (packed >> 24))});

    // A TIFF directory that claims 20000 x 20000 grey pixels in one strip.
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 9, 0};
    // Appends one 12-byte directory entry with a count of 1 and its value held inline,
    // little-endian. The number of calls has to match the 9 in the header above.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        const uint8_t e[12] = {uint8_t(tag),
                               uint8_t(tag >> 8),
                               uint8_t(type),
                               0,
                               1,
                               0,
                               0,
                               0,
                               uint8_t(value),
                               uint8_t(value >> 8),
                               uint8_t(value >> 16),
                               uint8_t(value >> 24)};
        tiff.insert(tiff.end(), e, e + 12);
    };
    // The tags must rise, as TIFF asks. They give width, height, 8 bits, no compression, black as
    // zero, the strip's offset, one sample per pixel, all rows in one strip, and its length of
    // 20000 * 20000 bytes.
    entry(256, 4, 20000);
    entry(257, 4, 20000);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, 8);
    entry(277, 3, 1);
    entry(278, 4, 20000);
    entry(279, 4, 400000000);
    // A next-directory offset of 0 ends the list of pages.
    tiff.insert(tiff.end(), {0, 0, 0, 0});

    for (const auto& [name, bytes] :
         std::vector<std::pair<std::string, std::vector<uint8_t>>>{{"jpeg", jpeg},
                                                                   {"png", png},
                                                                   {"gif", gif},
                                                                   {"bmp", bmp},
                                                                   {"webp", webp},
                                                                   {"tiff", tiff}})
        EXPECT_EQ(DecodeWithModule(bytes).openResult, kTooLarge) << name;
}

TEST(StandardDecoder, RefusesAHeifGridWhoseCanvasIsFarLargerThanItsItems) {
    // Found by fuzzing: an 878-byte HEIC whose damaged grid makes libheif allocate a canvas of
    // gigabytes while the item's ispe claims 8 x 16 (2.3 GB and 16 s before a size check
    // refused it). The grid's description reaches past its idat box: refused at open.
    const std::vector<uint8_t> bomb =
        ReadFile(SourceDir() + "/tests/modules/standard/data/grid-canvas-bomb.heic");
    // The patches below use fixed offsets into this very file, so its size is checked first, then
    // the bytes found at two of those places.
    ASSERT_EQ(bomb.size(), 878u);
    EXPECT_EQ(DecodeWithModule(bomb).openResult, kCorrupt);

    // The same file mended to a well-formed grid description in idat (base offset 0, eight
    // bytes: version, flags, one row, one column, 16-bit sides): a canvas under the pixel limit
    // opens; one over it, though each side is far below what libheif allows, is refused at
    // open, before any tile is decoded.
    ASSERT_EQ(std::memcmp(bomb.data() + 0x5b, "idat", 4), 0);
    ASSERT_EQ(bomb[0x94], 7);  // the grid item's base offset
    // Sets the base offset to 0 and rewrites the idat content, which begins right after the box
    // name at 0x5b + 4 = 0x5f. Rows and columns are stored less one, so their zero bytes mean one
    // each; 12000 is written as 2E E0.
    auto grid = [&](uint16_t width, uint16_t height) {
        return Patched(Patched(bomb, 0x94, {0}), 0x5f,
                       {0, 0, 0, 0, uint8_t(width >> 8), uint8_t(width), uint8_t(height >> 8),
                        uint8_t(height)});
    };
    // 12000 x 12000 is 144 million pixels and already over the limit. A side of zero counts as
    // damage, not as a size refusal.
    struct Case {
        uint16_t width, height;
        int openResult;
    } cases[] = {
        {64, 64, 0}, {12000, 12000, kTooLarge}, {16000, 16000, kTooLarge}, {0, 64, kCorrupt}};
    for (const Case& c : cases)
        EXPECT_EQ(DecodeWithModule(grid(c.width, c.height)).openResult, c.openResult)
            << c.width << "x" << c.height;
}

TEST(StandardDecoder, AHeifPictureWithALongSideUnderThePixelLimitDecodes) {
    // 17000 x 96: a side over 16384, a few pixels in all.
    Raster strip(17000, 96);
    for (int y = 0; y < strip.height; ++y)
        for (int x = 0; x < strip.width; ++x) {
            uint8_t* p = strip.At(x, y);
            p[0] = x < 8500 ? 200 : 30, p[1] = 90, p[2] = x < 8500 ? 30 : 200;
        }
    const std::vector<uint8_t> avif = MakeHeif(strip, true, 0);
    ASSERT_FALSE(avif.empty());
    Decoded d = DecodeWithModule(avif);
    ASSERT_TRUE(d.ok()) << d.openResult << " " << d.decodeResult;
    EXPECT_EQ(d.pageWidth, 17000);
    EXPECT_EQ(d.pageHeight, 96);
    ASSERT_EQ(d.picture.width, 17000);
    // Two columns on each side of the colour change at 8500, far enough from it not to be blurred.
    // Red and blue swap there, while green is 90 throughout and is not compared.
    for (int x : {100, 8000, 9000, 16900}) {
        EXPECT_NEAR(d.picture.At(x, 48)[0], strip.At(x, 48)[0], 16) << x;
        EXPECT_NEAR(d.picture.At(x, 48)[2], strip.At(x, 48)[2], 16) << x;
    }
}

TEST(StandardDecoder, InterlacedSixteenBitPngsKeepEveryRowInPlace) {
    // Every pixel different, sides that leave some of the seven passes short.
    Raster rgba(13, 11, 4);
    for (int y = 0; y < rgba.height; ++y)
        for (int x = 0; x < rgba.width; ++x) {
            uint8_t* p = rgba.At(x, y);
            // Red alone differs in all 143 pixels: the pixel number stays below 256 and
            // multiplying by the odd 7 keeps the values distinct modulo 256. The grey pictures
            // below are made from red, so a misplaced row shows in them too.
            p[0] = uint8_t((y * 13 + x) * 7), p[1] = uint8_t(255 - y * 20), p[2] = uint8_t(x * 19);
            // Alpha falls from 255 to 113, one step per pixel, so no pixel is fully transparent
            // and hides its colour behind white.
            p[3] = uint8_t(255 - (y * 13 + x));
        }
    Raster rgb(rgba.width, rgba.height), grey(rgba.width, rgba.height),
        greyAlpha(rgba.width, rgba.height, 4);
    for (int y = 0; y < rgba.height; ++y)
        for (int x = 0; x < rgba.width; ++x) {
            std::memcpy(rgb.At(x, y), rgba.At(x, y), 3);
            std::memset(grey.At(x, y), rgba.At(x, y)[0], 3);
            std::memset(greyAlpha.At(x, y), rgba.At(x, y)[0], 3);
            greyAlpha.At(x, y)[3] = rgba.At(x, y)[3];
        }
    struct Case {
        const char* name;
        int colourType;
        // Refers to the rasters above, which outlive the table. The expected picture is held by
        // value because OverWhite returns a temporary.
        const Raster& source;
        Raster expected;
        int tolerance;
    } cases[] = {
        {"grey", 0, grey, grey, 0},
        {"rgb", 2, rgb, rgb, 0},
        {"grey alpha", 4, greyAlpha, OverWhite(greyAlpha), 1},
        {"rgba", 6, rgba, OverWhite(rgba), 1},
    };
    for (const Case& c : cases) {
        // The same source is written at both depths and both must give the same 8-bit result.
        for (int depth : {8, 16}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(depth));
            Decoded d = DecodeWithModule(MakePng(
                c.source, {.colourType = c.colourType, .depth = depth, .interlaced = true}));
            ASSERT_TRUE(d.ok()) << d.openResult << " " << d.decodeResult;
            EXPECT_LE(MaxDifference(d.picture, c.expected), c.tolerance);
            // Bit 2 of a PNG colour type marks colour, so types 2 and 6 give 24 bits and types 0
            // and 4 give 8.
            EXPECT_EQ(d.bitCount, c.colourType & 2 ? 24 : 8);
        }
    }
}

TEST(StandardDecoder, AGifScreenWithOneSideZeroGivesTheFrameAloneInPageAndDecode) {
    const Raster frame = Quadrants(61, 41);
    struct Case {
        // One zero side is enough to drop the whole screen, the other side and the frame's offset
        // included. With 100 x 0 and the frame at (7, 3), the page is 61 x 41, neither 100 wide
        // nor 68 x 44.
        int screenWidth, screenHeight, left, top;
    } cases[] = {{100, 0, 0, 0}, {0, 50, 0, 0}, {0, 0, 0, 0}, {100, 0, 7, 3}, {0, 0, 7, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
        // Written on a screen that holds the frame, then the screen's sides patched (the
        // logical screen descriptor follows the six signature bytes, little-endian).
        const std::vector<uint8_t> gif =
            Patched(MakeGif(frame, false, -1, 128, 64, c.left, c.top), 6,
                    {uint8_t(c.screenWidth), uint8_t(c.screenWidth >> 8), uint8_t(c.screenHeight),
                     uint8_t(c.screenHeight >> 8)});
        Decoded d = DecodeWithModule(gif);
        ASSERT_TRUE(d.ok()) << d.openResult << " " << d.decodeResult;
        EXPECT_EQ(d.pageWidth, 61);
        EXPECT_EQ(d.pageHeight, 41);
        EXPECT_EQ(MaxDifference(d.picture, frame), 0);
    }
}

TEST(StandardDecoder, RefusesWhatIsNoPicture) {
    const StandardModule& m = StandardModule::Get();
    EXPECT_EQ(DecodeWithModule(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}).openResult,
              kUnknownFormat);
    // Zeros match no signature. The three bytes that follow are the start of a JPEG and nothing
    // more, so any failure code is accepted for them.
    EXPECT_EQ(DecodeWithModule(std::vector<uint8_t>(4096, 0)).openResult, kUnknownFormat);
    EXPECT_LT(DecodeWithModule(std::vector<uint8_t>{0xFF, 0xD8, 0xFF}).openResult, 0);
    // Starts as a value that is not null, so the check after the failed open proves that the
    // module cleared it.
    TPI_HIMAGE image = reinterpret_cast<TPI_HIMAGE>(1);
    TPI_OpenRecord empty{0, "", nullptr, 0, nullptr, nullptr};
    EXPECT_LT(m.openImage(&empty, &image), 0);
    EXPECT_EQ(image, nullptr);
    EXPECT_LT(m.openImage(nullptr, &image), 0);
    // A source that says its bytes are not all there is not read.
    const std::vector<uint8_t> png = MakePng(Quadrants(8, 8));
    auto never = [](void*, uint32_t, uint32_t*) { return 0; };
    TPI_OpenRecord partial{0, "", png.data(), static_cast<uint32_t>(png.size()), never, nullptr};
    // The bytes are a complete PNG, so only the callback's answer of 0 can cause the refusal. The
    // same bytes open below once the callback answers 1.
    EXPECT_LT(m.openImage(&partial, &image), 0);
    auto always = [](void*, uint32_t, uint32_t*) { return 1; };
    TPI_OpenRecord whole{0, "", png.data(), static_cast<uint32_t>(png.size()), always, nullptr};
    ASSERT_EQ(m.openImage(&whole, &image), 0);
    // Only the successful open produced a handle, so it is the only one closed.
    m.closeImage(image);
    char text[64] = {};
    ASSERT_EQ(m.getError(kTooLarge, text, sizeof text), 0);
    EXPECT_NE(std::string(text).find("pixels"), std::string::npos);
}

// Every variant as finished bytes, plus a JPEG with orientation 6, so the damage tests also reach
// EXIF data and the turning of the picture. The files are made anew on each call.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Fixtures(const TempDir& dir) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    for (const Variant& v : Variants()) out.emplace_back(v.name, v.make(dir));
    out.emplace_back("jpeg exif", MakeJpeg(Quadrants(64, 32), {.orientation = 6}));
    return out;
}

TEST(StandardDecoder, TruncatedFilesFailWithoutReadingPastTheEnd) {
    TempDir dir;
    for (const auto& [name, bytes] : Fixtures(dir)) {
        for (int percent : {5, 25, 50, 75}) {
            // Multiplies before dividing, so small files keep a sensible length: 150 bytes at 25
            // percent leave 37.
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() * percent / 100);
            Decoded d = DecodeWithModule(cut);
            // Some formats notice the missing data at open and others only while decoding, so a
            // failure at either stage is accepted, but success at both is not.
            EXPECT_TRUE(d.openResult < 0 || d.decodeResult < 0)
                << name << " cut to " << percent << "%";
        }
    }
}

TEST(StandardDecoder, DamagedFilesNeverCrashOrDeliverABadBitmap) {
    TempDir dir;
    // A fixed start makes the sequence of damage the same on every run, so a failure can be
    // repeated. Adding or reordering variants shifts the sequence for those that follow.
    uint32_t seed = 7;
    // A linear congruential generator; the product wraps at 32 bits, which is well defined for
    // unsigned values.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (const auto& [name, bytes] : Fixtures(dir)) {
        for (int round = 0; round < 24; ++round) {
            std::vector<uint8_t> damaged = bytes;
            // Between 1 and 8 changes a round. Each is an XOR with 1 to 255, never 0, so each one
            // alters the byte it hits.
            const int flips = 1 + static_cast<int>(next() % 8);
            for (int i = 0; i < flips; ++i)
                damaged[next() % damaged.size()] ^= static_cast<uint8_t>(1 + next() % 255);
            // Either answer is fine; a delivered bitmap is checked by DecodeWithModule.
            Decoded d = DecodeWithModule(damaged, 32, 16);
            // Failures are negative and success is 0, so a positive code would be one that no
            // caller expects.
            EXPECT_LE(d.openResult, 0) << name;
            EXPECT_LE(d.decodeResult, 0) << name;
        }
    }
}

TEST(StandardDecoder, SignatureNotExtensionPicksTheCodec) {
    const StandardModule& m = StandardModule::Get();
    const std::vector<uint8_t> png = MakePng(Quadrants(64, 32));
    GuardedBytes mapped(png);
    // The name claims a JPEG while the bytes are a PNG. Opening succeeds only if the content
    // decides, because a JPEG decoder would reject these bytes. The mapping outlives the handle,
    // which is closed below.
    TPI_OpenRecord open{
        TPI_OPEN_NAME_FLAG, "/photos/holiday.jpg", mapped.data(), mapped.size(), nullptr, nullptr};
    TPI_HIMAGE image = nullptr;
    ASSERT_EQ(m.openImage(&open, &image), 0);
    TPI_ImageInfo info{};
    EXPECT_GE(m.getImageInfo(image, &info), 0);
    EXPECT_EQ(info.pageCount, 1);
    // A PNG made without metadata has no block to hand out, so the field must be null.
    EXPECT_EQ(info.block, nullptr);
    m.closeImage(image);
}

}  // namespace
}  // namespace vandaro::test
