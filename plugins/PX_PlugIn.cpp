#include "plugins/PX_PlugIn.h"

namespace vandaro {
namespace {

using E = PXP_EntryPoints;

const EntryPointSpec kEntries[] = {
    VANDARO_ENTRY(E, PXP_Init, true),
    VANDARO_ENTRY(E, PXP_Free, false),
    VANDARO_ENTRY(E, PXP_GetPlugInInfo, true),
    VANDARO_ENTRY(E, PXP_StartPane, true),
    VANDARO_ENTRY(E, PXP_PreTranslateMessage, false),
    VANDARO_ENTRY(E, PXP_ShowPlugInDialog, false),
    VANDARO_ENTRY(E, PXP_Help, false),
    VANDARO_ENTRY(E, PXP_ErrorHandler, false),
};

}  // namespace

const KindSpec kPaneKind = {kKindPane,           "InfoCache\\PXP",     kEntries,
                            std::size(kEntries), TPI_PXP_ERR_NO_ENTRY, TPI_PXP_ERR_FAILED,
                            kOtherFormatNumber};

int PX_PlugIn::FetchDescription() {
    const TPI_PaneInfo* info = nullptr;
    int result = CallEntry(entryPoints.PXP_GetPlugInInfo, {}, &info);
    if (result != 0) return result;
    auto copy = std::make_unique<PaneDescription>();
    if (info) {
        TPI_PaneInfo pane;
        if (!Memory().CopyRecord(info, &pane)) return TPI_PXP_ERR_FAILED;
        // Panes list no formats: the count is the plug-in's own value, kept as the header's.
        copy->header =
            CopyInfoHeader(pane.version, pane.flags, pane.name, pane.iconIndex, pane.formatCount);
        copy->paneFlags = pane.paneFlags;
        TPI_PaneRecord record{};
        if (pane.pane && !Memory().CopyRecord(pane.pane, &record)) return TPI_PXP_ERR_FAILED;
        if (pane.pane && record.size >= sizeof(TPI_PaneRecord)) {
            if (record.size > kMaxPaneRecord) return TPI_PXP_ERR_FAILED;
            std::vector<uint8_t> bytes(record.size);
            if (!Memory().Copy(bytes.data(), pane.pane, bytes.size())) return TPI_PXP_ERR_FAILED;
            copy->pane = std::move(bytes);
        }
    }
    description = std::move(copy);
    return 0;
}

void PX_PlugIn::WriteDescriptionBlocks(CacheWriter& out) const {
    // The 60-byte header of panes: the common five fields and the pane's own value.
    out.Begin();
    WriteInfoHeader(out, description->header);
    out.Put32(static_cast<uint32_t>(description->paneFlags));
    out.End();
    // This block is written even when the pane is empty, because the reader demands a second block
    // and takes an empty one as no pane.
    out.Begin();
    out.Put(description->pane.data(), description->pane.size());
    out.End();
}

bool PX_PlugIn::ReadDescriptionBlocks(CacheReader& in) {
    auto copy = std::make_unique<PaneDescription>();
    CacheBlock block;
    uint32_t paneFlags;
    if (!in.Next(&block) || !ReadInfoHeader(block, &copy->header) || !block.Take32(&paneFlags))
        return false;
    copy->paneFlags = static_cast<int32_t>(paneFlags);
    if (!in.Next(&block)) return false;
    if (block.left() > 0) {
        // The record's own length says how much of the block it is.
        uint32_t size;
        CacheBlock peek = block;
        if (!peek.Take32(&size) || size < sizeof(TPI_PaneRecord) || size > block.left())
            return false;
        copy->pane.resize(size);
        block.Take(copy->pane.data(), size);
    }
    description = std::move(copy);
    return true;
}

}  // namespace vandaro
