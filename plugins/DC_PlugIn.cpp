#include "plugins/DC_PlugIn.h"

namespace vandaro {
namespace {

using E = DCP_EntryPoints;

const EntryPointSpec kEntries[] = {
    VANDARO_ENTRY(E, DCP_Init, true),          VANDARO_ENTRY(E, DCP_Free, false),
    VANDARO_ENTRY(E, DCP_GetPlugInInfo, true), VANDARO_ENTRY(E, DCP_ShowPlugInDialog, false),
    VANDARO_ENTRY(E, DCP_GetError, false),     VANDARO_ENTRY(E, DCP_Connect, true),
    VANDARO_ENTRY(E, DCP_Disconnect, true),    VANDARO_ENTRY(E, DCP_GetDirInfo, true),
    VANDARO_ENTRY(E, DCP_FreeDirInfo, true),   VANDARO_ENTRY(E, DCP_FreeFileInfo, true),
    VANDARO_ENTRY(E, DCP_GetFileInfo, true),   VANDARO_ENTRY(E, DCP_GetFile, true),
    VANDARO_ENTRY(E, DCP_GetFileStart, false), VANDARO_ENTRY(E, DCP_GetFileStep, false),
    VANDARO_ENTRY(E, DCP_GetFileStop, false),  VANDARO_ENTRY(E, DCP_DeleteFile, false),
    VANDARO_ENTRY(E, DCP_TakePicture, false),  VANDARO_ENTRY(E, DCP_TakePictureConfig, false),
    VANDARO_ENTRY(E, DCP_Help, false),         VANDARO_ENTRY(E, DCP_ErrorHandler, false),
};

}  // namespace

const KindSpec kCameraKind = {kKindCamera,         "InfoCache\\DCP",     kEntries,
                              std::size(kEntries), TPI_DCP_ERR_NO_ENTRY, TPI_DCP_ERR_FAILED,
                              kOtherFormatNumber};

int DC_PlugIn::FetchDescription() {
    const TPI_CameraInfo* info = nullptr;
    int result = CallEntry(entryPoints.DCP_GetPlugInInfo, {}, &info);
    if (result != 0) return result;
    auto copy = std::make_unique<CameraDescription>();
    if (!CopyEntryDescription(Memory(), info, &TPI_CameraInfo::entryCount, &TPI_CameraInfo::entries,
                              copy.get()))
        return TPI_DCP_ERR_FAILED;
    description = std::move(copy);
    return 0;
}

std::vector<std::string> DC_PlugIn::DefaultExtensions() const { return {}; }

void DC_PlugIn::WriteDescriptionBlocks(CacheWriter& out) const {
    WriteEntryBlocks(out, *description);
}

bool DC_PlugIn::ReadDescriptionBlocks(CacheReader& in) {
    auto copy = std::make_unique<CameraDescription>();
    if (!ReadEntryBlocks(in, copy.get())) return false;
    description = std::move(copy);
    return true;
}

}  // namespace vandaro
