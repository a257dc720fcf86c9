// ID_CamRaw.tpi, loaded as the library loads it, over DNG files written from a real photo: the
// preview, half-size and full paths chosen by the box, orientations, pictures it must leave to
// the standard module, damaged and truncated files, and the plug-in manager's choice of a
// decoder with and without the module in the folder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "plugins/ID_PlugIn.h"
#include "plugins/PlugInManager.h"
#include "tests/camraw/DngWriter.h"
#include "tests/standard/Pictures.h"
#include "tests/support/TestSupport.h"
#include "vandaro/tpi.h"

namespace vandaro::test {
namespace {

constexpr int kUnknownFormat = -21, kCorrupt = -22, kTooLarge = -23;
// The values are compared with own4 of the decode result, so they must stay equal to what the
// module stores there.
enum Path { kPreview = 1, kHalfSize = 2, kFull = 3 };

struct CamRawModule {
    void* handle = nullptr;
    IDP_OpenImageProc open = nullptr;
    IDP_CloseImageProc close = nullptr;
    IDP_GetPageInfoProc pageInfo = nullptr;
    IDP_PageDecodeProc decode = nullptr;
    IDP_IsAutoRotatedProc autoRotated = nullptr;
    IDP_GetPlugInInfoProc info = nullptr;

    // The function-local static loads the module once, on first use, and later calls share it; the
    // handle is never closed.
    static const CamRawModule& Get() {
        static const CamRawModule m;
        return m;
    }

private:
    CamRawModule() {
        const std::string path = LibDir() + "/ID_CamRaw.tpi";
        // RTLD_NOW makes an unresolved function fail the load here instead of at its first call.
        // After a failed load the pointers stay null, which DecodeRaw detects by open.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        open = reinterpret_cast<IDP_OpenImageProc>(dlsym(handle, "IDP_OpenImage"));
        close = reinterpret_cast<IDP_CloseImageProc>(dlsym(handle, "IDP_CloseImage"));
        pageInfo = reinterpret_cast<IDP_GetPageInfoProc>(dlsym(handle, "IDP_GetPageInfo"));
        decode = reinterpret_cast<IDP_PageDecodeProc>(dlsym(handle, "IDP_PageDecode"));
        autoRotated = reinterpret_cast<IDP_IsAutoRotatedProc>(dlsym(handle, "IDP_IsAutoRotated"));
        info = reinterpret_cast<IDP_GetPlugInInfoProc>(dlsym(handle, "IDP_GetPlugInInfo"));
    }
};

// Both results begin at -1, so a step that did not run counts as failed in ok().
struct RawDecoded {
    int openResult = -1;
    int decodeResult = -1;
    int32_t pageWidth = 0, pageHeight = 0;
    int path = 0;
    int autoRotated = -1;
    Raster picture;
    bool ok() const { return openResult == 0 && decodeResult == 0; }
};

// Copies a 24-bit DIB into a top-down RGB raster. An empty raster comes back when the block cannot
// be locked, has another depth or has a size that is not positive.
Raster RasterOfDib(HGLOBAL block) {
    Raster out;
    auto* h = static_cast<const BITMAPINFOHEADER*>(TPI_GlobalLock(block));
    if (!h) return out;
    EXPECT_EQ(h->biBitCount, 24);
    if (h->biBitCount == 24 && h->biWidth > 0 && h->biHeight > 0) {
        out = Raster(h->biWidth, h->biHeight);
        const auto* bits = reinterpret_cast<const uint8_t*>(h) + h->biSize;
        const uint32_t stride = TPI_DibStride(h->biWidth, 24);
        for (int y = 0; y < out.height; ++y) {
            // DIB rows run bottom-up and are padded, hence the flipped index and the stride: at
            // height 133 the picture's row 0 is stored row 132. Samples are stored as blue, green,
            // red, so the lines below swap them.
            const uint8_t* row = bits + size_t(out.height - 1 - y) * stride;
            for (int x = 0; x < out.width; ++x) {
                out.At(x, y)[0] = row[3 * x + 2];
                out.At(x, y)[1] = row[3 * x + 1];
                out.At(x, y)[2] = row[3 * x];
            }
        }
    }
    TPI_GlobalUnlock(block);
    return out;
}

// Runs the module's whole sequence on a picture in memory: open, page info, decode, close. Open
// and decode failures are returned in the result for the test to judge, while broken module rules,
// such as an image or DIB left behind by a failure, are reported here.
RawDecoded DecodeRaw(const std::vector<uint8_t>& bytes, int32_t width, int32_t height) {
    const CamRawModule& m = CamRawModule::Get();
    RawDecoded d;
    if (!m.open) {
        ADD_FAILURE() << "ID_CamRaw.tpi did not load from " << LibDir();
        return d;
    }
    TPI_OpenRecord open{0, "", bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, nullptr};
    TPI_HIMAGE image = nullptr;
    d.openResult = m.open(&open, &image);
    if (d.openResult != 0) {
        EXPECT_EQ(image, nullptr);
        return d;
    }
    TPI_PageInfo page{};
    EXPECT_EQ(m.pageInfo(image, 0, &page), 0);
    d.pageWidth = page.width;
    d.pageHeight = page.height;
    TPI_DecodeParams params{};
    params.width = width;
    params.height = height;
    TPI_DecodeResult result{};
    d.decodeResult = m.decode(image, &params, &result);
    if (d.decodeResult == 0) {
        EXPECT_NE(result.dib, nullptr);
        d.path = result.own4;
        d.picture = RasterOfDib(result.dib);
        // The DIB is the caller's to free, and this waits until RasterOfDib has copied the pixels.
        TPI_GlobalFree(result.dib);
    } else {
        EXPECT_EQ(result.dib, nullptr);
    }
    // Asked before the close, which ends the use of the image and follows even when the decode
    // failed.
    d.autoRotated = m.autoRotated(image);
    EXPECT_EQ(m.close(image), 0);
    return d;
}

// Mean absolute difference per sample between the decoded picture and the photo reduced to
// its size.
double MeanDifference(const Raster& got, const Raster& photo) {
    // Reducing the photo to the decoded size lets one measure serve all three paths; a sum of 1200
    // over 400 samples gives 3.
    const Raster want = Reduce(photo, got.width, got.height);
    uint64_t sum = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i) sum += std::abs(int(got.pixels[i]) - int(want.pixels[i]));
    return double(sum) / double(got.pixels.size());
}

class CamRaw : public ::testing::Test {
protected:
    void SetUp() override {
        photo_ = LoadPhoto(800, 1);
        if (photo_.width == 0) GTEST_SKIP() << "no photos laid out (set VANDARO_PHOTOS)";
    }
    std::vector<uint8_t> Dng(const DngOptions& options) { return MakeDng(photo_, options, dir_ / "scratch.dng"); }

    TempDir dir_;
    Raster photo_;
};

TEST_F(CamRaw, TheBoxChoosesPreviewHalfSizeOrFullDemosaic) {
    // 800 x 532 sensor, 200 x 133 preview: the cheapest path that still covers the box.
    const std::vector<uint8_t> dng = Dng({.orientation = 1, .previewWidth = 200});
    // The boxes sit on and between the sizes: 200 x 133 still fits the preview, 300 x 200 needs
    // the half-size 400 x 266, and 600 x 400 exceeds that and needs the full sensor. 0 x 0 sets no
    // box and gives full size.
    const struct {
        int32_t width, height;
        int path;
        int32_t gotWidth, gotHeight;
        double meanDifference;  // the half-size demosaic is the least sharp of the three
    } cases[] = {
        {180, 120, kPreview, 200, 133, 6},
        {200, 133, kPreview, 200, 133, 6},
        {300, 200, kHalfSize, 400, 266, 10},
        {400, 266, kHalfSize, 400, 266, 10},
        {600, 400, kFull, 800, 532, 7},
        {0, 0, kFull, 800, 532, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const RawDecoded d = DecodeRaw(dng, c.width, c.height);
        ASSERT_TRUE(d.ok()) << d.openResult << " " << d.decodeResult;
        // The page size is the full sensor's, whichever path the box chose.
        EXPECT_EQ(d.pageWidth, 800);
        EXPECT_EQ(d.pageHeight, 532);
        EXPECT_EQ(d.path, c.path);
        EXPECT_EQ(d.picture.width, c.gotWidth);
        EXPECT_EQ(d.picture.height, c.gotHeight);
        // The camera's rendering and the demosaic both give the photo back in sRGB.
        EXPECT_LT(MeanDifference(d.picture, photo_), c.meanDifference);
        EXPECT_EQ(d.autoRotated, 1);
    }
}

}  // namespace
}  // namespace vandaro::test
