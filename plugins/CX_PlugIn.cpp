#include "plugins/CX_PlugIn.h"

namespace vandaro {
namespace {

using E = CXP_EntryPoints;

const EntryPointSpec kEntries[] = {
    VANDARO_ENTRY(E, CXP_Init, true),
    VANDARO_ENTRY(E, CXP_Free, false),
    VANDARO_ENTRY(E, CXP_GetPlugInInfo, true),
    VANDARO_ENTRY(E, CXP_ShowPlugInDialog, false),
    VANDARO_ENTRY(E, CXP_InvokeCommand, true),
    VANDARO_ENTRY(E, CXP_Help, false),
    VANDARO_ENTRY(E, CXP_ErrorHandler, false),
};

}  // namespace

const KindSpec kCommandKind = {kKindCommand,        "InfoCache\\CXP",   kEntries,
                               std::size(kEntries), TPI_CXP_ERR_NO_ENTRY, TPI_CXP_ERR_FAILED,
                               kOtherFormatNumber};

CX_PlugIn::CX_PlugIn(PlugInManager* manager)
    : PlugIn(manager, kCommandKind, &entryPoints, sizeof entryPoints) {}

CX_PlugIn::~CX_PlugIn() {
    Unload();
    FreeDescription();
}

int CX_PlugIn::CallInit(const TPI_HostBlock* host) {
    return CallEntry(entryPoints.CXP_Init, {}, host);
}

void CX_PlugIn::CallFree() {
    if (enabled()) CallEntry(entryPoints.CXP_Free, {});
}

int CX_PlugIn::ShowPlugInDialog(TPI_HWND parent) {
    if (!entryPoints.CXP_ShowPlugInDialog) Load();
    return GuardedCall(entryPoints.CXP_ShowPlugInDialog, {}, parent);
}

int CX_PlugIn::Help(TPI_HWND parent, int32_t topic) {
    if (!entryPoints.CXP_Help) Load();
    return GuardedCall(entryPoints.CXP_Help, {}, parent, topic);
}

int CX_PlugIn::FetchDescription() {
    const TPI_CommandInfo* info = nullptr;
    int result = CallEntry(entryPoints.CXP_GetPlugInInfo, {}, &info);
    if (result != 0) return result;
    description = std::make_unique<CommandDescription>(
        CopyEntryDescription(info, &TPI_CommandInfo::commandCount, &TPI_CommandInfo::commands));
    return 0;
}

void CX_PlugIn::FreeDescription() { description.reset(); }

std::vector<std::string> CX_PlugIn::DefaultExtensions() const { return {}; }

void CX_PlugIn::WriteDescriptionBlocks(CacheWriter& out) const { WriteEntryBlocks(out, *description); }

bool CX_PlugIn::ReadDescriptionBlocks(CacheReader& in) {
    auto copy = std::make_unique<CommandDescription>();
    if (!ReadEntryBlocks(in, copy.get())) return false;
    description = std::move(copy);
    return true;
}

}  // namespace vandaro
