#include "modules/frame/FaultRelease.h"

namespace vandaro::frame {
namespace {

constexpr int kRoom = 64;

struct Entry {
    ReleaseProc release;
    void* object;
};

thread_local Entry tlsHeld[kRoom];
thread_local int tlsCount = 0;

}  // namespace

void HoldForFault(ReleaseProc release, void* object) {
    if (!object || tlsCount >= kRoom) return;
    tlsHeld[tlsCount++] = Entry{release, object};
}

void DropForFault(void* object) {
    if (!object) return;
    for (int i = tlsCount - 1; i >= 0; --i) {
        if (tlsHeld[i].object != object) continue;
        for (int j = i + 1; j < tlsCount; ++j) tlsHeld[j - 1] = tlsHeld[j];
        --tlsCount;
        return;
    }
}

void ReleaseStranded() {
    // Each entry leaves the list before it is released: should a release fault in turn (the
    // error handler runs in a trap of its own), the next call does not meet it again.
    while (tlsCount > 0) {
        const Entry e = tlsHeld[--tlsCount];
        e.release(e.object);
    }
}

int HeldForFaultCount() { return tlsCount; }

}  // namespace vandaro::frame
