// The one road into plug-in code. Every call into a module (loading it, Init, Free,
// GetPlugInInfo and every guarded entry-point call) runs through RunPlugInCall, which is where
// faults raised inside plug-in code are caught when fault handling is on.
#ifndef VANDARO_PLUGINS_GUARD_H
#define VANDARO_PLUGINS_GUARD_H

#include <type_traits>

#include "vandaro/tpi.h"

namespace vandaro {

class PlugIn;

// What a caught fault is charged to: the open picture the call was about, or (for opening a
// picture) its path; both null for calls about no picture.
struct FaultContext {
    TPI_HIMAGE picture = nullptr;
    const char* path = nullptr;
};

// Runs call(data) on behalf of plugIn. Answers true when the call returned, false when it
// raised a fault that was caught and handed to the fault handler with context.
bool RunPlugInCall(PlugIn& plugIn, const FaultContext& context, void (*call)(void*), void* data);

// The same for any callable.
template <class F>
bool RunPlugInCall(PlugIn& plugIn, const FaultContext& context, F&& call) {
    using Fn = std::remove_reference_t<F>;
    return RunPlugInCall(
        plugIn, context, [](void* data) { (*static_cast<Fn*>(data))(); },
        const_cast<void*>(static_cast<const void*>(&call)));
}

}  // namespace vandaro

#endif
