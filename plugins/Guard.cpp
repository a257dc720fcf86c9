#include "plugins/Guard.h"

#include "platform/FaultTrap.h"
#include "plugins/FaultHandler.h"
#include "plugins/PlugIn.h"
#include "plugins/PlugInManager.h"

namespace vandaro {

// With "HandleExceptions" on (and for records of no manager) the call runs inside the fault
// trap; a caught fault goes to the fault handler before the caller sees its failed code.
// With it off, the call is made directly and a crash inside the plug-in is the host's.
bool RunPlugInCall(PlugIn& plugIn, const FaultContext& context, void (*call)(void*), void* data) {
    const PlugInManager* manager = plugIn.manager();
    if (manager && !manager->handleExceptions) {
        call(data);
        return true;
    }
    if (RunTrapped(call, data, nullptr) == FaultKind::kNone) return true;
    OnFault(plugIn, context);
    return false;
}

}  // namespace vandaro
