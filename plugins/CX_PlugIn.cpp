#include "plugins/CX_PlugIn.h"

namespace vandaro {
namespace {

using E = CXP_EntryPoints;

const EntryPointSpec kEntries[] = {
    VANDARO_ENTRY(E, CXP_Init, true),          VANDARO_ENTRY(E, CXP_Free, false),
    VANDARO_ENTRY(E, CXP_GetPlugInInfo, true), VANDARO_ENTRY(E, CXP_ShowPlugInDialog, false),
    VANDARO_ENTRY(E, CXP_InvokeCommand, true), VANDARO_ENTRY(E, CXP_Help, false),
    VANDARO_ENTRY(E, CXP_ErrorHandler, false),
};

}  // namespace

const KindSpec kCommandKind = {kKindCommand,        "InfoCache\\CXP",     kEntries,
                               std::size(kEntries), TPI_CXP_ERR_NO_ENTRY, TPI_CXP_ERR_FAILED,
                               kOtherFormatNumber};

int CX_PlugIn::FetchDescription() {
    const TPI_CommandInfo* info = nullptr;
    int result = CallEntry(entryPoints.CXP_GetPlugInInfo, {}, &info);
    if (result != 0) return result;
    auto copy = std::make_unique<CommandDescription>();
    if (!CopyEntryDescription(Memory(), info, &TPI_CommandInfo::commandCount,
                              &TPI_CommandInfo::commands, copy.get()))
        return TPI_CXP_ERR_FAILED;
    description = std::move(copy);
    return 0;
}

std::vector<std::string> CX_PlugIn::DefaultExtensions() const { return {}; }

void CX_PlugIn::WriteDescriptionBlocks(CacheWriter& out) const {
    WriteEntryBlocks(out, *description);
}

bool CX_PlugIn::ReadDescriptionBlocks(CacheReader& in) {
    auto copy = std::make_unique<CommandDescription>();
    if (!ReadEntryBlocks(in, copy.get())) return false;
    description = std::move(copy);
    return true;
}

}  // namespace vandaro
