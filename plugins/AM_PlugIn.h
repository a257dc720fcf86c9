// AM_PlugIn: the record of an archive plug-in ("AMP_" entry points). The library calls only
// its common entry points.
#ifndef VANDARO_PLUGINS_AM_PLUGIN_H
#define VANDARO_PLUGINS_AM_PLUGIN_H

#include <memory>
#include <vector>

#include "plugins/KindPlugIn.h"

namespace vandaro {

// The entry points in the order the record stores them (the dialog before GetError).
struct AMP_EntryPoints {
    AMP_InitProc AMP_Init;
    AMP_FreeProc AMP_Free;
    AMP_GetPlugInInfoProc AMP_GetPlugInInfo;
    AMP_ShowPlugInDialogProc AMP_ShowPlugInDialog;
    AMP_GetErrorProc AMP_GetError;
    AMP_OpenArchiveProc AMP_OpenArchive;
    AMP_CloseArchiveProc AMP_CloseArchive;
    AMP_GetArchiveInfoProc AMP_GetArchiveInfo;
    AMP_FileDecodeProc AMP_FileDecode;
    AMP_FileDecodeStartProc AMP_FileDecodeStart;
    AMP_FileDecodeStepProc AMP_FileDecodeStep;
    AMP_FileDecodeStopProc AMP_FileDecodeStop;
    AMP_CreateArchiveProc AMP_CreateArchive;
    AMP_DeleteFilesProc AMP_DeleteFiles;
    AMP_AddFilesProc AMP_AddFiles;
    AMP_RenameFilesProc AMP_RenameFiles;
    AMP_GetDefaultAddParamsProc AMP_GetDefaultAddParams;
    AMP_ShowAddParamsDialogProc AMP_ShowAddParamsDialog;
    AMP_HelpProc AMP_Help;
    AMP_ErrorHandlerProc AMP_ErrorHandler;
};

// What an archive says about itself: the header and a kept copy of every format (as for
// decoders, without metadata).
struct ArchiveDescription {
    InfoHeader header;
    std::vector<FormatCopy> formats;
};

extern const KindSpec kArchiveKind;

class AM_PlugIn : public VANDARO_KIND_BASE(AMP_EntryPoints, ArchiveDescription, AMP) {
public:
    explicit AM_PlugIn(PlugInManager* manager) : KindPlugIn(manager, kArchiveKind) {}

    void WriteDescriptionBlocks(CacheWriter& out) const override;
    bool ReadDescriptionBlocks(CacheReader& in) override;

protected:
    int FetchDescription() override;
    std::vector<std::string> DefaultExtensions() const override;
};

}  // namespace vandaro

#endif
