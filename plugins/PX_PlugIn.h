// PX_PlugIn: the record of a pane plug-in ("PXP_" entry points). The library calls only its
// common entry points.
#ifndef VANDARO_PLUGINS_PX_PLUGIN_H
#define VANDARO_PLUGINS_PX_PLUGIN_H

#include <memory>
#include <vector>

#include "plugins/KindPlugIn.h"

namespace vandaro {

struct PXP_EntryPoints {
    PXP_InitProc PXP_Init;
    PXP_FreeProc PXP_Free;
    PXP_GetPlugInInfoProc PXP_GetPlugInInfo;
    PXP_StartPaneProc PXP_StartPane;
    PXP_PreTranslateMessageProc PXP_PreTranslateMessage;
    PXP_ShowPlugInDialogProc PXP_ShowPlugInDialog;
    PXP_HelpProc PXP_Help;
    PXP_ErrorHandlerProc PXP_ErrorHandler;
};

// What a pane says about itself: the header, its own value, and a byte copy of its pane
// record (whose first 32-bit value is its length; empty when it gave none).
struct PaneDescription {
    InfoHeader header;
    int32_t paneFlags = 0;
    std::vector<uint8_t> pane;
};

// The largest pane record kept: it must fit one cache block.
constexpr uint32_t kMaxPaneRecord = 0xFFFF;

extern const KindSpec kPaneKind;

class PX_PlugIn : public VANDARO_KIND_BASE(PXP_EntryPoints, PaneDescription, PXP) {
public:
    explicit PX_PlugIn(PlugInManager* manager) : KindPlugIn(manager, kPaneKind) {}

    void WriteDescriptionBlocks(CacheWriter& out) const override;
    bool ReadDescriptionBlocks(CacheReader& in) override;

protected:
    int FetchDescription() override;
    std::vector<std::string> DefaultExtensions() const override { return {}; }
};

}  // namespace vandaro

#endif
