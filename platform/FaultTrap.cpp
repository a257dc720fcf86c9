// The fault trap on POSIX systems.
//
// Method: each thread keeps a chain of active traps in a thread-local pointer (the innermost
// first). A trap is a sigjmp_buf taken with sigsetjmp(..., 1), so the jump back also restores
// the signal mask the thread had when it entered the trap (the handler runs with its own
// signal blocked). One process-wide handler per fault signal looks at the faulting thread's
// chain: with an active trap it records the signal and jumps back; without one it hands the
// signal to the action that was in place before, exactly as if the trap were not installed.
// The handler runs on an alternate signal stack; a thread that has none when it first enters
// a trap gets one of its own, released when the thread ends. A stack that a sanitizer runtime
// or the host already put in place is used as it is.
//
// Handing on a signal: a previous handler function is called with the arguments the kernel
// gave; a previous default action is restored and the signal is made to happen again (a
// fault raised by an instruction simply repeats when the handler returns; a signal sent by
// kill or raise is raised again and arrives once the handler has returned), so the process
// ends with the signal, its core dump and exit status as without the trap.
//
// Rejected: catching with a second thread that watches the first (no way to resume the
// faulting thread); converting signals into C++ exceptions (unwinding through frames the
// compiler assumed cannot throw is undefined, and plug-ins may be plain C).
#include "platform/FaultTrap.h"

#include <cxxabi.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <mutex>

namespace vandaro {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

struct Trap {
    sigjmp_buf jump;
    Trap* outer;
    volatile sig_atomic_t signal;
    const void* volatile address;
};

// Trivially initialised, so reading it in the signal handler costs no guard or constructor.
thread_local Trap* tlsTrap = nullptr;

// The thread's own alternate signal stack, when the trap had to give it one. Kept in plain
// thread-local values and released through a pthread key: a thread_local object with a
// destructor would register it at its first use with the C library's thread-exit list, which
// takes the dynamic loader's lock, and a plug-in that faulted inside the loader leaves that
// lock taken (see the platform notes): every new thread's first trap would then hang.
struct AltStack {
    void* memory;
    bool checked;
};
thread_local AltStack tlsAltStack = {nullptr, false};

size_t AltStackSize() {
    // Room for the trap's own handler and for a handler it hands a signal on to (a
    // sanitizer's report needs tens of kilobytes). Pages are committed only when touched.
    static const size_t size = [] {
        long minimum = sysconf(_SC_MINSIGSTKSZ);
        size_t bytes = 256 * 1024;
        if (minimum > 0 && static_cast<size_t>(minimum) * 4 > bytes) bytes = minimum * 4;
        return bytes;
    }();
    return size;
}

void ReleaseAltStack(void* memory) {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    munmap(memory, AltStackSize());
}

pthread_key_t altStackKey;
std::atomic<bool> altStackKeyMade{false};  // set once, under installLock

void EnsureAltStack() {
    AltStack& mine = tlsAltStack;
    if (mine.checked) return;
    mine.checked = true;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    if (!altStackKeyMade) return;
    size_t size = AltStackSize();
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0 || pthread_setspecific(altStackKey, memory) != 0) {
        ReleaseAltStack(memory);
        return;
    }
    mine.memory = memory;
}

std::mutex installLock;
std::atomic<bool> installed{false};
struct sigaction previous[kSignalCount];

int IndexOf(int signal) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal) return i;
    return -1;
}

void HandOn(int signal, siginfo_t* info, void* context) {
    int i = IndexOf(signal);
    const struct sigaction* before = i >= 0 ? &previous[i] : nullptr;
    bool sent = info && info->si_code <= 0;  // kill, raise, sigqueue: not raised by an instruction
    if (before && (before->sa_flags & SA_SIGINFO) && before->sa_sigaction) {
        before->sa_sigaction(signal, info, context);
        return;
    }
    if (before && before->sa_handler == SIG_IGN) {
        if (sent) return;
        // An ignored fault would repeat for ever; end as the default action does.
    } else if (before && before->sa_handler != SIG_DFL) {
        before->sa_handler(signal);
        return;
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    if (sent) raise(signal);  // pending until this handler returns
}

void OnFaultSignal(int signal, siginfo_t* info, void* context) {
    Trap* trap = tlsTrap;
    if (trap) {
        trap->signal = signal;
        trap->address = info ? info->si_addr : nullptr;
        tlsTrap = trap->outer;
        siglongjmp(trap->jump, 1);
    }
    HandOn(signal, info, context);
}

// Runs the body; an exception that escapes it is caught here, inside the trap's frame.
// abi::__forced_unwind (thread cancellation) must go on unwinding.
bool CallCatching(void (*body)(void*), void* data) {
    try {
        body(data);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

bool InstallFaultTrap() {
    if (installed.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> guard(installLock);
    if (installed.load(std::memory_order_relaxed)) return true;
    if (!altStackKeyMade) altStackKeyMade = pthread_key_create(&altStackKey, ReleaseAltStack) == 0;
    // Read the actions in place first, so a fault on another thread that reaches the new
    // handler always finds the action to hand on to.
    for (int i = 0; i < kSignalCount; ++i)
        if (sigaction(kSignals[i], nullptr, &previous[i]) != 0) return false;
    struct sigaction mine {};
    mine.sa_sigaction = OnFaultSignal;
    mine.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&mine.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        if (sigaction(kSignals[i], &mine, nullptr) != 0) {
            for (int j = 0; j < i; ++j) sigaction(kSignals[j], &previous[j], nullptr);
            return false;
        }
    }
    installed.store(true, std::memory_order_release);
    return true;
}

void UninstallFaultTrap() {
    std::lock_guard<std::mutex> guard(installLock);
    if (!installed.load(std::memory_order_relaxed)) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &previous[i], nullptr);
    installed.store(false, std::memory_order_release);
}

bool InFaultTrap() { return tlsTrap != nullptr; }

FaultKind RunTrapped(void (*body)(void*), void* data, FaultInfo* info) {
    InstallFaultTrap();
    EnsureAltStack();
    Trap trap;
    trap.outer = tlsTrap;
    trap.signal = 0;
    trap.address = nullptr;
    FaultKind kind = FaultKind::kNone;
    if (sigsetjmp(trap.jump, 1) == 0) {
        tlsTrap = &trap;
        bool returned = CallCatching(body, data);
        tlsTrap = trap.outer;
        if (!returned) kind = FaultKind::kException;
    } else {
        // Back from the handler, which has already taken this trap off the chain.
        kind = FaultKind::kSignal;
    }
    if (info) {
        info->kind = kind;
        info->signal = kind == FaultKind::kSignal ? static_cast<int>(trap.signal) : 0;
        info->address = kind == FaultKind::kSignal ? trap.address : nullptr;
    }
    return kind;
}

}  // namespace vandaro
