// AM_PlugIn: the record of an archive plug-in ("AMP_" entry points). The library calls only
// its common entry points.
#ifndef VANDARO_PLUGINS_AM_PLUGIN_H
#define VANDARO_PLUGINS_AM_PLUGIN_H

#include <memory>
#include <vector>

#include "plugins/PlugIn.h"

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

class AM_PlugIn : public PlugIn {
public:
    explicit AM_PlugIn(PlugInManager* manager);
    ~AM_PlugIn() override;

    int ShowPlugInDialog(TPI_HWND parent) override;
    int Help(TPI_HWND parent, int32_t topic) override;
    void FreeDescription() override;
    const InfoHeader* Header() const override { return description ? &description->header : nullptr; }
    void WriteDescriptionBlocks(CacheWriter& out) const override;
    bool ReadDescriptionBlocks(CacheReader& in) override;

    std::unique_ptr<ArchiveDescription> description;
    AMP_EntryPoints entryPoints;

protected:
    int CallInit(const TPI_HostBlock* host) override;
    int FetchDescription() override;
    void CallFree() override;
    std::vector<std::string> DefaultExtensions() const override;
    bool HasDialogEntry() const override { return entryPoints.AMP_ShowPlugInDialog != nullptr; }
    bool HasHelpEntry() const override { return entryPoints.AMP_Help != nullptr; }
};

}  // namespace vandaro

#endif
