// Loading and describing the standard module leaves its codec objects and the image libraries
// they link (libjpeg, libpng, giflib, libwebp, Little CMS, libheif and libtiff, and the
// libraries they bring) out of the process; the first picture that needs one loads its object.
// librsvg and cairo never come in: SVG documents are drawn by the module's helper program in a
// process of its own. This program links no image library of its own, so whatever of them is
// in the process came through the module.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Module.h"
#include "tests/support/TestSupport.h"
#include "vandaro/tpi.h"

namespace vandaro {
namespace {

// Whether a file whose name starts with prefix is mapped into the process.
bool InProcess(const char* prefix) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.rfind('/');
        if (slash != std::string::npos && line.compare(slash + 1, std::strlen(prefix), prefix) == 0)
            return true;
    }
    return false;
}

template <class Proc>
Proc Entry(ModuleHandle module, const char* name) {
    void* symbol = ModuleSymbol(module, name);
    Proc proc = nullptr;
    static_assert(sizeof proc == sizeof symbol);
    std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

// A file a codec object brings: the pictures (by the letters below) whose codec object links
// it, and those whose libraries may bring it as a dependency of theirs (Debian's libtiff links
// libjpeg and libwebp).
struct Deferred {
    const char* file;
    const char* loadedBy;
    const char* alsoBy;
};
const Deferred kDeferred[] = {
    {"IDE_Standard-images.so", "bjpgw", ""},
    {"IDE_Standard-heif.so", "h", ""},
    {"IDE_Standard-tiff.so", "t", ""},
    {"IDE_Standard-svg.so", "s", ""},
    {"libjpeg.so.", "bjpgw", "t"},
    {"libpng16.so.", "bjpgw", ""},
    {"libgif.so.", "bjpgw", ""},
    {"libwebp.so.", "bjpgw", "t"},
    {"libwebpdemux.so.", "bjpgw", ""},
    {"liblcms2.so.", "bjpgwht", ""},
    {"libheif.so.", "h", ""},
    {"libtiff.so.", "t", ""},
    {"librsvg-2.so.", "", ""},  // never: the SVG helper draws in a process of its own
    {"libcairo.so.", "", ""},
};

std::string LoadedNow() {
    std::string loaded;
    for (const Deferred& d : kDeferred)
        if (InProcess(d.file)) loaded.append(loaded.empty() ? "" : " ").append(d.file);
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

TEST(StandardModuleStart, CodecObjectsAndTheirLibrariesWaitForTheirFirstPicture) {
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
        EXPECT_NE(std::find(extensions.begin(), extensions.end(), extension), extensions.end())
            << extension;
    EXPECT_EQ(LoadedNow(), "") << "started, initialised and described with these loaded";

    // The first picture of each format loads its codec object and the libraries that one links,
    // and nothing comes in before a picture that needs it: a BMP header over nothing and the
    // other light formats' headers (each refused as damaged), a HEIF grid refused as far too
    // large, a TIFF header, a small SVG document.
    auto header = [](std::vector<uint8_t> bytes) {
        bytes.resize(64);
        return bytes;
    };
    const std::vector<uint8_t> bmp = header({'B', 'M'});
    const std::vector<uint8_t> jpeg = header({0xFF, 0xD8, 0xFF, 0xE0});
    const std::vector<uint8_t> png = header({137, 'P', 'N', 'G', 13, 10, 26, 10});
    const std::vector<uint8_t> gif = header({'G', 'I', 'F', '8', '9', 'a'});
    const std::vector<uint8_t> webp = header(
        {'R', 'I', 'F', 'F', 56, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ', 44, 0, 0, 0});
    const std::vector<uint8_t> heif =
        test::ReadFile(test::SourceDir() + "/tests/modules/standard/data/grid-canvas-bomb.heic");
    ASSERT_GT(heif.size(), 16u);
    const std::vector<uint8_t> tiff = header({'I', 'I', 42, 0, 8, 0, 0, 0});
    const std::string svgText =
        "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><rect width='4' "
        "height='4'/></svg>";
    const std::vector<uint8_t> svg(svgText.begin(), svgText.end());
    const struct {
        char letter;
        const char* name;
        const std::vector<uint8_t>* bytes;
    } pictures[] = {{'b', "x.bmp", &bmp},   {'h', "grid.heic", &heif}, {'t', "x.tif", &tiff},
                    {'j', "x.jpg", &jpeg},  {'p', "x.png", &png},      {'g', "x.gif", &gif},
                    {'w', "x.webp", &webp}, {'s', "x.svg", &svg}};
    std::string opened;
    for (const auto& picture : pictures) {
        OpenOnce(open, close, picture.name, *picture.bytes);
        opened += picture.letter;
        for (const Deferred& d : kDeferred) {
            const auto any = [&opened](const char* letters) {
                return std::string(letters).find_first_of(opened) != std::string::npos;
            };
            if (any(d.loadedBy)) {
                EXPECT_TRUE(InProcess(d.file)) << d.file << " after " << picture.name;
            } else if (!any(d.alsoBy)) {
                EXPECT_FALSE(InProcess(d.file)) << d.file << " after " << picture.name;
            }
        }
    }
    FreeModule(module);
}

}  // namespace
}  // namespace vandaro
