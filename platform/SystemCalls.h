// Swappable system calls, after SQLite's os_unix.c (aSyscall[]): a layer keeps its system calls
// in one table of named entries and calls them through it, so a test can replace an entry to
// make that call fail on demand and restore it afterwards.
#ifndef VANDARO_PLATFORM_SYSTEMCALLS_H
#define VANDARO_PLATFORM_SYSTEMCALLS_H

#include <atomic>
#include <cstddef>
#include <cstring>

namespace vandaro {

// A system call's address, cast from its own type.
using SystemCall = void (*)();

struct SystemCallEntry {
    const char* name;
    SystemCall real;
    std::atomic<SystemCall> current;  // null: the real one
};

// The call of an entry, as its own type F.
template <typename F>
F CallOf(const SystemCallEntry& entry) {
    SystemCall f = entry.current.load(std::memory_order_acquire);
    return reinterpret_cast<F>(f ? f : entry.real);
}

// Replaces the entry of that name by call (null restores the real one); 1 when the name is in
// the table.
template <size_t N>
int SwapSystemCall(SystemCallEntry (&table)[N], const char* name, SystemCall call) {
    for (auto& entry : table) {
        if (std::strcmp(entry.name, name) == 0) {
            entry.current.store(call, std::memory_order_release);
            return 1;
        }
    }
    return 0;
}

}  // namespace vandaro

#endif
