// ID_CamRaw.tpi, loaded as the library loads it, over DNG files written from a real photo: the
// preview, half-size and full paths chosen by the box, orientations, pictures it must leave to
// the standard module, damaged and truncated files, and the plug-in manager's choice of a
// decoder with and without the module in the folder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "plugins/ID_PlugIn.h"
#include "plugins/PlugInManager.h"
#include "tests/modules/camraw/DngWriter.h"
#include "tests/modules/standard/Pictures.h"
#include "tests/support/TestSupport.h"
#include "vandaro/tpi.h"

#include <tiffio.h>

namespace vandaro::test {
namespace {

constexpr int kUnknownFormat = -21, kCorrupt = -22, kTooLarge = -23;
enum Path { kPreview = 1, kHalfSize = 2, kFull = 3 };

struct CamRawModule {
    void* handle = nullptr;
    IDP_OpenImageProc open = nullptr;
    IDP_CloseImageProc close = nullptr;
    IDP_GetPageInfoProc pageInfo = nullptr;
    IDP_PageDecodeProc decode = nullptr;
    IDP_IsAutoRotatedProc autoRotated = nullptr;
    IDP_GetPlugInInfoProc info = nullptr;

    static const CamRawModule& Get() {
        static const CamRawModule m;
        return m;
    }

private:
    CamRawModule() {
        const std::string path = LibDir() + "/ID_CamRaw.tpi";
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

struct RawDecoded {
    int openResult = -1;
    int decodeResult = -1;
    int32_t pageWidth = 0, pageHeight = 0;
    int path = 0;
    int autoRotated = -1;
    Raster picture;
    bool ok() const { return openResult == 0 && decodeResult == 0; }
};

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
        TPI_GlobalFree(result.dib);
    } else {
        EXPECT_EQ(result.dib, nullptr);
    }
    d.autoRotated = m.autoRotated(image);
    EXPECT_EQ(m.close(image), 0);
    return d;
}

// Mean absolute difference per sample between the decoded picture and the photo reduced to
// its size.
double MeanDifference(const Raster& got, const Raster& photo) {
    const Raster want = Reduce(photo, got.width, got.height);
    uint64_t sum = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i)
        sum += std::abs(int(got.pixels[i]) - int(want.pixels[i]));
    return double(sum) / double(got.pixels.size());
}

class CamRaw : public ::testing::Test {
protected:
    void SetUp() override {
        photo_ = LoadPhoto(800, 1);
        if (photo_.width == 0) GTEST_SKIP() << "no photos laid out (set VANDARO_PHOTOS)";
    }
    std::vector<uint8_t> Dng(const DngOptions& options) {
        return MakeDng(photo_, options, dir_ / "scratch.dng");
    }

    TempDir dir_;
    Raster photo_;
};

TEST_F(CamRaw, TheBoxChoosesPreviewHalfSizeOrFullDemosaic) {
    // 800 x 532 sensor, 200 x 133 preview: the cheapest path that still covers the box.
    const std::vector<uint8_t> dng = Dng({.orientation = 1, .previewWidth = 200});
    const struct {
        int32_t width, height;
        int path;
        int32_t gotWidth, gotHeight;
        double meanDifference;  // the half-size demosaic is the least sharp of the three
    } cases[] = {
        {180, 120, kPreview, 200, 133, 6},   {200, 133, kPreview, 200, 133, 6},
        {300, 200, kHalfSize, 400, 266, 10}, {400, 266, kHalfSize, 400, 266, 10},
        {600, 400, kFull, 800, 532, 7},      {0, 0, kFull, 800, 532, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const RawDecoded d = DecodeRaw(dng, c.width, c.height);
        ASSERT_TRUE(d.ok()) << d.openResult << " " << d.decodeResult;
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

TEST_F(CamRaw, EveryPathDeliversThePictureUprightByTheRawsOrientation) {
    // The photo is upright 800 x 532; the sensor holds it turned, and so does the preview.
    const Raster upsideDown = RotateClockwise(RotateClockwise(photo_));
    for (int orientation : {3, 6, 8}) {
        const std::vector<uint8_t> dng = Dng({.orientation = orientation, .previewWidth = 200});
        const struct {
            int32_t width, height;
            int path;
        } boxes[] = {{180, 120, kPreview}, {350, 233, kHalfSize}, {0, 0, kFull}};
        for (const auto& box : boxes) {
            SCOPED_TRACE("orientation " + std::to_string(orientation) + " path " +
                         std::to_string(box.path));
            const RawDecoded d = DecodeRaw(dng, box.width, box.height);
            ASSERT_TRUE(d.ok()) << d.openResult << " " << d.decodeResult;
            EXPECT_EQ(d.pageWidth, 800);
            EXPECT_EQ(d.pageHeight, 532);
            EXPECT_EQ(d.path, box.path);
            EXPECT_GT(d.picture.width, d.picture.height);
            EXPECT_GE(d.picture.width, box.width);
            EXPECT_GE(d.picture.height, box.height);
            // Close to the upright photo, far from it turned over.
            EXPECT_LT(MeanDifference(d.picture, photo_), 12.0);
            EXPECT_GT(MeanDifference(d.picture, upsideDown), 25.0);
            EXPECT_EQ(d.autoRotated, 0);
        }
    }
}

// A plain uncompressed TIFF as a camera or its maker's software writes it, with the maker's
// name in IFD0.
std::vector<uint8_t> MakerTiff(const Raster& r, int samples, int bits, const std::string& scratch) {
    TIFF* tif = TIFFOpen(scratch.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, r.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, r.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_MAKE, "NIKON CORPORATION");
    TIFFSetField(tif, TIFFTAG_MODEL, "NIKON D700");
    std::vector<uint8_t> row(size_t(r.width) * samples * bits / 8);
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x)
            for (int c = 0; c < samples; ++c) {
                const uint8_t v = r.At(x, y)[samples == 3 ? c : 1];
                if (bits == 8)
                    row[size_t(x) * samples + c] = v;
                else
                    reinterpret_cast<uint16_t*>(row.data())[size_t(x) * samples + c] =
                        uint16_t(v * 257);
            }
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tif);
    std::vector<uint8_t> bytes = ReadFile(scratch);
    std::remove(scratch.c_str());
    return bytes;
}

TEST_F(CamRaw, PicturesThatAreNotCameraRawsAreLeftToOtherDecoders) {
    const Raster small = Reduce(photo_, 200, 133);
    std::vector<uint8_t> tiffHeaderGarbage(4096, 0x5a);
    std::memcpy(tiffHeaderGarbage.data(), "II*\0\x08\0\0\0", 8);
    std::vector<uint8_t> sizeOfAKnownSensorDump(10134144,
                                                0);  // LibRaw names such sizes by size alone
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"plain 8-bit TIFF", MakeTiff(small, {}, dir_ / "a.tif")},
        {"plain 16-bit TIFF", MakeTiff(small, {.depth = 16}, dir_ / "b.tif")},
        {"grey TIFF", MakeTiff(small, {.grey = true}, dir_ / "c.tif")},
        {"a camera's 8-bit RGB TIFF", MakerTiff(small, 3, 8, dir_ / "d.tif")},
        {"a camera's 16-bit RGB TIFF", MakerTiff(small, 3, 16, dir_ / "e.tif")},
        {"a maker's 16-bit grey TIFF", MakerTiff(small, 1, 16, dir_ / "f.tif")},
        {"JPEG", MakeJpeg(small)},
        {"PNG", MakePng(small)},
        {"TIFF header and garbage", tiffHeaderGarbage},
        {"zeros of a sensor dump's size", sizeOfAKnownSensorDump},
    };
    for (const auto& c : cases) {
        const RawDecoded d = DecodeRaw(c.bytes, 0, 0);
        EXPECT_EQ(d.openResult, kUnknownFormat) << c.name;
    }
}

// The value (or the array behind it) of a LONG or SHORT tag of IFD0 of a little-endian TIFF.
uint8_t* TagValue(std::vector<uint8_t>& tiff, uint16_t tag, uint32_t* count) {
    auto u16 = [&](size_t at) { return uint32_t(tiff[at]) | uint32_t(tiff[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const uint32_t ifd = u32(4);
    for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
        const size_t entry = ifd + 2 + size_t(i) * 12;
        if (u16(entry) != tag) continue;
        *count = u32(entry + 4);
        const uint32_t bytes = *count * (u16(entry + 2) == 3 ? 2 : 4);
        return bytes <= 4 ? &tiff[entry + 8] : &tiff[u32(entry + 8)];
    }
    return nullptr;
}

void PutU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(CamRaw, TruncatedAndDamagedFilesEndInACleanRefusal) {
    const std::vector<uint8_t> dng = Dng({.orientation = 1, .previewWidth = 0});
    ASSERT_TRUE(DecodeRaw(dng, 0, 0).ok());

    // The sensor data (read from the first strip on) starts 1000 bytes before the end of the
    // file: what a camera file cut short in its pixels looks like to the reader.
    std::vector<uint8_t> shortStrip = dng;
    uint32_t strips = 0;
    uint8_t* offsets = TagValue(shortStrip, 273, &strips);
    ASSERT_NE(offsets, nullptr);
    PutU32(offsets, static_cast<uint32_t>(shortStrip.size() - 1000));

    // A sensor far over the pixel limit.
    std::vector<uint8_t> huge = dng;
    uint32_t n = 0;
    PutU32(TagValue(huge, 256, &n), 400000);
    PutU32(TagValue(huge, 257, &n), 300000);

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"header only", std::vector<uint8_t>(dng.begin(), dng.begin() + 64)},
        {"half the file (directory lost)",
         std::vector<uint8_t>(dng.begin(), dng.begin() + dng.size() / 2)},
        {"sensor data past the end", shortStrip},
        {"over the pixel limit", huge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RawDecoded d = DecodeRaw(c.bytes, 0, 0);
        EXPECT_FALSE(d.ok());
        if (d.openResult != 0) {
            EXPECT_TRUE(d.openResult == kUnknownFormat || d.openResult == kCorrupt ||
                        d.openResult == kTooLarge)
                << d.openResult;
        } else {
            EXPECT_TRUE(d.decodeResult == kCorrupt || d.decodeResult == kTooLarge)
                << d.decodeResult;
        }
    }
    EXPECT_EQ(DecodeRaw(shortStrip, 0, 0).decodeResult, kCorrupt);
}

TEST_F(CamRaw, DamagedPreviewFallsBackToTheDemosaic) {
    std::vector<uint8_t> dng = Dng({.orientation = 1, .previewWidth = 200});
    // The preview JPEG lies in the file's sub-IFD strip; its frame header is made to name a
    // coding process no decoder takes (lossless).
    const uint8_t sof[2] = {0xFF, 0xC0};
    auto at = std::search(dng.begin(), dng.end(), sof, sof + 2);
    ASSERT_NE(at, dng.end());
    at[1] = 0xC3;
    const RawDecoded d = DecodeRaw(dng, 180, 120);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.path, kHalfSize);
    EXPECT_LT(MeanDifference(d.picture, photo_), 10.0);
}

TEST_F(CamRaw, UnloadingTheModuleAfterADemosaicLeavesNoThreadInUnmappedCode) {
    // A copy of its own, so this load is the only one: LibRaw's demosaic leaves an OpenMP
    // thread pool behind, whose threads must not wake in a library that has gone.
    const std::vector<uint8_t> dng = Dng({.orientation = 1, .previewWidth = 0});
    const std::string copy = dir_ / "ID_CamRaw.tpi";
    CopyBuiltModule("ID_CamRaw.tpi", dir_.path());
    for (int round = 0; round < 3; ++round) {
        void* module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto open = reinterpret_cast<IDP_OpenImageProc>(dlsym(module, "IDP_OpenImage"));
        auto decode = reinterpret_cast<IDP_PageDecodeProc>(dlsym(module, "IDP_PageDecode"));
        auto close = reinterpret_cast<IDP_CloseImageProc>(dlsym(module, "IDP_CloseImage"));
        TPI_OpenRecord record{0,       "",     dng.data(), static_cast<uint32_t>(dng.size()),
                              nullptr, nullptr};
        TPI_HIMAGE image = nullptr;
        ASSERT_EQ(open(&record, &image), 0);
        TPI_DecodeParams params{};
        TPI_DecodeResult result{};
        ASSERT_EQ(decode(image, &params, &result), 0);
        EXPECT_EQ(result.own4, kFull);
        TPI_GlobalFree(result.dib);
        close(image);
        EXPECT_EQ(dlclose(module), 0);
        // The pool's threads spin a while before they sleep: give them the time to do it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// The plug-in manager over a folder with the standard module, with and without this one: the
// decoder it chooses for each file.
class CamRawInManager : public CamRaw {
protected:
    std::string Chosen(const std::string& name, const std::vector<uint8_t>& bytes,
                       bool withCamRaw) {
        TempDir folder;
        CopyBuiltModule("IDE_Standard.tpi", folder.path());
        if (withCamRaw) CopyBuiltModule("ID_CamRaw.tpi", folder.path());
        ScopedHives hives;
        PlugInManager manager;
        manager.Setup(HostRecord{nullptr, "Tarrowin", "vdrlib"});
        manager.AddFolder(folder.path());
        manager.ScanFolders(kKindDecoder);
        const std::string path = folder / name;
        TPI_OpenRecord open{TPI_OPEN_NAME_FLAG,
                            path.c_str(),
                            bytes.data(),
                            static_cast<uint32_t>(bytes.size()),
                            nullptr,
                            nullptr};
        ID_PlugIn* decoder = manager.FindDecoder(open, nullptr, nullptr, true);
        if (!decoder) return "none";
        const std::string module = decoder->path;
        return module.substr(module.rfind('/') + 1);
    }
};

TEST_F(CamRawInManager, RawFilesGoToTheModuleAndEverythingElseStaysWithTheStandardOne) {
    const std::vector<uint8_t> dng = Dng({.orientation = 6, .previewWidth = 200});
    const Raster small = Reduce(photo_, 200, 133);
    const std::vector<uint8_t> tiff = MakeTiff(small, {}, dir_ / "plain.tif");
    const std::vector<uint8_t> jpeg = MakeJpeg(small);
    const struct {
        const char* name;
        const std::vector<uint8_t>* bytes;
        const char* with;
        const char* without;
    } cases[] = {
        {"photo.dng", &dng, "ID_CamRaw.tpi", "none"},
        {"photo.DNG", &dng, "ID_CamRaw.tpi", "none"},
        {"photo.tif", &dng, "ID_CamRaw.tpi", "IDE_Standard.tpi"},  // a DNG is a TIFF, too
        {"scan.tif", &tiff, "IDE_Standard.tpi", "IDE_Standard.tpi"},
        {"scan.TIFF", &tiff, "IDE_Standard.tpi", "IDE_Standard.tpi"},
        {"photo.jpg", &jpeg, "IDE_Standard.tpi", "IDE_Standard.tpi"},
        {"photo.nef", &jpeg, "none", "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Chosen(c.name, *c.bytes, true), c.with) << c.name;
        EXPECT_EQ(Chosen(c.name, *c.bytes, false), c.without) << c.name;
    }
}

}  // namespace
}  // namespace vandaro::test
