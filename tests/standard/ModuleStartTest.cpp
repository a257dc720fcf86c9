// Loading and describing the standard module leaves libheif and libtiff (and the libraries they
// bring) out of the process; the first HEIF or TIFF picture loads its library. This program
// links no image library of its own, so whatever of them is in the process came through the
// module.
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
bool HeifInProcess() { return InProcess(VANDARO_HEIF_SONAME); }
bool TiffInProcess() { return InProcess(VANDARO_TIFF_SONAME); }

template <class Proc>
Proc Entry(ModuleHandle module, const char* name) {
    void* symbol = ModuleSymbol(module, name);
    Proc proc = nullptr;
    static_assert(sizeof proc == sizeof symbol);
    std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

TEST(StandardModuleStart, HeifAndTiffLibrariesWaitForTheirFirstPicture) {
    ASSERT_FALSE(HeifInProcess());
    ASSERT_FALSE(TiffInProcess());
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
    EXPECT_NE(std::find(extensions.begin(), extensions.end(), "heic"), extensions.end());
    EXPECT_NE(std::find(extensions.begin(), extensions.end(), "avif"), extensions.end());
    EXPECT_FALSE(HeifInProcess()) << "started, initialised and described without libheif";
    EXPECT_FALSE(TiffInProcess()) << "started, initialised and described without libtiff";

    // A picture of another format does not need it either.
    const std::vector<uint8_t> heif =
        test::ReadFile(test::SourceDir() + "/tests/standard/data/grid-canvas-bomb.heic");
    ASSERT_GT(heif.size(), 16u);
    std::vector<uint8_t> notHeif = {'B', 'M'};
    notHeif.resize(64);
    TPI_OpenRecord record{};
    record.name = "x.bmp";
    record.data = notHeif.data();
    record.size = static_cast<uint32_t>(notHeif.size());
    TPI_HIMAGE picture = nullptr;
    if (open(&record, &picture) == 0) close(picture);
    EXPECT_FALSE(HeifInProcess());
    EXPECT_FALSE(TiffInProcess());

    // The first HEIF picture loads it (this one is then refused as far too large).
    record.name = "grid.heic";
    record.data = heif.data();
    record.size = static_cast<uint32_t>(heif.size());
    picture = nullptr;
    if (open(&record, &picture) == 0) close(picture);
    EXPECT_TRUE(HeifInProcess());
    EXPECT_FALSE(TiffInProcess());

    // The same for the first TIFF picture (a header over nothing: refused as damaged).
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    tiff.resize(64);
    record.name = "x.tif";
    record.data = tiff.data();
    record.size = static_cast<uint32_t>(tiff.size());
    picture = nullptr;
    if (open(&record, &picture) == 0) close(picture);
    EXPECT_TRUE(TiffInProcess());
    FreeModule(module);
}

}  // namespace
}  // namespace vandaro
