// Loading and describing the standard module leaves the image libraries it defers (all of them:
// libjpeg, libpng, giflib, libwebp, Little CMS, libheif and libtiff, and the libraries they
// bring) out of the process; the first picture that needs one loads it. librsvg and cairo never
// come in: SVG documents are drawn by the module's helper program in a process of its own. This program links no image library of its own, so
// whatever of them is in the process came through the module.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Module.h"
#include "tests/support/TestSupport.h"
#include "vandaro/tpi.h"

namespace vandaro {
namespace {

bool InProcess(const char* soname) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

template <class Proc>
Proc Entry(ModuleHandle module, const char* name) {
    void* symbol = ModuleSymbol(module, name);
    Proc proc = nullptr;
    static_assert(sizeof proc == sizeof symbol);
    std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

// A library the module loads by its first picture: the pictures (by the letters below) that
// load it, and those whose libraries may bring it as a dependency of theirs (Debian's libtiff
// links libjpeg and libwebp).
struct Deferred {
    const char* soname;
    const char* loadedBy;
    const char* alsoBy;
};
const Deferred kDeferred[] = {
    {VANDARO_JPEG_SONAME, "j", "t"},
    {VANDARO_PNG_SONAME, "p", ""},
    {VANDARO_GIF_SONAME, "g", ""},
    {VANDARO_WEBP_SONAME, "w", "t"},
    {VANDARO_WEBPDEMUX_SONAME, "w", ""},
    {VANDARO_LCMS_SONAME, "", ""},  // pictures with a profile only
    {VANDARO_HEIF_SONAME, "h", ""},
    {VANDARO_TIFF_SONAME, "t", ""},
    {VANDARO_RSVG_SONAME, "", ""},  // never: the helper draws SVG,
    {VANDARO_CAIRO_SONAME, "", ""},
};

std::string LoadedNow() {
    std::string loaded;
    for (const Deferred& d : kDeferred)
        if (InProcess(d.soname)) loaded.append(loaded.empty() ? "" : " ").append(d.soname);
    return loaded;
}

// Opens the picture through the module's entry points, and closes it when it opened.
void OpenOnce(IDP_OpenImageProc open, IDP_CloseImageProc close, const char* name,
              const std::vector<uint8_t>& bytes) {
    TPI_OpenRecord record{};
    record.name = name;
    record.data = bytes.data();
    record.size = static_cast<uint32_t>(bytes.size());
    TPI_HIMAGE picture = nullptr;
    if (open(&record, &picture) == 0) close(picture);
}

TEST(StandardModuleStart, DeferredLibrariesWaitForTheirFirstPicture) {
    ASSERT_EQ(LoadedNow(), "") << "this program links none of them";
    std::string error;
    ModuleHandle module = LoadModule((test::BinaryDir() + "/lib/IDE_Standard.tpi").c_str(), &error);
    ASSERT_NE(module, nullptr) << error;
    auto init = Entry<IDP_InitProc>(module, "IDP_Init");
    auto info = Entry<IDP_GetPlugInInfoProc>(module, "IDP_GetPlugInInfo");
    auto open = Entry<IDP_OpenImageProc>(module, "IDP_OpenImage");
    auto close = Entry<IDP_CloseImageProc>(module, "IDP_CloseImage");
    ASSERT_TRUE(init && info && open && close);
    const TPI_HostBlock host = {0, "Tarrowin", "vdrlib"};
    ASSERT_EQ(init(&host), 0);
    const TPI_PlugInInfo* description = nullptr;
    ASSERT_EQ(info(&description), 0);
    std::vector<std::string> extensions;
    for (int32_t i = 0; i < description->formatCount; ++i)
        extensions.emplace_back(description->formats[i].defaultExtension);
    for (const char* extension : {"jpg", "png", "gif", "webp", "heic", "avif", "tif", "svg"})
        EXPECT_NE(std::find(extensions.begin(), extensions.end(), extension), extensions.end()) << extension;
    EXPECT_EQ(LoadedNow(), "") << "started, initialised and described with these loaded";

    // A picture of another format needs none of them.
    std::vector<uint8_t> bmp = {'B', 'M'};
    bmp.resize(64);
    OpenOnce(open, close, "x.bmp", bmp);
    EXPECT_EQ(LoadedNow(), "");

    // The first picture of each format loads its libraries, and no deferred library comes in
    // before a picture that needs it: headers over nothing (each refused as damaged), a HEIF
    // grid refused as far too large, a small SVG document. None carries a colour profile.
    auto header = [](std::vector<uint8_t> bytes) {
        bytes.resize(64);
        return bytes;
    };
    const std::vector<uint8_t> jpeg = header({0xFF, 0xD8, 0xFF, 0xE0});
    const std::vector<uint8_t> png = header({137, 'P', 'N', 'G', 13, 10, 26, 10});
    const std::vector<uint8_t> gif = header({'G', 'I', 'F', '8', '9', 'a'});
    const std::vector<uint8_t> webp =
        header({'R', 'I', 'F', 'F', 56, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ', 44, 0, 0, 0});
    const std::vector<uint8_t> heif =
        test::ReadFile(test::SourceDir() + "/tests/standard/data/grid-canvas-bomb.heic");
    ASSERT_GT(heif.size(), 16u);
    const std::vector<uint8_t> tiff = header({'I', 'I', 42, 0, 8, 0, 0, 0});
    const std::string svgText =
        "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><rect width='4' height='4'/></svg>";
    const std::vector<uint8_t> svg(svgText.begin(), svgText.end());
    const struct {
        char letter;
        const char* name;
        const std::vector<uint8_t>* bytes;
    } pictures[] = {{'j', "x.jpg", &jpeg}, {'p', "x.png", &png},   {'g', "x.gif", &gif},  {'w', "x.webp", &webp},
                    {'h', "grid.heic", &heif}, {'t', "x.tif", &tiff}, {'s', "x.svg", &svg}};
    std::string opened;
    for (const auto& picture : pictures) {
        OpenOnce(open, close, picture.name, *picture.bytes);
        opened += picture.letter;
        for (const Deferred& d : kDeferred) {
            const auto any = [&opened](const char* letters) {
                return std::string(letters).find_first_of(opened) != std::string::npos;
            };
            if (any(d.loadedBy)) {
                EXPECT_TRUE(InProcess(d.soname)) << d.soname << " after " << picture.name;
            } else if (!any(d.alsoBy)) {
                EXPECT_FALSE(InProcess(d.soname)) << d.soname << " after " << picture.name;
            }
        }
    }
    FreeModule(module);
}

}  // namespace
}  // namespace vandaro
