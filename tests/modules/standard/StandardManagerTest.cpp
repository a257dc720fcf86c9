// The standard module as the library's plug-in manager finds it: looked up by its default name
// in any case, described and loaded as a decoder record and an encoder record, and called
// through the entry points those records resolved.
#include <gtest/gtest.h>

#include "plugins/ID_PlugIn.h"
#include "plugins/IE_PlugIn.h"
#include "plugins/PlugInManager.h"
#include "tests/modules/standard/Pictures.h"
#include "tests/support/TestSupport.h"

namespace vandaro::test {
namespace {

TEST(StandardModuleInManager, LoadsAsDecoderAndEncoderAndWorksThroughItsRecords) {
    // Declared before the manager, so it is destroyed after it.
    ScopedHives hives;
    PlugInManager manager;
    const HostRecord host{nullptr, "Tarrowin", "vdrlib"};
    manager.Setup(host);
    manager.AddFolder(LibDir());
    // One module file is added for both kinds: the call returns 1, and each table still gains its
    // own record.
    ASSERT_EQ(manager.AddModule(kKindDecoder | kKindEncoder, kDefaultModuleName), 1);
    ASSERT_EQ(manager.decoderTable.count(), 1);
    ASSERT_EQ(manager.encoderTable.count(), 1);

    auto* decoder = static_cast<ID_PlugIn*>(manager.decoderTable[0]);
    ASSERT_EQ(decoder->Load(), kLoadOk);
    ASSERT_TRUE(decoder->description);
    bool listsJpeg = false;
    // The flag stays true once set, and one format record must satisfy both conditions, the code
    // and the extension.
    for (const FormatCopy& f : decoder->description->formats)
        listsJpeg = listsJpeg || (f.formatCode == 0x47504A && f.ListsExtension("JPEG"));
    EXPECT_TRUE(listsJpeg);

    // The decode below asks for 800 by 600, exactly half of each side, so the proportions stay the
    // same.
    const std::vector<uint8_t> jpeg = MakeJpeg(Quadrants(1600, 1200), {.quality = 70});
    // The record points into jpeg's own storage, so that vector has to stay alive and unchanged
    // until IDP_CloseImage.
    TPI_OpenRecord open{TPI_OPEN_NAME_FLAG,
                        "photo.jpg",
                        jpeg.data(),
                        static_cast<uint32_t>(jpeg.size()),
                        nullptr,
                        nullptr};
    const IDP_EntryPoints& d = decoder->entryPoints;
    TPI_HIMAGE image = nullptr;
    ASSERT_EQ(d.IDP_OpenImage(&open, &image), 0);
    TPI_DecodeParams params{};
    params.width = 800;
    params.height = 600;
    TPI_DecodeResult result{};
    ASSERT_EQ(d.IDP_PageDecode(image, &params, &result), 0);
    // The header pointer is used only between lock and unlock, and the block is freed once, by the
    // caller, after the unlock.
    auto* header = static_cast<const BITMAPINFOHEADER*>(TPI_GlobalLock(result.dib));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->biWidth, 800);
    EXPECT_EQ(header->biHeight, 600);
    EXPECT_EQ(header->biBitCount, 24);
    TPI_GlobalUnlock(result.dib);
    TPI_GlobalFree(result.dib);
    // Orientation defaults to 0, so the JPEG carries no EXIF segment, and the expected answer is
    // still 1. It is asked before the image is closed.
    EXPECT_EQ(d.IDP_IsAutoRotated(image), 1);
    d.IDP_CloseImage(image);

    auto* encoder = static_cast<IE_PlugIn*>(manager.encoderTable[0]);
    ASSERT_EQ(encoder->Load(), kLoadOk);
    ASSERT_TRUE(encoder->description);
    ASSERT_FALSE(encoder->description->entries.empty());
    EXPECT_EQ(encoder->description->entries[0].formatCode, 0x47504Au);
    int32_t formats[30] = {};
    // count goes in as the capacity of the formats array, 30, and comes back as the number of
    // pixel formats, 2 here.
    int32_t count = 30;
    TPI_EncodeParams encodeParams{36, 0, 85, 6, 2, 85, 2, 0, 0};
    ASSERT_EQ(
        encoder->entryPoints.IEP_GetValidPixelFormats(0x47504A, &encodeParams, &count, formats), 0);
    EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace vandaro::test
