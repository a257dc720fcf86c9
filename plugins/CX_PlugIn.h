// CX_PlugIn: the record of a command plug-in ("CXP_" entry points). The library calls only
// its common entry points.
#ifndef VANDARO_PLUGINS_CX_PLUGIN_H
#define VANDARO_PLUGINS_CX_PLUGIN_H

#include <memory>
#include <vector>

#include "plugins/PlugIn.h"

namespace vandaro {

// The entry points in the order the record stores them.
struct CXP_EntryPoints {
    CXP_InitProc CXP_Init;
    CXP_FreeProc CXP_Free;
    CXP_GetPlugInInfoProc CXP_GetPlugInInfo;
    CXP_ShowPlugInDialogProc CXP_ShowPlugInDialog;
    CXP_InvokeCommandProc CXP_InvokeCommand;
    CXP_HelpProc CXP_Help;
    CXP_ErrorHandlerProc CXP_ErrorHandler;
};

// The header and the entries as the plug-in handed them over.
using CommandDescription = EntryDescription<TPI_CommandEntry>;

extern const KindSpec kCommandKind;

class CX_PlugIn : public PlugIn {
public:
    explicit CX_PlugIn(PlugInManager* manager);
    ~CX_PlugIn() override;

    int ShowPlugInDialog(TPI_HWND parent) override;
    int Help(TPI_HWND parent, int32_t topic) override;
    void FreeDescription() override;
    const InfoHeader* Header() const override { return description ? &description->header : nullptr; }
    void WriteDescriptionBlocks(CacheWriter& out) const override;
    bool ReadDescriptionBlocks(CacheReader& in) override;

    std::unique_ptr<CommandDescription> description;
    CXP_EntryPoints entryPoints;

protected:
    int CallInit(const TPI_HostBlock* host) override;
    int FetchDescription() override;
    void CallFree() override;
    std::vector<std::string> DefaultExtensions() const override;
    bool HasDialogEntry() const override { return entryPoints.CXP_ShowPlugInDialog != nullptr; }
    bool HasHelpEntry() const override { return entryPoints.CXP_Help != nullptr; }
};

}  // namespace vandaro

#endif
