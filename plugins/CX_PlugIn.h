// CX_PlugIn: the record of a command plug-in ("CXP_" entry points). The library calls only
// its common entry points.
#ifndef VANDARO_PLUGINS_CX_PLUGIN_H
#define VANDARO_PLUGINS_CX_PLUGIN_H

#include <memory>
#include <vector>

#include "plugins/KindPlugIn.h"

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

class CX_PlugIn : public VANDARO_KIND_BASE(CXP_EntryPoints, CommandDescription, CXP) {
public:
    explicit CX_PlugIn(PlugInManager* manager) : KindPlugIn(manager, kCommandKind) {}

    void WriteDescriptionBlocks(CacheWriter& out) const override;
    bool ReadDescriptionBlocks(CacheReader& in) override;

protected:
    int FetchDescription() override;
    std::vector<std::string> DefaultExtensions() const override;
};

}  // namespace vandaro

#endif
