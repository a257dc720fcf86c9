// The image object against real decoder modules: the described-picture decoder
// (tests/support/modules/pictures) for sizes, depths, vector pictures and failures, the standard module
// for a real photo. Each test has a plug-in manager of its own on a folder of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "filters/ScaleBitmap.h"
#include "image/object/IImage.h"
#include "plugins/PlugInManager.h"
#include "tests/modules/standard/Pictures.h"
#include "tests/support/TestSupport.h"

namespace vandaro::test {
namespace {

namespace fs = std::filesystem;

class ImageObject : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TPI_TEST_LOG", (dir_ / "calls.log").c_str(), 1);
        fs::create_directory(dir_ / "plugins");
        fs::copy_file(BinaryDir() + "/tests/support/modules/pictures/ID_Pictures.tpi",
                      dir_ / "plugins/ID_Pictures.tpi");
        CopyBuiltModule("IDE_Standard.tpi", dir_ / "plugins");
        manager_ = std::make_unique<PlugInManager>();
        manager_->Setup(HostRecord{nullptr, "Tarrowin", "vdrlib"});
        manager_->folders.clear();
        manager_->AddFolder(dir_ / "plugins");
        manager_->ScanFolders(kKindsAll);
    }
    void TearDown() override { unsetenv("TPI_TEST_LOG"); }

    std::string Picture(const std::string& name, const std::string& words) {
        std::string path = dir_ / name;
        // The leading "vtst" marks the file for the pictures module; the tests that write files
        // without it get kImageNoDecoder. A name used twice in a test overwrites the earlier file.
        WriteFile(path, "vtst " + words + "\n");
        return path;
    }
    // Whole lines are compared, and the count covers the log since it was begun or last removed. A
    // later expectation in the same test therefore includes earlier calls. A missing log counts as
    // 0.
    int Count(const std::string& line) {
        std::ifstream in(dir_ / "calls.log");
        int n = 0;
        for (std::string l; std::getline(in, l);) n += l == line;
        return n;
    }
    // Decodes page 0 for a box and answers the image object.
    std::unique_ptr<IImage> Decoded(const std::string& path, DecodeRequest request) {
        // The image keeps using the fixture's manager, so it must be gone before the fixture is. A
        // failed decode is reported with its result code, but the image is still returned.
        auto image = std::make_unique<IImage>(path.c_str(), manager_.get());
        EXPECT_EQ(image->Decode(request), 1) << path << " " << image->lastResult;
        return image;
    }
    // The pixels behind bmBits belong to the DIB, so they may be read only while the image still
    // holds it. If the query fails, the test is marked failed and a zeroed record comes back.
    static DIBSECTION Section(HBITMAP dib) {
        DIBSECTION s{};
        EXPECT_TRUE(GetDibSection(dib, &s));
        return s;
    }

    // Members are destroyed in reverse order: the manager goes first, while the folder with its
    // modules still exists, then the folder, then the hives.
    ScopedHives hives_;
    TempDir dir_;
    std::unique_ptr<PlugInManager> manager_;
};

TEST(FittedSize, KeepsTheAspectAndNeverEnlarges) {
    struct Case {
        int32_t w, h, bw, bh, fw, fh;
    } cases[] = {
        {4000, 3000, 800, 800, 800, 600},  {600, 800, 800, 800, 600, 800},
        {4000, 3000, 0, 600, 800, 600},    {3000, 4000, 800, 800, 600, 800},
        {4000, 3000, 0, 0, 4000, 3000},    {4000, 10, 100, 100, 100, 1},
        {0, 300, 100, 100, 0, 300},        {3088, 2056, 1024, 768, 1024, 682},
        {2056, 3088, 1024, 768, 511, 768}, {1000, 1000, 800, 800, 800, 800},
    };
    for (const Case& c : cases) {
        int32_t w = -1, h = -1;
        FittedSize(c.w, c.h, c.bw, c.bh, &w, &h);
        EXPECT_EQ(w, c.fw) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
        EXPECT_EQ(h, c.fh) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
    }
}

TEST(ScaleModeChoice, FollowsThePageAgainstTheTarget) {
    BitmapBufferPtr colour(
        BitmapBuffer::CreateBitmap(10, 10, 24, 0, nullptr, nullptr, false, kBitmapOwnPixels));
    BitmapBufferPtr grey(
        BitmapBuffer::CreateBitmap(10, 10, 8, 0, nullptr, nullptr, false, kBitmapOwnPixels));
    BitmapBufferPtr palette4(
        BitmapBuffer::CreateBitmap(10, 10, 4, 0, nullptr, nullptr, false, kBitmapOwnPixels));
    struct Case {
        int32_t pw, ph, tw, th;
        bool fast;
        const BitmapBuffer* bitmap;
        int32_t mode;
    } cases[] = {
        {4000, 3000, 800, 600, false, colour.get(), kScaleAreaSharpened},  // 5 > 3
        {2000, 1500, 800, 600, false, colour.get(), kScaleArea},           // 2 <= 3
        {3200, 2400, 800, 600, false, colour.get(), kScaleArea},           // 4 > 3? 3200/800 = 4
        {1000, 1000, 800, 800, false, colour.get(), kScaleArea},
        {4000, 3000, 800, 600, true, colour.get(), kScaleNearest},
        {4000, 3000, 800, 600, true, grey.get(), kScaleNearest},
        {4000, 3000, 800, 600, true, palette4.get(), kScaleAreaSharpened},
    };
    cases[2].mode = kScaleAreaSharpened;
    for (const Case& c : cases)
        EXPECT_EQ(ChooseScaleMode(c.pw, c.ph, c.tw, c.th, c.fast, *c.bitmap), c.mode)
            << c.pw << "/" << c.tw << " fast " << c.fast;
}

// The faithful road chooses from the bitmap the decoder delivered, not from the page: a page
// five times the target that a decoder delivered at 1.1 times takes the filtered reduction
// (the specified road would sharpen it as if it were reduced by five).
TEST(ScaleModeChoice, TheFaithfulRoadFollowsTheReductionLeftAfterTheDecode) {
    BitmapBufferPtr colour(
        BitmapBuffer::CreateBitmap(10, 10, 24, 0, nullptr, nullptr, false, kBitmapOwnPixels));
    BitmapBufferPtr grey(
        BitmapBuffer::CreateBitmap(10, 10, 8, 0, nullptr, nullptr, false, kBitmapOwnPixels));
    BitmapBufferPtr palette4(
        BitmapBuffer::CreateBitmap(10, 10, 4, 0, nullptr, nullptr, false, kBitmapOwnPixels));
    struct Case {
        int32_t bw, bh, tw, th;  // delivered bitmap, target
        bool fast;
        const BitmapBuffer* bitmap;
        int32_t mode;
    } cases[] = {
        {880, 660, 800, 600, false, colour.get(), kScaleFiltered},       // 1.1 left (page 5x)
        {1600, 1200, 800, 600, false, colour.get(), kScaleFiltered},     // 2 left
        {3199, 2399, 800, 600, false, colour.get(), kScaleFiltered},     // 3.99 left
        {3200, 600, 800, 600, false, colour.get(), kScaleAreaFiltered},  // 4 across
        {800, 2400, 800, 600, false, colour.get(), kScaleAreaFiltered},  // 4 down
        {6000, 4000, 1024, 683, false, grey.get(), kScaleAreaFiltered},  // no reducing decoder
        {1600, 1200, 800, 600, true, colour.get(), kScaleNearest},
        {1600, 1200, 800, 600, true, grey.get(), kScaleNearest},
        {1600, 1200, 800, 600, true, palette4.get(), kScaleFiltered},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseFaithfulScaleMode(c.bw, c.bh, c.tw, c.th, c.fast, *c.bitmap), c.mode)
            << c.bw << "x" << c.bh << " to " << c.tw << "x" << c.th << " fast " << c.fast;
        EXPECT_NE(ChooseFaithfulScaleMode(c.bw, c.bh, c.tw, c.th, c.fast, *c.bitmap),
                  kScaleAreaSharpened);
    }
}

TEST(HeadroomSize, OneAndAHalfTimesTheTargetWithinThePage) {
    struct Case {
        int32_t pw, ph, tw, th, w, h;
    } cases[] = {
        {4000, 3000, 800, 600, 1200, 900},
        {1000, 750, 800, 600, 1000, 750},  // the page is the limit
        {1200, 1600, 600, 800, 900, 1200},
        {3088, 2056, 1024, 683, 1536, 1025},  // 1024.5 up
        {801, 601, 800, 600, 801, 601},
        {640, 480, 640, 480, 640, 480},  // fits already
        {0, 480, 640, 480, 640, 480},    // a page side of 0 leaves the target
        {100, 100, 300, 300, 300, 300},  // never below the target
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        HeadroomSize(c.pw, c.ph, c.tw, c.th, &w, &h);
        EXPECT_EQ(w, c.w) << c.pw << "x" << c.ph;
        EXPECT_EQ(h, c.h) << c.pw << "x" << c.ph;
    }
}

// The faithful road asks the decoder for 1.5 times the fitted size and reduces what it delivers
// with the mode chosen from what is left: the pixels equal ScaleBitmap of the delivered bitmap
// with that mode.
TEST_F(ImageObject, TheFaithfulRoadAsksForHeadroomAndFiltersWhatIsLeft) {
    DecodeRequest request;
    request.width = 800;
    request.height = 800;
    struct Case {
        const char* words;
        const char* asked;
        int32_t mode;
    } cases[] = {{"page=4000x3000", "pic decode 1200x900", kScaleFiltered},
                 {"page=4000x3000 deliver=3199x2399", "pic decode 1200x900", kScaleFiltered},
                 {"page=4000x3000 deliver=4000x3000", "pic decode 1200x900", kScaleAreaFiltered},
                 {"page=1000x750", "pic decode 1000x750", kScaleFiltered}};
    for (const Case& c : cases) {
        const std::string path = Picture("f.vtp", c.words);
        auto image = std::make_unique<IImage>(path.c_str(), manager_.get());
        image->scaling = kScalingFaithful;
        ASSERT_EQ(image->Decode(request), 1) << c.words;
        EXPECT_EQ(Count(c.asked), 1) << c.words;
        BitmapBufferPtr got(BitmapBuffer::CreateFromDibSection(image->PageDib(-1)));
        ASSERT_EQ(got->Width(), 800) << c.words;
        ASSERT_EQ(got->Height(), 600) << c.words;

        DecodeRequest asIs = request;
        asIs.keepAsDecoded = 1;
        IImage delivered(path.c_str(), manager_.get());
        delivered.scaling = kScalingFaithful;
        ASSERT_EQ(delivered.Decode(asIs), 1);
        BitmapBufferPtr raw(BitmapBuffer::CreateFromDibSection(delivered.PageDib(-1)));
        BitmapBufferPtr chosen(ScaleBitmap(raw.get(), 800, 600, c.mode, nullptr, nullptr, 5, 0));
        ASSERT_TRUE(chosen);
        ASSERT_EQ(got->ImageSize(), chosen->ImageSize());
        EXPECT_EQ(std::memcmp(got->bits, chosen->bits, got->ImageSize()), 0) << c.words;
        fs::remove(dir_ / "calls.log");
    }
}

TEST_F(ImageObject, TheDecoderIsAskedForTheFittedSizeAndWhatItDeliversLargerIsScaled) {
    DecodeRequest request;
    request.width = 800;
    request.height = 800;
    for (const char* words :
         {"page=4000x3000 deliver=1000x750", "page=2000x1500 deliver=1000x750"}) {
        auto image = Decoded(Picture("a.vtp", words), request);
        EXPECT_EQ(Count("pic decode 800x600"), 1) << words;
        DIBSECTION s = Section(image->PageDib(-1));
        EXPECT_EQ(s.dsBm.bmWidth, 800) << words;
        EXPECT_EQ(s.dsBm.bmHeight, 600) << words;
        EXPECT_EQ(s.dsBm.bmBitsPixel, 24);
        const IImage::Page* page = image->GetPage(0);
        EXPECT_EQ(page->width, 800);
        EXPECT_EQ(page->flags & (kPageDecoded | kPageHasDib), kPageDecoded | kPageHasDib);
        fs::remove(dir_ / "calls.log");
    }
    // The mode shows in the pixels: the decode equals ScaleBitmap of the delivered bitmap with
    // the chosen mode (1 for a page five times the target, 0 for one twice), not the other.
    // The delivered size puts the quadrants' edges inside output pixels, so the reduction
    // blends them and sharpening has something to change.
    struct ModeCase {
        const char* words;
        int32_t chosen, other;
    } modes[] = {{"page=4000x3000 deliver=1001x751", kScaleAreaSharpened, kScaleArea},
                 {"page=2000x1500 deliver=1001x751", kScaleArea, kScaleAreaSharpened}};
    for (const ModeCase& m : modes) {
        const std::string path = Picture("m.vtp", m.words);
        DecodeRequest asIs;
        asIs.keepAsDecoded = 1;
        asIs.width = 800;
        asIs.height = 800;
        auto delivered = Decoded(path, asIs);
        BitmapBufferPtr raw(BitmapBuffer::CreateFromDibSection(delivered->PageDib(-1)));
        ASSERT_EQ(raw->Width(), 1001);
        auto decoded = Decoded(path, request);
        BitmapBufferPtr got(BitmapBuffer::CreateFromDibSection(decoded->PageDib(-1)));
        BitmapBufferPtr chosen(ScaleBitmap(raw.get(), 800, 600, m.chosen, nullptr, nullptr, 5, 0));
        BitmapBufferPtr other(ScaleBitmap(raw.get(), 800, 600, m.other, nullptr, nullptr, 5, 0));
        ASSERT_EQ(got->ImageSize(), chosen->ImageSize());
        EXPECT_EQ(std::memcmp(got->bits, chosen->bits, got->ImageSize()), 0) << m.words;
        EXPECT_NE(std::memcmp(got->bits, other->bits, got->ImageSize()), 0) << m.words;
    }
    // Delivered no larger than the target: taken as it is.
    auto small = Decoded(Picture("s.vtp", "page=4000x3000 deliver=640x480"), request);
    EXPECT_EQ(Section(small->PageDib(-1)).dsBm.bmWidth, 640);
}

TEST_F(ImageObject, TheRefitKeepsTheDeliveredShapeInTheBox) {
    DecodeRequest request;
    request.width = 800;
    request.height = 800;
    const std::string path = Picture("r.vtp", "page=4000x3000 deliver=1000x1000");
    auto fitted = Decoded(path, request);
    EXPECT_EQ(Section(fitted->PageDib(-1)).dsBm.bmHeight, 600);  // the page's shape
    // Without this the target stays at the 800x600 worked out from the page, and the square
    // delivery is squeezed into it. With 0 the target is worked out again from the delivered
    // 1000x1000, which gives 800x800.
    request.keepFittedSize = 0;
    request.decodeMode = 0;
    auto refit = Decoded(path, request);
    DIBSECTION s = Section(refit->PageDib(-1));
    EXPECT_EQ(s.dsBm.bmWidth, 800);
    EXPECT_EQ(s.dsBm.bmHeight, 800);  // the delivered shape
}

TEST_F(ImageObject, VectorPicturesAreDrawnOnWhiteAtFourTimesTheTargetThenReduced) {
    DecodeRequest request;
    request.width = 800;
    request.height = 800;
    auto image = Decoded(Picture("v.vtp", "page=1000x1000 kind=vector"), request);
    EXPECT_EQ(Count("pic draw 3200x3200"), 1);
    HBITMAP dib = image->PageDib(-1);
    DIBSECTION s = Section(dib);
    EXPECT_EQ(s.dsBm.bmWidth, 800);
    EXPECT_EQ(s.dsBm.bmHeight, 800);
    EXPECT_EQ(s.dsBm.bmBitsPixel, 24);
    const auto* px = static_cast<const uint8_t*>(s.dsBm.bmBits);
    const size_t stride = size_t(s.dsBm.bmWidthBytes);
    EXPECT_EQ(px[0], 255);                     // the window colour in a corner
    EXPECT_EQ(px[400 * stride + 400 * 3], 0);  // the drawn rectangle in the middle
    const IImage::Page* page = image->GetPage(0);
    EXPECT_TRUE(page->flags & kPageHasMetafile);
    EXPECT_TRUE(page->flags & kPageSizeByPixels);
    // Without supersampling: drawn at the target size itself.
    request.supersampleMetafile = 0;
    auto plain = Decoded(Picture("v2.vtp", "page=1000x1000 kind=vector"), request);
    EXPECT_EQ(Count("pic draw 800x800"), 1);
    // The picture is destroyed with the page's data.
    image->ReleasePageData(-1);
    EXPECT_EQ(Count("pic destroy"), 1);
    EXPECT_EQ(image->PageDib(-1), nullptr);
}

TEST_F(ImageObject, DeepPagesAreKeptAsBitmapsWithoutADib) {
    DecodeRequest request;
    auto grey = Decoded(Picture("g.vtp", "page=320x200 kind=grey16"), request);
    const IImage::Page* page = grey->GetPage(0);
    EXPECT_EQ(grey->PageDib(-1), nullptr);
    ASSERT_TRUE(page->bitmap);
    EXPECT_EQ(page->bitmap->FormatCode(), kFormatGrey16);
    // Both flags are masked and compared with one, which also proves that the DIB flag is off.
    EXPECT_EQ(page->flags & (kPageHasBitmap | kPageHasDib), kPageHasBitmap);
    EXPECT_EQ(page->bitCount, 16);
    EXPECT_EQ(page->width, 320);
    // 64-bit colour asked for at most 24 bits becomes a 24-bit DIB of the same colours; asked
    // for 64 bits, it is kept.
    for (const char* words : {"page=320x200 kind=rgb64"}) {
        auto colour = Decoded(Picture("c.vtp", words), request);
        DIBSECTION s = Section(colour->PageDib(-1));
        EXPECT_EQ(s.dsBm.bmBitsPixel, 24) << words;
        // Bottom-up: the first row in memory is the bottom one, blue on its left.
        const auto* px = static_cast<const uint8_t*>(s.dsBm.bmBits);
        EXPECT_EQ(px[0], 255) << words;
        EXPECT_EQ(px[1], 0) << words;
        EXPECT_EQ(px[2], 0) << words;
    }
    // The depth in the request decides: the same kind of page that became a 24-bit DIB above now
    // stays a 64-bit bitmap without a DIB.
    request.bitCount = 64;
    auto deep = Decoded(Picture("d.vtp", "page=320x200 kind=rgb64"), request);
    EXPECT_EQ(deep->PageDib(-1), nullptr);
    ASSERT_TRUE(deep->GetPage(0)->bitmap);
    EXPECT_EQ(deep->GetPage(0)->bitmap->FormatCode(), kFormat64);
}

TEST_F(ImageObject, DepthReductionAndPalettes) {
    DecodeRequest request;
    request.bitCount = 8;
    auto reduced = Decoded(Picture("q.vtp", "page=64x48"), request);
    EXPECT_EQ(Section(reduced->PageDib(-1)).dsBm.bmBitsPixel, 8);
    EXPECT_TRUE(reduced->GetPage(0)->flags & kPageHasPalette);
    EXPECT_NE(reduced->GetPage(0)->palette, nullptr);
    request.bitCount = 24;
    // keepAsDecoded outranks the requested depth: a 5-5-5 delivery stays at 16 bits although 24
    // are asked for.
    request.keepAsDecoded = 1;
    auto kept = Decoded(Picture("k.vtp", "page=4000x3000 deliver=100x75 kind=rgb555"), request);
    EXPECT_EQ(Section(kept->PageDib(-1)).dsBm.bmBitsPixel, 16);
}

TEST_F(ImageObject, PixelCountsGammaAndTheDecodersTexts) {
    // Sized by pixel count where the page allows it: 4000 x 3000 to 120000 pixels is 400 x 300.
    DecodeRequest request;
    // 120000 of 12000000 pixels is one hundredth, so each side shrinks to a tenth.
    request.maxPixels = 120000;
    auto counted = Decoded(Picture("c.vtp", "page=4000x3000 bypixels"), request);
    EXPECT_EQ(Count("pic decode 400x300"), 1);
    EXPECT_EQ(Section(counted->PageDib(-1)).dsBm.bmWidth, 400);
    auto boxed = Decoded(Picture("b.vtp", "page=400x300"), request);  // not allowed: the box
    // The count of 2 includes the line logged for the first picture.
    EXPECT_EQ(Count("pic decode 400x300"), 2);
    // Gamma brightens the flat grey (128 at gamma 2 is 180).
    DecodeRequest bright;
    bright.gamma = 2.0;
    auto lit = Decoded(Picture("g.vtp", "page=8x8 kind=flat"), bright);
    // The square root of 128 / 255 is 0.7085, and 0.7085 x 255 = 180.67, cut to 180.
    EXPECT_EQ(static_cast<const uint8_t*>(Section(lit->PageDib(-1)).dsBm.bmBits)[0], 180);
    // The decoder's texts reach info with decodeMode 5 (or wantInfo), and its result flag 2.
    DecodeRequest texts;
    texts.decodeMode = 5;
    auto told = Decoded(Picture("t.vtp", "page=8x8 info"), texts);
    EXPECT_EQ(told->info.text, "about");
    EXPECT_EQ(told->info.numbers[3], 4);
    EXPECT_EQ(told->info.table, (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(told->info.texts[2], "three");
    EXPECT_TRUE(told->GetPage(0)->flags & kPageResult2);
    // The same words in the file, but a default request: the texts are not fetched, and info stays
    // empty.
    auto quiet = Decoded(Picture("q.vtp", "page=8x8 info"), DecodeRequest{});
    EXPECT_EQ(quiet->info.text, "");
}

TEST_F(ImageObject, IsValidRemembersAPictureNoDecoderTakes) {
    WriteFile(dir_ / "not.vtp", "no picture here");
    IImage image((dir_ / "not.vtp").c_str(), manager_.get());
    EXPECT_EQ(image.IsValid(), 0);
    EXPECT_EQ(image.lastResult, kImageNoDecoder);
    // The second answer comes from the remembered failure. The single OpenImage line checked next
    // shows that the decoder was not tried again.
    EXPECT_EQ(image.IsValid(), 0);
    EXPECT_EQ(Count("pic OpenImage"), 1) << "opened again";
    // A picture a decoder takes: valid, and its page information is there.
    IImage good(Picture("ok.vtp", "page=30x20 pages=3").c_str(), manager_.get());
    EXPECT_EQ(good.IsValid(), 1);
    EXPECT_EQ(good.PageCount(), 3);
    // Records are made as pages are needed: one after IsValid although the picture has 3 pages,
    // and three once page 2 is selected, as the next test shows.
    EXPECT_EQ(good.PageRecords(), 1);
    EXPECT_EQ(good.GetPage(0)->pageInfo.width, 30);
}

TEST_F(ImageObject, PagesAreSelectedAndDecodedOneOrAll) {
    const std::string path = Picture("m.vtp", "page=30x20 pages=3");
    IImage image(path.c_str(), manager_.get());
    // Selecting works on an image that nobody has opened yet. It answers 0 on success, and an
    // index past the end leaves currentPage as it was.
    EXPECT_EQ(image.SelectPage(2), 0);
    EXPECT_EQ(image.currentPage, 2);
    EXPECT_EQ(image.PageRecords(), 3);
    EXPECT_EQ(image.SelectPage(3), kImageNoPage);
    EXPECT_EQ(image.currentPage, 2);
    // The chosen page survives closing: Decode opens the picture again and fills page 2, while
    // page 0 stays without a DIB.
    image.ClosePicture();
    DecodeRequest request;
    ASSERT_EQ(image.Decode(request), 1);
    EXPECT_EQ(image.PageDib(0), nullptr);
    EXPECT_NE(image.PageDib(2), nullptr);
    request.allPages = 1;
    ASSERT_EQ(image.Decode(request), 1) << image.lastResult;
    for (int i = 0; i < 3; ++i) EXPECT_NE(image.PageDib(i), nullptr) << i;
    EXPECT_EQ(image.PageDib(3), nullptr);
    // Releasing one page takes both its DIB and its decoded flag, so a reader of the flags does
    // not count on pixels that are gone.
    image.ReleasePageData(1);
    EXPECT_EQ(image.PageDib(1), nullptr);
    EXPECT_EQ(image.GetPage(1)->flags & kPageDecoded, 0u);
    EXPECT_EQ(image.ClosePicture(), 1);
}

// The end of the pages, however the decoder answers it (the described-picture decoder -9,
// the standard module's TIFF decoder -25), ends an all-pages decode as a success; the picture
// stays open until ClosePicture, and decodes again after it.
TEST_F(ImageObject, AnAllPagesDecodeEndsWithThePagesAndLeavesThePictureOpen) {
    const std::string tiff = dir_ / "pages.tif";
    WriteFile(tiff, MakeTiff(Quadrants(40, 30), {.pages = 3}, dir_ / "scratch.tif"));
    for (const std::string& path : {Picture("m.vtp", "page=30x20 pages=3"), tiff}) {
        SCOPED_TRACE(path);
        IImage image(path.c_str(), manager_.get());
        DecodeRequest request;
        request.allPages = 1;
        ASSERT_EQ(image.Decode(request), 1) << image.lastResult;
        EXPECT_EQ(image.lastResult, 0);
        EXPECT_EQ(image.PageRecords(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_NE(image.PageDib(i), nullptr) << i;
        EXPECT_NE(image.imageHandle, nullptr) << "open until ClosePicture";
        EXPECT_EQ(image.ClosePicture(), 1);
        EXPECT_EQ(image.imageHandle, nullptr);
        EXPECT_EQ(image.Decode(request), 1) << image.lastResult;
    }
}

TEST_F(ImageObject, EveryResultCode) {
    WriteFile(dir_ / "text.vtp", "plain text");
    WriteFile(dir_ / "empty.vtp", "");
    struct Case {
        // A source that cannot be read, be it missing, empty or a folder, is told apart from one
        // that no decoder takes. A decoder failing at open counts as the latter, while its -30
        // from the information calls is passed on unchanged.
        std::string path;
        int32_t code;
    } cases[] = {
        {dir_ / "missing.vtp", kImageSourceFailed},
        {dir_ / "empty.vtp", kImageSourceFailed},
        {dir_.path(), kImageSourceFailed},
        {dir_ / "text.vtp", kImageNoDecoder},
        {Picture("o.vtp", "fail=open"), kImageNoDecoder},
        {Picture("i.vtp", "fail=imageinfo"), -30},
        {Picture("p.vtp", "fail=pageinfo"), -30},
        {Picture("d.vtp", "fail=decode"), kImageFailed},  // nothing delivered, not -11
        {Picture("n.vtp", "kind=none"), TPI_IDP_ERR_NO_PICTURE},
    };
    for (const Case& c : cases) {
        IImage image(c.path.c_str(), manager_.get());
        DecodeRequest request;
        EXPECT_EQ(image.Decode(request), 0) << c.path;
        EXPECT_EQ(image.lastResult, c.code) << c.path;
        EXPECT_EQ(image.PageDib(-1), nullptr) << c.path;
    }
}

TEST_F(ImageObject, AFileCutShortWhileItIsMappedFailsTheDecodeAndTheHostLives) {
    // The word makes the decoder cut the file to nothing while it is mapped. The 20000 extra bytes
    // spread it over several memory pages of 4096 bytes, and touching a mapped page past the new
    // end raises a fault.
    const std::string path = Picture("t.vtp", std::string("truncate ") + std::string(20000, 'x'));
    IImage image(path.c_str(), manager_.get());
    DecodeRequest request;
    EXPECT_EQ(image.Decode(request), 0);
    // The fault is caught in the guarded call, which answers for the decoder; nothing came.
    EXPECT_EQ(image.lastResult, kImageFailed);
    // An empty file proves that the cut really took place, so the failure above is not one of an
    // ordinary refusal.
    EXPECT_EQ(fs::file_size(path), 0u);
    // The process goes on and decodes other pictures.
    EXPECT_EQ(Decoded(Picture("ok.vtp", "page=10x10"), request)->PageDib(-1) != nullptr, true);
}

TEST_F(ImageObject, AStandardModulePhotoIsDecodedAtTheFittedSize) {
    const char* photos = std::getenv("VANDARO_PHOTOS");
    const std::string photo = photos ? std::string(photos) + "/p02-autumn.jpg" : "";
    if (photo.empty() || !fs::exists(photo))
        GTEST_SKIP() << "no photos laid out (set VANDARO_PHOTOS)";
    DecodeRequest request;
    request.width = 1024;
    request.height = 768;
    auto image = Decoded(photo, request);
    DIBSECTION s = Section(image->PageDib(-1));
    EXPECT_EQ(s.dsBm.bmWidth, 1024);
    EXPECT_EQ(s.dsBm.bmHeight, 682);
    EXPECT_EQ(image->GetPage(0)->pageInfo.width, 3088);
}

}  // namespace
}  // namespace vandaro::test
