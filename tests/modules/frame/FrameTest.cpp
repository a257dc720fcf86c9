// The frame's decoder entry points, driven through both modules built on it by one table: the
// same records are checked, the same handles refused, the same page range kept, whichever
// module's pictures are behind them. And a codec object that is missing or damaged at run
// time: the module still loads and describes itself, and a picture that needs the object fails
// with a clean code and its text, not a crash.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/modules/camraw/DngWriter.h"
#include "tests/modules/standard/Pictures.h"
#include "tests/support/TestSupport.h"
#include "vandaro/tpi.h"
#include "vandaro/tpi_memory.h"

namespace vandaro::test {
namespace {

namespace fs = std::filesystem;

constexpr int kNoPage = -25;
constexpr int kBadArgument = -20;
constexpr int kUnknownFormat = -21;
constexpr int kNoCodec = -30;

struct Module {
    void* handle = nullptr;
    IDP_GetPlugInInfoProc info = nullptr;
    IDP_GetErrorProc error = nullptr;
    IDP_OpenImageProc open = nullptr;
    IDP_CloseImageProc close = nullptr;
    IDP_GetImageInfoProc imageInfo = nullptr;
    IDP_GetPageInfoProc pageInfo = nullptr;
    IDP_IsAutoRotatedProc autoRotated = nullptr;
    IDP_PageDecodeProc decode = nullptr;

    explicit Module(const std::string& path) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        Resolve(info, "IDP_GetPlugInInfo");
        Resolve(error, "IDP_GetError");
        Resolve(open, "IDP_OpenImage");
        Resolve(close, "IDP_CloseImage");
        Resolve(imageInfo, "IDP_GetImageInfo");
        Resolve(pageInfo, "IDP_GetPageInfo");
        Resolve(autoRotated, "IDP_IsAutoRotated");
        Resolve(decode, "IDP_PageDecode");
    }
    template <class F>
    void Resolve(F& slot, const char* name) {
        slot = reinterpret_cast<F>(dlsym(handle, name));
    }
    bool Complete() const {
        return handle && info && error && open && close && imageInfo && pageInfo && autoRotated &&
               decode;
    }
    int Open(const std::vector<uint8_t>& bytes, TPI_HIMAGE* image) const {
        TPI_OpenRecord record{};
        record.name = "picture";
        record.data = bytes.data();
        record.size = static_cast<uint32_t>(bytes.size());
        return open(&record, image);
    }
    std::string ErrorText(int code) const {
        char text[128] = {};
        return error(code, text, sizeof text) == 0 ? text : "";
    }
};

TEST(Frame, EntryPointsBehaveAlikeInEveryModule) {
    const Raster upright = Gradient(96, 64);
    TempDir dir;
    const struct {
        const char* module;
        std::vector<uint8_t> picture;  // one it opens: 96 x 64, upright
        const char* formatName;        // one of its description's formats
    } cases[] = {
        {"IDE_Standard.tpi", MakeJpeg(upright), "JPEG"},
        {"ID_CamRaw.tpi",
         MakeDng(upright, {.orientation = 1, .previewWidth = 0}, dir / "scratch.dng"),
         "Digital Negative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        const Module m(LibDir() + "/" + c.module);
        ASSERT_TRUE(m.Complete()) << dlerror();

        const TPI_PlugInInfo* info = nullptr;
        EXPECT_EQ(m.info(nullptr), kBadArgument);
        ASSERT_EQ(m.info(&info), 0);
        ASSERT_GT(info->formatCount, 0);
        EXPECT_STREQ(info->formats[0].formatName, c.formatName);
        EXPECT_EQ(m.ErrorText(kNoPage), "the page does not exist");
        EXPECT_EQ(m.ErrorText(kNoCodec), "the module's codec library is missing or damaged");
        char small[4];
        EXPECT_EQ(m.error(kNoPage, small, sizeof small), 0);
        EXPECT_STREQ(small, "the");
        EXPECT_EQ(m.error(12345, small, sizeof small), kBadArgument);

        // Records and handles that are not right.
        TPI_HIMAGE image = reinterpret_cast<TPI_HIMAGE>(1);
        EXPECT_EQ(m.open(nullptr, &image), kBadArgument);
        EXPECT_EQ(image, nullptr);
        const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ',
                                           'w', 'o', 'r', 'l', 'd', '\n'};
        EXPECT_EQ(m.Open(text, &image), kUnknownFormat);
        int notAHandle = 0;
        TPI_ImageInfo imageInfo{};
        EXPECT_EQ(m.imageInfo(&notAHandle, &imageInfo), kBadArgument);
        EXPECT_EQ(m.close(&notAHandle), kBadArgument);
        EXPECT_EQ(m.close(nullptr), kBadArgument);

        // The picture: one page, its size, a decode, the page range.
        ASSERT_EQ(m.Open(c.picture, &image), 0);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(m.imageInfo(image, &imageInfo), 0);
        EXPECT_EQ(imageInfo.pageCount, 1);
        EXPECT_EQ(imageInfo.flags & TPI_IMAGE_MULTIPAGE_1, 0u);
        TPI_PageInfo page{};
        ASSERT_EQ(m.pageInfo(image, 0, &page), 0);
        EXPECT_EQ(page.width, 96);
        EXPECT_EQ(page.height, 64);
        EXPECT_EQ(m.pageInfo(image, 1, &page), kNoPage);
        TPI_DecodeParams params{};
        TPI_DecodeResult result{};
        params.page = 1;
        EXPECT_EQ(m.decode(image, &params, &result), kNoPage);
        EXPECT_EQ(result.dib, nullptr);
        params.page = -1;
        EXPECT_EQ(m.decode(image, &params, &result), kNoPage);
        params.page = 0;
        EXPECT_EQ(m.decode(image, nullptr, &result), kBadArgument);
        ASSERT_EQ(m.decode(image, &params, &result), 0);
        ASSERT_NE(result.dib, nullptr);
        const auto* header = static_cast<const BITMAPINFOHEADER*>(TPI_GlobalLock(result.dib));
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->biWidth, 96);
        EXPECT_EQ(std::abs(header->biHeight), 64);
        TPI_GlobalUnlock(result.dib);
        TPI_GlobalFree(result.dib);
        EXPECT_EQ(m.autoRotated(image), 1) << "upright as stored: nothing turned";
        EXPECT_EQ(m.close(image), 0);
    }
}

// A copy of the module in a folder of its own, so that its codec objects are looked for there.
// Each case is a module file of its own, so each opens its objects afresh.
TEST(Frame, AMissingOrDamagedCodecObjectFailsThePictureCleanly) {
    const std::vector<uint8_t> jpeg = MakeJpeg(Gradient(32, 32));
    const std::vector<uint8_t> bmp = MakeBmp(Gradient(32, 32), 24, false);
    std::vector<uint8_t> cut = ReadFile(LibDir() + "/IDE_Standard-images.so");
    cut.resize(8192);  // the headers, and none of the code they point at
    const struct {
        const char* name;
        std::vector<uint8_t> object;  // what lies beside the module as its images object
        bool present;
    } cases[] = {
        {"missing", {}, false},
        {"not an object at all", {'n', 'o', 't', '\n'}, true},
        {"cut short", cut, true},
        // A real shared object without the factory.
        {"another library", ReadFile(LibDir() + "/IDE_Standard.tpi"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::copy_file(LibDir() + "/IDE_Standard.tpi", dir / "IDE_Standard.tpi");
        if (c.present) WriteFile(dir / "IDE_Standard-images.so", c.object);
        const Module m(dir / "IDE_Standard.tpi");
        ASSERT_TRUE(m.Complete()) << dlerror();
        const TPI_PlugInInfo* info = nullptr;
        ASSERT_EQ(m.info(&info), 0) << "the module describes itself without its objects";
        for (const auto* bytes : {&jpeg, &bmp, &jpeg}) {
            TPI_HIMAGE image = nullptr;
            EXPECT_EQ(m.Open(*bytes, &image), kNoCodec);
            EXPECT_EQ(image, nullptr);
        }
        EXPECT_EQ(m.ErrorText(kNoCodec), "the module's codec library is missing or damaged");
    }
}

}  // namespace
}  // namespace vandaro::test
