// Pins the plug-in interface: every record's size and field offsets, as both the C and the
// C++ compiler see them. A change here breaks every module built against an older header.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/plugins/TpiAbiTable.h"
#include "vandaro/tpi.h"

namespace {

// The shared row list is expanded here by the C++ compiler and then held against two other
// sources: the rows the C compiler produced, fetched through TpiAbiRowsC, and the figures written
// out by hand in kExpected. The names tie the three together, since the arrays are walked by index
// while the map is searched by name. A separate test pins the numbers that TPI_FORMAT_CODE
// produces, which are values and not part of a record's layout.
const TpiAbiRow kRowsCpp[] = {TPI_ABI_ROWS};

// The layout modules are built against (x86-64 and every LP64 platform).
const std::map<std::string, size_t> kExpected = {
    {"sizeof(TPI_HostBlock)", 84},
    {"TPI_HostBlock.company", 4},
    {"TPI_HostBlock.application", 44},
    {"sizeof(TPI_VersionNote)", 24},
    {"TPI_VersionNote.name", 12},
    {"TPI_VersionNote.version", 16},
    {"sizeof(TPI_FormatEntry)", 88},
    {"TPI_FormatEntry.formatCode", 4},
    {"TPI_FormatEntry.formatName", 8},
    {"TPI_FormatEntry.defaultExtension", 48},
    {"TPI_FormatEntry.extensions", 56},
    {"TPI_FormatEntry.extra", 64},
    {"TPI_FormatEntry.value1", 72},
    {"TPI_FormatEntry.value2", 76},
    {"TPI_FormatEntry.mimeText", 80},
    {"sizeof(TPI_MetadataEntry)", 16},
    {"sizeof(TPI_PlugInInfo)", 64},
    {"TPI_PlugInInfo.flags", 4},
    {"TPI_PlugInInfo.name", 8},
    {"TPI_PlugInInfo.iconIndex", 48},
    {"TPI_PlugInInfo.formatCount", 52},
    {"TPI_PlugInInfo.formats", 56},
    {"sizeof(TPI_EncoderFormatEntry)", 68},
    {"TPI_EncoderFormatEntry.formatName", 8},
    {"TPI_EncoderFormatEntry.defaultExtension", 48},
    {"sizeof(TPI_EncoderInfo)", 64},
    {"TPI_EncoderInfo.formats", 56},
    {"sizeof(TPI_CameraEntry)", 52},
    {"sizeof(TPI_CameraInfo)", 64},
    {"TPI_CameraInfo.entries", 56},
    {"sizeof(TPI_CommandEntry)", 276},
    {"TPI_CommandEntry.commandText", 48},
    {"sizeof(TPI_CommandInfo)", 64},
    {"TPI_CommandInfo.commands", 56},
    {"sizeof(TPI_PaneRecord)", 4},
    {"sizeof(TPI_PaneInfo)", 72},
    {"TPI_PaneInfo.paneFlags", 56},
    {"TPI_PaneInfo.pane", 64},
    {"sizeof(TPI_OpenRecord)", 48},
    {"TPI_OpenRecord.name", 8},
    {"TPI_OpenRecord.data", 16},
    {"TPI_OpenRecord.size", 24},
    {"TPI_OpenRecord.available", 32},
    {"TPI_OpenRecord.context", 40},
    {"sizeof(TPI_ImageInfo)", 40},
    {"TPI_ImageInfo.valid", 4},
    {"TPI_ImageInfo.pageCount", 24},
    {"TPI_ImageInfo.block", 32},
    {"sizeof(TPI_PageInfo)", 80},
    {"TPI_PageInfo.width", 4},
    {"TPI_PageInfo.height", 8},
    {"TPI_PageInfo.block", 72},
    {"sizeof(TPI_DecodeParams)", 56},
    {"TPI_DecodeParams.page", 4},
    {"TPI_DecodeParams.width", 24},
    {"TPI_DecodeParams.height", 28},
    {"TPI_DecodeParams.decodeMode", 32},
    {"TPI_DecodeParams.value2", 40},
    {"TPI_DecodeParams.reserved", 48},
    {"sizeof(TPI_DecodeInfo)", 72},
    {"TPI_DecodeInfo.text", 8},
    {"TPI_DecodeInfo.numbers", 16},
    {"TPI_DecodeInfo.table", 40},
    {"TPI_DecodeInfo.texts", 48},
    {"sizeof(TPI_DecodeResult)", 48},
    {"TPI_DecodeResult.dib", 8},
    {"TPI_DecodeResult.metafile", 16},
    {"TPI_DecodeResult.own4", 24},
    {"TPI_DecodeResult.info", 40},
    {"sizeof(TPI_EncodeParams)", 36},
    {"TPI_EncodeParams.quality", 8},
    {"sizeof(TPI_EncodeTarget)", 16},
    {"TPI_EncodeTarget.formatCode", 4},
    {"TPI_EncodeTarget.path", 8},
    {"sizeof(TPI_EncodeOptions)", 8},
    {"sizeof(TPI_EncodeImage)", 64},
    {"TPI_EncodeImage.header", 8},
    {"TPI_EncodeImage.pixels", 16},
    {"TPI_EncodeImage.pixelFormat", 24},
    {"TPI_EncodeImage.value8", 40},
    {"TPI_EncodeImage.value13", 60},
    {"sizeof(TPI_EncodeCallback)", 16},
    {"TPI_EncodeCallback.data", 8},
    {"sizeof(BITMAPINFOHEADER)", 40},
    {"sizeof(RGBQUAD)", 4},
    {"sizeof(TPI_VectorPicture)", 40},
};

TEST(TpiAbi, RecordsHaveThePinnedLayoutInCAndCpp) {
    size_t countC = 0;
    // The pointer leads to a static array in the C file, so there is nothing to free.
    const TpiAbiRow* rowsC = TpiAbiRowsC(&countC);
    const size_t countCpp = sizeof kRowsCpp / sizeof kRowsCpp[0];
    // The loop below uses one index for both arrays, so unequal lengths must end the test here,
    // before it reads past the shorter one.
    ASSERT_EQ(countC, countCpp);
    // This also catches a figure left in the map after its row was removed, which the search by
    // name would never come across.
    ASSERT_EQ(countCpp, kExpected.size()) << "every row of the table needs a pinned figure";
    for (size_t i = 0; i < countCpp; ++i) {
        SCOPED_TRACE(kRowsCpp[i].name);
        // The two literals come from separately compiled files and have different addresses in
        // general, so their characters are compared.
        EXPECT_STREQ(rowsC[i].name, kRowsCpp[i].name);
        auto it = kExpected.find(kRowsCpp[i].name);
        // This has to be an ASSERT, because the next lines dereference the iterator.
        ASSERT_NE(it, kExpected.end());
        EXPECT_EQ(kRowsCpp[i].value, it->second) << "C++";
        EXPECT_EQ(rowsC[i].value, it->second) << "C";
    }
}

TEST(TpiAbi, FormatCodesAreLittleEndianCharacters) {
    // The first character takes the lowest byte: 'J' is 0x4A, 'P' 0x50 shifted by 8 and 'G' 0x47
    // shifted by 16, giving 0x47504A. Stored on a little-endian machine, the bytes read J, P, G, 0
    // in order.
    EXPECT_EQ(TPI_FORMAT_CODE('J', 'P', 'G', 0), 0x47504Au);
    EXPECT_EQ(TPI_FORMAT_CODE('C', 'R', '2', 0), 0x325243u);
    // The same code in decimal: 71 * 65536 + 80 * 256 + 74 = 4673610.
    EXPECT_EQ(TPI_FORMAT_CODE('J', 'P', 'G', 0), 4673610u);
}

}  // namespace
