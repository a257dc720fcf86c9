// The first client's start-up of the process-wide plug-in manager. Until the manager exists,
// start-up has nothing to do and succeeds.
#include "vandaro/Vandaro.h"

int Vandaro::InitPlugInManager(const char* folderText, const char* pluginFolderText,
                               const char* defaultName) {
    return 1;
}
