#include "plugins/AM_PlugIn.h"

#include "plugins/PlugInText.h"

namespace vandaro {
namespace {

using E = AMP_EntryPoints;

// Resolved with GetError before the dialog, stored the other way round.
const EntryPointSpec kEntries[] = {
    VANDARO_ENTRY(E, AMP_Init, true),
    VANDARO_ENTRY(E, AMP_Free, false),
    VANDARO_ENTRY(E, AMP_GetPlugInInfo, true),
    VANDARO_ENTRY(E, AMP_GetError, false),
    VANDARO_ENTRY(E, AMP_ShowPlugInDialog, false),
    VANDARO_ENTRY(E, AMP_OpenArchive, true),
    VANDARO_ENTRY(E, AMP_CloseArchive, true),
    VANDARO_ENTRY(E, AMP_GetArchiveInfo, true),
    VANDARO_ENTRY(E, AMP_FileDecode, true),
    VANDARO_ENTRY(E, AMP_FileDecodeStart, false),
    VANDARO_ENTRY(E, AMP_FileDecodeStep, false),
    VANDARO_ENTRY(E, AMP_FileDecodeStop, false),
    VANDARO_ENTRY(E, AMP_CreateArchive, false),
    VANDARO_ENTRY(E, AMP_DeleteFiles, false),
    VANDARO_ENTRY(E, AMP_AddFiles, false),
    VANDARO_ENTRY(E, AMP_RenameFiles, false),
    VANDARO_ENTRY(E, AMP_GetDefaultAddParams, false),
    VANDARO_ENTRY(E, AMP_ShowAddParamsDialog, false),
    VANDARO_ENTRY(E, AMP_Help, false),
    VANDARO_ENTRY(E, AMP_ErrorHandler, false),
};

}  // namespace

const KindSpec kArchiveKind = {kKindArchive,        "InfoCache\\AMP",     kEntries,
                               std::size(kEntries), TPI_AMP_ERR_NO_ENTRY, TPI_AMP_ERR_FAILED,
                               kOtherFormatNumber};

int AM_PlugIn::FetchDescription() {
    const TPI_PlugInInfo* info = nullptr;
    // A nonzero result is the plug-in's own error code and goes to the caller unchanged; only a
    // failed copy is reported as TPI_AMP_ERR_FAILED.
    int result = CallEntry(entryPoints.AMP_GetPlugInInfo, {}, &info);
    if (result != 0) return result;
    auto copy = std::make_unique<ArchiveDescription>();
    if (!CopyFormatList(Memory(), info, &copy->header, &copy->formats)) return TPI_AMP_ERR_FAILED;
    description = std::move(copy);
    return 0;
}

std::vector<std::string> AM_PlugIn::DefaultExtensions() const {
    std::vector<std::string> list;
    // Before a description has been fetched or read, the list is empty.
    if (description)
        for (const auto& f : description->formats)
            list.emplace_back(FieldText(f.defaultExtension, sizeof f.defaultExtension));
    return list;
}

// Needs a description to be present, as it is used without a test. The order is one header block,
// then one block for each kept format.
void AM_PlugIn::WriteDescriptionBlocks(CacheWriter& out) const {
    out.Begin();
    WriteInfoHeader(out, description->header);
    out.End();
    for (const auto& format : description->formats) WriteFormatBlock(out, format, false);
}

bool AM_PlugIn::ReadDescriptionBlocks(CacheReader& in) {
    auto copy = std::make_unique<ArchiveDescription>();
    CacheBlock block;
    if (!in.Next(&block) || !ReadInfoHeader(block, &copy->header)) return false;
    // The header says how many format blocks follow, so its formatCount must agree with the number
    // of formats written. With a count of 3, a cache that ends after two format blocks is refused
    // as a whole.
    for (int32_t i = 0; i < copy->header.formatCount; ++i) {
        FormatCopy format;
        if (!in.Next(&block) || !ReadFormatBlock(block, &format, false)) return false;
        copy->formats.push_back(std::move(format));
    }
    description = std::move(copy);
    return true;
}

}  // namespace vandaro
