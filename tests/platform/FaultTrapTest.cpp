// The fault trap: every fault signal and escaping exception inside a trap comes back as an
// answer, on any thread, any number of times; outside a trap the crash is the host's.
#include "platform/FaultTrap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vandaro {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The faults, written so that neither the compiler nor the undefined-behaviour checker
// removes or reports them before the processor raises the signal.
__attribute__((noinline, no_sanitize("undefined"))) void NullWrite() {
    volatile int* volatile p = nullptr;
    *p = 1;
}
__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero() {
    volatile int zero = 0;
    volatile int x = 7 / zero;
    (void)x;
}
__attribute__((noinline)) void IllegalInstruction() { __builtin_trap(); }
// A page mapped from an empty file: touching it raises SIGBUS. Made before any trap, since a
// body that faults must own nothing that needs destroying.
const volatile char* BusPage() {
    static const volatile char* page = [] {
        int fd = memfd_create("empty", 0);
        void* map = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        return static_cast<const volatile char*>(map);
    }();
    return page;
}
__attribute__((noinline)) void BusError() {
    volatile char c = *BusPage();
    (void)c;
}
__attribute__((noinline, no_sanitize("address", "undefined"))) int Recurse(volatile int* depth) {
    volatile char pad[1024];
    pad[0] = static_cast<char>(*depth);
    *depth = *depth + 1;
    if (*depth < 0) return 0;  // never: keeps the recursion unbounded without a warning
    return Recurse(depth) + pad[0];
}
void Overflow() {
    volatile int depth = 0;
    Recurse(&depth);
}

struct SignalCase {
    const char* name;
    void (*fault)();
    int signal;
};

const SignalCase kSignalCases[] = {
    {"null write", NullWrite, SIGSEGV},
    {"divide by zero", DivideByZero, SIGFPE},
    {"illegal instruction", IllegalInstruction, SIGILL},
    {"page past end of file", BusError, SIGBUS},
};

TEST(FaultTrap, CatchesEachFaultSignalRepeatedly) {
    ASSERT_NE(BusPage(), MAP_FAILED);
    for (const auto& c : kSignalCases) {
        // Repeating shows the jump back unblocks the signal again (sigsetjmp saved the mask).
        for (int round = 0; round < 3; ++round) {
            FaultInfo info;
            EXPECT_EQ(RunInFaultTrap([&] { c.fault(); }, &info), FaultKind::kSignal) << c.name;
            EXPECT_EQ(info.signal, c.signal) << c.name;
            EXPECT_FALSE(InFaultTrap());
        }
    }
}

TEST(FaultTrap, NullWriteReportsTheAddress) {
    FaultInfo info;
    ASSERT_EQ(RunInFaultTrap([] { NullWrite(); }, &info), FaultKind::kSignal);
    EXPECT_EQ(info.address, nullptr);
    EXPECT_EQ(info.signal, SIGSEGV);
}

TEST(FaultTrap, CatchesStackOverflowOnTheAlternateStack) {
    FaultInfo info;
    EXPECT_EQ(RunInFaultTrap([] { Overflow(); }, &info), FaultKind::kSignal);
    EXPECT_EQ(info.signal, SIGSEGV);
    // The thread's stack is usable again.
    EXPECT_EQ(RunInFaultTrap([] {}), FaultKind::kNone);
}

TEST(FaultTrap, CatchesEscapingExceptions) {
    EXPECT_EQ(RunInFaultTrap([] { throw std::runtime_error("x"); }), FaultKind::kException);
    EXPECT_EQ(RunInFaultTrap([] { throw 5; }), FaultKind::kException);
    FaultInfo info;
    info.signal = 99;
    EXPECT_EQ(RunInFaultTrap([] { throw std::bad_alloc(); }, &info), FaultKind::kException);
    EXPECT_EQ(info.kind, FaultKind::kException);
    EXPECT_EQ(info.signal, 0);
}

TEST(FaultTrap, ACleanCallAnswersItsResult) {
    int answer = 0;
    FaultInfo info;
    info.kind = FaultKind::kSignal;
    EXPECT_EQ(RunInFaultTrap([&] { answer = 42; }, &info), FaultKind::kNone);
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(info.kind, FaultKind::kNone);
}

TEST(FaultTrap, InnermostTrapCatchesAndOuterGoesOn) {
    FaultKind inner = FaultKind::kNone;
    bool after = false;
    FaultKind outer = RunInFaultTrap([&] {
        EXPECT_TRUE(InFaultTrap());
        inner = RunInFaultTrap([] { NullWrite(); });
        EXPECT_TRUE(InFaultTrap());
        after = true;
    });
    EXPECT_EQ(inner, FaultKind::kSignal);
    EXPECT_EQ(outer, FaultKind::kNone);
    EXPECT_TRUE(after);
    // A fault after the inner trap ended belongs to the outer one.
    EXPECT_EQ(RunInFaultTrap([] {
                  RunInFaultTrap([] {});
                  DivideByZero();
              }),
              FaultKind::kSignal);
}

// Threads fault inside their own traps again and again while others work: each fault comes
// back on its own thread, and a thread that does not fault is never jumped into.
TEST(FaultTrap, FaultsOnSeveralThreadsStayOnTheirThreads) {
    constexpr int kRounds = 200;
    std::atomic<int> caught{0};
    std::atomic<int> clean{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                FaultInfo info;
                FaultKind k = RunInFaultTrap([t] { t ? DivideByZero() : NullWrite(); }, &info);
                if (k == FaultKind::kSignal && info.signal == (t ? SIGFPE : SIGSEGV)) ++caught;
            }
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                volatile int sum = 0;
                FaultKind k = RunInFaultTrap([&] {
                    for (int j = 0; j < 1000; ++j) sum = sum + j;
                });
                if (k == FaultKind::kNone && sum == 499500) ++clean;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(caught.load(), 2 * kRounds);
    EXPECT_EQ(clean.load(), 2 * kRounds);
}

// --- Outside a trap the crash belongs to the host (each case in a child process).

void HostHandler(int) { _exit(42); }

void InstallHostHandler() {
    struct sigaction host {};
    host.sa_handler = HostHandler;
    sigemptyset(&host.sa_mask);
    sigaction(SIGSEGV, &host, nullptr);
    sigaction(SIGFPE, &host, nullptr);
}

bool DiedOfSegv(int status) {
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGSEGV;
    // A sanitizer runtime that was in place before the trap reports the crash and exits.
    return kSanitized && WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

class FaultTrapDeath : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FaultTrapDeath, FaultOutsideATrapGoesToTheHostsHandler) {
    EXPECT_EXIT(
        {
            InstallHostHandler();
            RunInFaultTrap([] { NullWrite(); });  // caught: the host sees nothing
            NullWrite();                          // not in a trap: the host's
        },
        ::testing::ExitedWithCode(42), "");
}

TEST_F(FaultTrapDeath, FaultOnAnotherThreadWhileOneIsTrappedIsTheHosts) {
    EXPECT_EXIT(
        {
            InstallHostHandler();
            std::atomic<bool> inside{false};
            std::thread trapped([&] {
                RunInFaultTrap([&] {
                    inside = true;
                    for (;;) pause();
                });
            });
            while (!inside) std::this_thread::yield();
            DivideByZero();
            trapped.join();
        },
        ::testing::ExitedWithCode(42), "");
}

TEST_F(FaultTrapDeath, WithoutAHostHandlerTheDefaultActionEndsTheProcess) {
    EXPECT_EXIT(
        {
            InstallFaultTrap();
            NullWrite();
        },
        DiedOfSegv, "");
}

TEST_F(FaultTrapDeath, ARaisedSignalOutsideATrapStillEndsTheProcess) {
    EXPECT_EXIT(
        {
            InstallFaultTrap();
            raise(SIGSEGV);
            _exit(0);
        },
        DiedOfSegv, "");
}

TEST_F(FaultTrapDeath, UninstallGivesTheHostsHandlerBack) {
    EXPECT_EXIT(
        {
            InstallHostHandler();
            InstallFaultTrap();
            struct sigaction now {};
            sigaction(SIGSEGV, nullptr, &now);
            if (!(now.sa_flags & SA_SIGINFO)) _exit(3);  // the trap's handler takes siginfo
            UninstallFaultTrap();
            sigaction(SIGSEGV, nullptr, &now);
            _exit(now.sa_handler == HostHandler ? 42 : 4);
        },
        ::testing::ExitedWithCode(42), "");
}

}  // namespace
}  // namespace vandaro
