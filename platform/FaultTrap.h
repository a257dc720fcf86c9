// The fault trap: runs a call into plug-in code so that a crash inside it comes back to the
// caller as an answer instead of ending the process.
//
// Inside a trap, the synchronous fault signals SIGSEGV, SIGBUS, SIGFPE and SIGILL raised on
// the calling thread are caught by a handler that runs on the thread's alternate signal stack
// (so a stack overflow is caught too) and jumps back to the trap with siglongjmp; every C++
// exception that escapes the call is caught as well. Traps nest; the innermost one of the
// thread catches. A fault on a thread that is in no trap goes on to the handler that was
// installed for that signal before the trap's handlers were (the host's own crash handling,
// or the default action), so installing the trap never hides a crash of the host itself.
//
// What the trap cannot undo: a plug-in that faults while holding a lock of its own (or of the
// C library, such as the allocator's) leaves that lock held. Callers therefore hold none of
// their own locks across a trapped call that the fault handling takes again, unless that lock
// is recursive. A call jumped out of skips the destructors of its own frames, so the body
// given to a trap must own nothing that needs destroying: it makes the call and stores the
// answer, no more.
#ifndef VANDARO_PLATFORM_FAULTTRAP_H
#define VANDARO_PLATFORM_FAULTTRAP_H

#include <utility>

namespace vandaro {

enum class FaultKind : int {
    kNone = 0,       // the call returned normally
    kSignal = 1,     // a fault signal was caught; FaultInfo::signal names it
    kException = 2,  // a C++ exception escaped the call
};

struct FaultInfo {
    FaultKind kind = FaultKind::kNone;
    int signal = 0;                 // SIGSEGV, SIGBUS, SIGFPE or SIGILL for kSignal, else 0
    const void* address = nullptr;  // the faulting address the signal reported, if any
};

// Installs the trap's signal handlers once per process, remembering the handlers they
// replace. Called by RunInFaultTrap; callers may call it earlier (at set-up) so that the
// handlers are in place before threads start. Answers false when the handlers could not
// be installed (then traps still catch exceptions, but not signals).
bool InstallFaultTrap();

// Puts back the handlers InstallFaultTrap replaced, for as long as no trap is active on any
// thread. For tests and for unloading; a later RunInFaultTrap installs them again.
void UninstallFaultTrap();

// True while the calling thread is inside a trap.
bool InFaultTrap();

// Runs body(data) inside a trap. Answers kNone when it returned, otherwise the kind of fault
// caught; writes *info (when not null) in every case.
FaultKind RunTrapped(void (*body)(void*), void* data, FaultInfo* info);

// RunTrapped for a callable that owns nothing needing destruction (a lambda that calls an
// entry point and stores its answer through a captured reference).
template <typename F>
FaultKind RunInFaultTrap(F&& body, FaultInfo* info = nullptr) {
    auto* callable = &body;
    return RunTrapped([](void* p) { (*static_cast<decltype(callable)>(p))(); },
                      static_cast<void*>(callable), info);
}

}  // namespace vandaro

#endif
