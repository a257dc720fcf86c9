// The layout of the plug-in records as one compiler sees it: a table of (name, value) rows,
// filled once by the C translation unit and once by the C++ one, so the test can pin both
// against the figures modules are built with.
#ifndef VANDARO_TESTS_TPI_ABI_TABLE_H
#define VANDARO_TESTS_TPI_ABI_TABLE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Pairs a printable name with a number, so that the layouts two compilers produce can be compared
// at run time. The C unit expands TPI_ABI_ROWS into a static array, and TpiAbiRowsC hands out its
// address and length; the caller frees nothing, and the rows stay valid for the whole run. C
// linkage lets C++ code call that function, and the struct keeps to plain C types because both
// languages read it. The record types are not declared here: vandaro/tpi.h must be included before
// the place where the rows are expanded.
typedef struct TpiAbiRow {
    const char* name;
    size_t value;
} TpiAbiRow;

/* The rows as the C compiler lays the records out; *count receives their number. */
const TpiAbiRow* TpiAbiRowsC(size_t* count);

#ifdef __cplusplus
}
#endif

/* One row per size and per field offset; used by both languages. */
#define TPI_ABI_SIZE(T) {"sizeof(" #T ")", sizeof(T)},
// The # operator turns the arguments into text and neighbouring literals join, so
// TPI_ABI_FIELD(TPI_PageInfo, width) gives the name "TPI_PageInfo.width" beside
// offsetof(TPI_PageInfo, width). The name thus cannot drift from the field it measures, and a
// renamed field stops the build. The comma at the end belongs to the row: the list below needs no
// separators, and a trailing comma is allowed in an initializer in both languages. offsetof cannot
// be applied to a bit-field, so such a member could not have a row.
#define TPI_ABI_FIELD(T, f) {#T "." #f, offsetof(T, f)},

// Both languages expand this one list, so the rows come in the same order on both sides and a row
// added here appears in both tables. Sizes and offsets catch different changes: swapping two
// members of equal size can leave sizeof alone but moves their offsets, while a member added at
// the end keeps the earlier offsets and normally shows in sizeof. A record with a size row alone
// is therefore checked less closely. Every line but the last needs its backslash as the final
// character, or the macro ends there.
#define TPI_ABI_ROWS                                        \
    TPI_ABI_SIZE(TPI_HostBlock)                             \
    TPI_ABI_FIELD(TPI_HostBlock, company)                   \
    TPI_ABI_FIELD(TPI_HostBlock, application)               \
    TPI_ABI_SIZE(TPI_VersionNote)                           \
    TPI_ABI_FIELD(TPI_VersionNote, name)                    \
    TPI_ABI_FIELD(TPI_VersionNote, version)                 \
    TPI_ABI_SIZE(TPI_FormatEntry)                           \
    TPI_ABI_FIELD(TPI_FormatEntry, formatCode)              \
    TPI_ABI_FIELD(TPI_FormatEntry, formatName)              \
    TPI_ABI_FIELD(TPI_FormatEntry, defaultExtension)        \
    TPI_ABI_FIELD(TPI_FormatEntry, extensions)              \
    TPI_ABI_FIELD(TPI_FormatEntry, extra)                   \
    TPI_ABI_FIELD(TPI_FormatEntry, value1)                  \
    TPI_ABI_FIELD(TPI_FormatEntry, value2)                  \
    TPI_ABI_FIELD(TPI_FormatEntry, mimeText)                \
    TPI_ABI_SIZE(TPI_MetadataEntry)                         \
    TPI_ABI_SIZE(TPI_PlugInInfo)                            \
    TPI_ABI_FIELD(TPI_PlugInInfo, flags)                    \
    TPI_ABI_FIELD(TPI_PlugInInfo, name)                     \
    TPI_ABI_FIELD(TPI_PlugInInfo, iconIndex)                \
    TPI_ABI_FIELD(TPI_PlugInInfo, formatCount)              \
    TPI_ABI_FIELD(TPI_PlugInInfo, formats)                  \
    TPI_ABI_SIZE(TPI_EncoderFormatEntry)                    \
    TPI_ABI_FIELD(TPI_EncoderFormatEntry, formatName)       \
    TPI_ABI_FIELD(TPI_EncoderFormatEntry, defaultExtension) \
    TPI_ABI_SIZE(TPI_EncoderInfo)                           \
    TPI_ABI_FIELD(TPI_EncoderInfo, formats)                 \
    TPI_ABI_SIZE(TPI_CameraEntry)                           \
    TPI_ABI_SIZE(TPI_CameraInfo)                            \
    TPI_ABI_FIELD(TPI_CameraInfo, entries)                  \
    TPI_ABI_SIZE(TPI_CommandEntry)                          \
    TPI_ABI_FIELD(TPI_CommandEntry, commandText)            \
    TPI_ABI_SIZE(TPI_CommandInfo)                           \
    TPI_ABI_FIELD(TPI_CommandInfo, commands)                \
    TPI_ABI_SIZE(TPI_PaneRecord)                            \
    TPI_ABI_SIZE(TPI_PaneInfo)                              \
    TPI_ABI_FIELD(TPI_PaneInfo, paneFlags)                  \
    TPI_ABI_FIELD(TPI_PaneInfo, pane)                       \
    TPI_ABI_SIZE(TPI_OpenRecord)                            \
    TPI_ABI_FIELD(TPI_OpenRecord, name)                     \
    TPI_ABI_FIELD(TPI_OpenRecord, data)                     \
    TPI_ABI_FIELD(TPI_OpenRecord, size)                     \
    TPI_ABI_FIELD(TPI_OpenRecord, available)                \
    TPI_ABI_FIELD(TPI_OpenRecord, context)                  \
    TPI_ABI_SIZE(TPI_ImageInfo)                             \
    TPI_ABI_FIELD(TPI_ImageInfo, valid)                     \
    TPI_ABI_FIELD(TPI_ImageInfo, pageCount)                 \
    TPI_ABI_FIELD(TPI_ImageInfo, block)                     \
    TPI_ABI_SIZE(TPI_PageInfo)                              \
    TPI_ABI_FIELD(TPI_PageInfo, width)                      \
    TPI_ABI_FIELD(TPI_PageInfo, height)                     \
    TPI_ABI_FIELD(TPI_PageInfo, block)                      \
    TPI_ABI_SIZE(TPI_DecodeParams)                          \
    TPI_ABI_FIELD(TPI_DecodeParams, page)                   \
    TPI_ABI_FIELD(TPI_DecodeParams, width)                  \
    TPI_ABI_FIELD(TPI_DecodeParams, height)                 \
    TPI_ABI_FIELD(TPI_DecodeParams, decodeMode)             \
    TPI_ABI_FIELD(TPI_DecodeParams, value2)                 \
    TPI_ABI_FIELD(TPI_DecodeParams, reserved)               \
    TPI_ABI_SIZE(TPI_DecodeInfo)                            \
    TPI_ABI_FIELD(TPI_DecodeInfo, text)                     \
    TPI_ABI_FIELD(TPI_DecodeInfo, numbers)                  \
    TPI_ABI_FIELD(TPI_DecodeInfo, table)                    \
    TPI_ABI_FIELD(TPI_DecodeInfo, texts)                    \
    TPI_ABI_SIZE(TPI_DecodeResult)                          \
    TPI_ABI_FIELD(TPI_DecodeResult, dib)                    \
    TPI_ABI_FIELD(TPI_DecodeResult, metafile)               \
    TPI_ABI_FIELD(TPI_DecodeResult, own4)                   \
    TPI_ABI_FIELD(TPI_DecodeResult, info)                   \
    TPI_ABI_SIZE(TPI_EncodeParams)                          \
    TPI_ABI_FIELD(TPI_EncodeParams, quality)                \
    TPI_ABI_SIZE(TPI_EncodeTarget)                          \
    TPI_ABI_FIELD(TPI_EncodeTarget, formatCode)             \
    TPI_ABI_FIELD(TPI_EncodeTarget, path)                   \
    TPI_ABI_SIZE(TPI_EncodeOptions)                         \
    TPI_ABI_SIZE(TPI_EncodeImage)                           \
    TPI_ABI_FIELD(TPI_EncodeImage, header)                  \
    TPI_ABI_FIELD(TPI_EncodeImage, pixels)                  \
    TPI_ABI_FIELD(TPI_EncodeImage, pixelFormat)             \
    TPI_ABI_FIELD(TPI_EncodeImage, value8)                  \
    TPI_ABI_FIELD(TPI_EncodeImage, value13)                 \
    TPI_ABI_SIZE(TPI_EncodeCallback)                        \
    TPI_ABI_FIELD(TPI_EncodeCallback, data)                 \
    TPI_ABI_SIZE(BITMAPINFOHEADER)                          \
    TPI_ABI_SIZE(RGBQUAD)                                   \
    TPI_ABI_SIZE(TPI_VectorPicture)

#endif
