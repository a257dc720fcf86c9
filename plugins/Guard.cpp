#include "plugins/Guard.h"

namespace vandaro {

bool RunPlugInCall(PlugIn&, const FaultContext&, void (*call)(void*), void* data) {
    call(data);
    return true;
}

}  // namespace vandaro
