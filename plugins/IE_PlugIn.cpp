#include "plugins/IE_PlugIn.h"

#include "plugins/PlugInText.h"

namespace vandaro {
namespace {

using E = IEP_EntryPoints;

// ResolveEntryPoints stores each symbol at its entry's own offset, so this order may differ from
// that of IEP_EntryPoints. If a symbol marked true is missing, Load fails with kLoadMissingEntry.
// ErrorHandlerEntry also searches this table, by the ending of the name.
const EntryPointSpec kEntries[] = {
    VANDARO_ENTRY(E, IEP_Init, true),
    VANDARO_ENTRY(E, IEP_Free, false),
    VANDARO_ENTRY(E, IEP_GetPlugInInfo, true),
    VANDARO_ENTRY(E, IEP_ShowPlugInDialog, false),
    VANDARO_ENTRY(E, IEP_GetError, false),
    VANDARO_ENTRY(E, IEP_GetDefaultEncodeParams, false),
    VANDARO_ENTRY(E, IEP_ShowEncodeParamsDialog, false),
    VANDARO_ENTRY(E, IEP_GetValidPixelFormats, true),
    VANDARO_ENTRY(E, IEP_ImageEncode, true),
    VANDARO_ENTRY(E, IEP_ImageEncodeStart, false),
    VANDARO_ENTRY(E, IEP_ImageEncodePage, false),
    VANDARO_ENTRY(E, IEP_ImageEncodeFinish, false),
    VANDARO_ENTRY(E, IEP_SetAudio, false),
    VANDARO_ENTRY(E, IEP_SetMetadata, false),
    VANDARO_ENTRY(E, IEP_Help, false),
    VANDARO_ENTRY(E, IEP_ErrorHandler, false),
    VANDARO_ENTRY(E, IEP_SetColorProfile, false),
    VANDARO_ENTRY(E, IEP_SetMetadataList, false),
    VANDARO_ENTRY(E, IEP_GetSupportedMetadata, false),
    VANDARO_ENTRY(E, IEP_SetEncodingInfo, false),
};

}  // namespace

const KindSpec kEncoderKind = {kKindEncoder,        "InfoCache\\IEP",     kEntries,
                               std::size(kEntries), TPI_IEP_ERR_NO_ENTRY, TPI_IEP_ERR_FAILED,
                               kOtherFormatNumber};

int IE_PlugIn::FetchDescription() {
    // The encoder must answer 0 and hand over a description.
    const TPI_EncoderInfo* info = nullptr;
    int result = CallEntry(entryPoints.IEP_GetPlugInInfo, {}, &info);
    if (result != 0) return result;
    if (!info) return TPI_IEP_ERR_FAILED;
    auto copy = std::make_unique<EncoderDescription>();
    if (!CopyEntryDescription(Memory(), info, &TPI_EncoderInfo::formatCount,
                              &TPI_EncoderInfo::formats, copy.get()))
        return TPI_IEP_ERR_FAILED;
    description = std::move(copy);
    return 0;
}

std::vector<std::string> IE_PlugIn::DefaultExtensions() const {
    std::vector<std::string> list;
    if (description)
        for (const auto& f : description->entries)
            list.emplace_back(FieldText(f.defaultExtension, sizeof f.defaultExtension));
    return list;
}

void IE_PlugIn::WriteDescriptionBlocks(CacheWriter& out) const {
    WriteEntryBlocks(out, *description);
}

// Reads into a new object first, so a damaged entry never leaves a half-filled description behind.
bool IE_PlugIn::ReadDescriptionBlocks(CacheReader& in) {
    auto copy = std::make_unique<EncoderDescription>();
    if (!ReadEntryBlocks(in, copy.get())) return false;
    description = std::move(copy);
    return true;
}

int IE_PlugIn::GetValidPixelFormats(uint32_t formatCode, const TPI_EncodeParams* params,
                                    int32_t* count, int32_t* formats) {
    return GuardedCall(entryPoints.IEP_GetValidPixelFormats, {}, formatCode, params, count,
                       formats);
}

int IE_PlugIn::ImageEncode(const TPI_EncodeTarget* target, const TPI_EncodeParams* params,
                           const TPI_EncodeOptions* options, const TPI_EncodeImage* image,
                           const TPI_EncodeCallback* callback) {
    return GuardedCall(entryPoints.IEP_ImageEncode, {}, target, params, options, image, callback);
}

}  // namespace vandaro
