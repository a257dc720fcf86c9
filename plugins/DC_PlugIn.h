// DC_PlugIn: the record of a camera plug-in ("DCP_" entry points). The library calls only
// its common entry points; the working ones are resolved and kept for the host's own use.
#ifndef VANDARO_PLUGINS_DC_PLUGIN_H
#define VANDARO_PLUGINS_DC_PLUGIN_H

#include <memory>
#include <vector>

#include "plugins/KindPlugIn.h"

namespace vandaro {

// The entry points in the order the record stores them.
struct DCP_EntryPoints {
    DCP_InitProc DCP_Init;
    DCP_FreeProc DCP_Free;
    DCP_GetPlugInInfoProc DCP_GetPlugInInfo;
    DCP_ShowPlugInDialogProc DCP_ShowPlugInDialog;
    DCP_GetErrorProc DCP_GetError;
    DCP_ConnectProc DCP_Connect;
    DCP_DisconnectProc DCP_Disconnect;
    DCP_GetDirInfoProc DCP_GetDirInfo;
    DCP_FreeDirInfoProc DCP_FreeDirInfo;
    DCP_FreeFileInfoProc DCP_FreeFileInfo;
    DCP_GetFileInfoProc DCP_GetFileInfo;
    DCP_GetFileProc DCP_GetFile;
    DCP_GetFileStartProc DCP_GetFileStart;
    DCP_GetFileStepProc DCP_GetFileStep;
    DCP_GetFileStopProc DCP_GetFileStop;
    DCP_DeleteFileProc DCP_DeleteFile;
    DCP_TakePictureProc DCP_TakePicture;
    DCP_TakePictureConfigProc DCP_TakePictureConfig;
    DCP_HelpProc DCP_Help;
    DCP_ErrorHandlerProc DCP_ErrorHandler;
};

// The header and the entries as the plug-in handed them over.
using CameraDescription = EntryDescription<TPI_CameraEntry>;

extern const KindSpec kCameraKind;

class DC_PlugIn : public VANDARO_KIND_BASE(DCP_EntryPoints, CameraDescription, DCP) {
public:
    explicit DC_PlugIn(PlugInManager* manager) : KindPlugIn(manager, kCameraKind) {}

    void WriteDescriptionBlocks(CacheWriter& out) const override;
    bool ReadDescriptionBlocks(CacheReader& in) override;

protected:
    int FetchDescription() override;
    std::vector<std::string> DefaultExtensions() const override;
};

}  // namespace vandaro

#endif
