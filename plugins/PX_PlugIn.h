// PX_PlugIn: the record of a pane plug-in ("PXP_" entry points). The library calls only its
// common entry points.
#ifndef VANDARO_PLUGINS_PX_PLUGIN_H
#define VANDARO_PLUGINS_PX_PLUGIN_H

#include <memory>
#include <vector>

#include "plugins/PlugIn.h"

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

class PX_PlugIn : public PlugIn {
public:
    explicit PX_PlugIn(PlugInManager* manager);
    ~PX_PlugIn() override;

    int ShowPlugInDialog(TPI_HWND parent) override;
    int Help(TPI_HWND parent, int32_t topic) override;
    void FreeDescription() override;
    const InfoHeader* Header() const override { return description ? &description->header : nullptr; }
    void WriteDescriptionBlocks(CacheWriter& out) const override;
    bool ReadDescriptionBlocks(CacheReader& in) override;

    std::unique_ptr<PaneDescription> description;
    PXP_EntryPoints entryPoints;

protected:
    int CallInit(const TPI_HostBlock* host) override;
    int FetchDescription() override;
    void CallFree() override;
    std::vector<std::string> DefaultExtensions() const override { return {}; }
    bool HasDialogEntry() const override { return entryPoints.PXP_ShowPlugInDialog != nullptr; }
    bool HasHelpEntry() const override { return entryPoints.PXP_Help != nullptr; }
};

}  // namespace vandaro

#endif
