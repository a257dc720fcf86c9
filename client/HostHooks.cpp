// The exported host hooks of include/vandaro/Host.h.
#include "platform/HostUi.h"
#include "platform/Trace.h"

extern "C" {

// A plain forwarder, like the two hooks after it: nothing is checked or stored here, so a null
// handler reaches the platform function unchanged.
VANDARO_API void VANDARO_SetTraceSink(VANDARO_TraceSink sink, void* data) {
    vandaro::SetTraceSink(sink, data);
}

VANDARO_API void VANDARO_SetPromptHandler(VANDARO_PromptHandler handler, void* data) {
    vandaro::SetPromptHandler(handler, data);
}

VANDARO_API void VANDARO_SetDialogHandler(VANDARO_DialogHandler handler, void* data) {
    vandaro::SetDialogHandler(handler, data);
}
}
