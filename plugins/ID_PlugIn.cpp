#include "plugins/ID_PlugIn.h"

#include "plugins/Quarantine.h"

#include "plugins/PlugInText.h"

namespace vandaro {
namespace {

using E = IDP_EntryPoints;

// Resolved in this order; IDP_GetSupportedMetadata is asked last although the record keeps
// it before IDP_Help.
const EntryPointSpec kEntries[] = {
    VANDARO_ENTRY(E, IDP_Init, true),
    VANDARO_ENTRY(E, IDP_Free, false),
    VANDARO_ENTRY(E, IDP_GetPlugInInfo, true),
    VANDARO_ENTRY(E, IDP_ShowPlugInDialog, false),
    VANDARO_ENTRY(E, IDP_GetError, false),
    VANDARO_ENTRY(E, IDP_OpenImage, true),
    VANDARO_ENTRY(E, IDP_CloseImage, true),
    VANDARO_ENTRY(E, IDP_GetImageInfo, true),
    VANDARO_ENTRY(E, IDP_GetPageInfo, true),
    VANDARO_ENTRY(E, IDP_IsAutoRotated, false),
    VANDARO_ENTRY(E, IDP_PageDecode, true),
    VANDARO_ENTRY(E, IDP_PageDecodeStart, false),
    VANDARO_ENTRY(E, IDP_PageDecodeStep, false),
    VANDARO_ENTRY(E, IDP_PageDecodeStop, false),
    VANDARO_ENTRY(E, IDP_GetMetadata, false),
    VANDARO_ENTRY(E, IDP_FreeMetadata, false),
    VANDARO_ENTRY(E, IDP_GetEmbeddeddata, false),
    VANDARO_ENTRY(E, IDP_FreeEmbeddeddata, false),
    VANDARO_ENTRY(E, IDP_GetAudio, false),
    VANDARO_ENTRY(E, IDP_GetColorProfile, false),
    VANDARO_ENTRY(E, IDP_GetMetadataList, false),
    VANDARO_ENTRY(E, IDP_Help, false),
    VANDARO_ENTRY(E, IDP_CreateView, false),
    VANDARO_ENTRY(E, IDP_PreTranslateMessage, false),
    VANDARO_ENTRY(E, IDP_ErrorHandler, false),
    VANDARO_ENTRY(E, IDP_GetSupportedMetadata, false),
};

}  // namespace

const KindSpec kDecoderKind = {kKindDecoder,        "InfoCache\\IDP",     kEntries,
                               std::size(kEntries), TPI_IDP_ERR_NO_ENTRY, TPI_IDP_ERR_FAILED,
                               kDecoderFormatNumber};

int ID_PlugIn::FetchDescription() {
    const TPI_PlugInInfo* info = nullptr;
    int result = CallEntry(entryPoints.IDP_GetPlugInInfo, {}, &info);
    if (result != 0) return result;
    auto copy = std::make_unique<DecoderDescription>();
    if (!CopyFormatList(Memory(), info, &copy->header, &copy->formats)) return TPI_IDP_ERR_FAILED;
    for (auto& format : copy->formats) {
        if (!entryPoints.IDP_GetSupportedMetadata) break;
        uint32_t count = 0;
        const TPI_MetadataEntry* table = nullptr;
        result =
            CallEntry(entryPoints.IDP_GetSupportedMetadata, {}, format.formatCode, &count, &table);
        if (result != 0) break;
        if (count == 0 || !table) continue;
        if (!CountInRange(count, kMaxMetadata)) return TPI_IDP_ERR_FAILED;
        std::vector<TPI_MetadataEntry> metadata(count);
        if (!Memory().Copy(metadata.data(), table, metadata.size() * sizeof(TPI_MetadataEntry)))
            return TPI_IDP_ERR_FAILED;
        format.metadata = std::move(metadata);
    }
    description = std::move(copy);
    return result;
}

// Gives one extension per format in the order of the formats, or an empty list without a
// description. GetText joins them for request 3.
std::vector<std::string> ID_PlugIn::DefaultExtensions() const {
    std::vector<std::string> list;
    if (description)
        for (const auto& f : description->formats)
            list.emplace_back(FieldText(f.defaultExtension, sizeof f.defaultExtension));
    return list;
}

// Writes the header block and then one block per format, so three formats give four blocks. The
// description must exist; MakeCacheEntry tests that first.
void ID_PlugIn::WriteDescriptionBlocks(CacheWriter& out) const {
    out.Begin();
    WriteInfoHeader(out, description->header);
    out.End();
    for (const auto& format : description->formats) WriteFormatBlock(out, format, true);
}

bool ID_PlugIn::ReadDescriptionBlocks(CacheReader& in) {
    auto copy = std::make_unique<DecoderDescription>();
    CacheBlock block;
    if (!in.Next(&block) || !ReadInfoHeader(block, &copy->header)) return false;
    // The header's count decides how many blocks are read: zero or less reads none, and one
    // missing or unreadable block fails the whole entry.
    for (int32_t i = 0; i < copy->header.formatCount; ++i) {
        FormatCopy format;
        if (!in.Next(&block) || !ReadFormatBlock(block, &format, true)) return false;
        copy->formats.push_back(std::move(format));
    }
    description = std::move(copy);
    return true;
}

int ID_PlugIn::OpenImage(const TPI_OpenRecord& open, TPI_HIMAGE* picture) {
    Quarantine& quarantine = Quarantine::Instance();
    if (quarantine.IsQuarantined(open.name)) return TPI_IDP_ERR_QUARANTINED;
    TPI_HIMAGE handle = nullptr;
    // A fault while opening is charged to the picture's path.
    int result =
        GuardedCall(entryPoints.IDP_OpenImage, FaultContext{nullptr, open.name}, &open, &handle);
    if (picture) *picture = handle;
    if (result == 0) quarantine.RegisterPicture(handle, open.name);
    return result;
}

int ID_PlugIn::CloseImage(TPI_HIMAGE picture) {
    int result = GuardedCall(entryPoints.IDP_CloseImage, FaultContext{picture, nullptr}, picture);
    // This must follow the call: a fault inside IDP_CloseImage is charged by looking up the
    // handle, which has to be registered still at that moment.
    Quarantine::Instance().UnregisterPicture(picture);
    return result;
}

int ID_PlugIn::GetImageInfo(TPI_HIMAGE picture, TPI_ImageInfo* info) {
    return GuardedCall(entryPoints.IDP_GetImageInfo, FaultContext{picture, nullptr}, picture, info);
}

int ID_PlugIn::GetPageInfo(TPI_HIMAGE picture, int32_t page, TPI_PageInfo* info) {
    return GuardedCall(entryPoints.IDP_GetPageInfo, FaultContext{picture, nullptr}, picture, page,
                       info);
}

int ID_PlugIn::PageDecode(TPI_HIMAGE picture, const TPI_DecodeParams* params,
                          TPI_DecodeResult* result) {
    return GuardedCall(entryPoints.IDP_PageDecode, FaultContext{picture, nullptr}, picture, params,
                       result);
}

// IDP_PageDecodeStop is not required by the table, so a decoder can load without it and callers
// must expect TPI_IDP_ERR_NO_ENTRY.
int ID_PlugIn::PageDecodeStop(TPI_HIMAGE picture) {
    return GuardedCall(entryPoints.IDP_PageDecodeStop, FaultContext{picture, nullptr}, picture);
}

int ID_PlugIn::IsAutoRotated(TPI_HIMAGE picture) {
    {
        // The lock covers only the look at the pointer, which loading and unloading change under
        // the same lock. It is released before GuardedCall because std::mutex is not recursive and
        // loading takes it again.
        std::lock_guard<std::mutex> guard(entryLock_);
        if (!entryPoints.IDP_IsAutoRotated) return -1;
    }
    return GuardedCall(entryPoints.IDP_IsAutoRotated, FaultContext{picture, nullptr}, picture);
}

}  // namespace vandaro
