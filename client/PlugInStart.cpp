// The first client's start-up of the process-wide plug-in manager: the host record of this
// library ({module, "Tarrowin", "vdrlib"}) and the three plug-in texts go to the manager, which
// answers 0 when the default module has no record or does not load.
#include "plugins/PlugInManager.h"
#include "vandaro/Vandaro.h"

int Vandaro::InitPlugInManager(const char* folderText, const char* pluginFolderText,
                               const char* defaultName) {
    const vandaro::HostRecord host = {module, "Tarrowin", "vdrlib"};
    return vandaro::PlugInManager::Instance().InitPlugInManager(host, folderText, pluginFolderText,
                                                                defaultName);
}
