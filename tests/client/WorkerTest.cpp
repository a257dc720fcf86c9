// The worker thread: how it ends, and the forced stop through its socket switch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "client/Worker.h"
#include "tests/client/LoopbackPeer.h"

namespace vandaro::test {
namespace {

using Clock = std::chrono::steady_clock;

// Runs small bodies on worker threads and watches them from the test thread through the end flag,
// the result and timed waits. A forced stop trips the worker's own socket switch, so it ends a
// body only where that body waits on a connection built with the switch. A body waiting on
// something else runs to its end, and the destructor waits for it.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(Worker, RunsItsBodyAndKeepsTheResult) {
    Worker w;
    EXPECT_TRUE(w.Ended());  // nothing started
    std::atomic<bool> release{false};
    // The body is held back by the flag so that the running state can be observed: not ended,
    // result still 0, and a short wait that times out.
    ASSERT_EQ(w.Start([&](Worker&) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 42;
    }),
              1);
    EXPECT_GT(w.Id(), 0u);
    EXPECT_FALSE(w.Ended());
    EXPECT_EQ(w.Result(), 0);
    EXPECT_FALSE(w.WaitEnded(50));
    release = true;
    EXPECT_TRUE(w.WaitEnded(2000));
    EXPECT_TRUE(w.Ended());
    EXPECT_EQ(w.Result(), 42);
    EXPECT_EQ(w.Start([](Worker&) { return 1; }), 0);  // at most once
}

TEST(Worker, EveryWorkerHasItsOwnId) {
    Worker a, b;
    a.Start([](Worker&) { return 0; });
    b.Start([](Worker&) { return 0; });
    // The first thread may be over before the second starts, so ids that get reused would not
    // reliably differ.
    EXPECT_NE(a.Id(), b.Id());
}

TEST(Worker, ForcedStopEndsABodyBlockedOnItsSocket) {
    Script silent;
    silent.readLine = false;
    silent.close = false;
    LoopbackPeer peer(silent);
    Worker w;
    std::atomic<bool> connected{false};
    ASSERT_EQ(w.Start([&](Worker& self) {
        // The connection takes the worker's own switch; without it StopByForce could not reach the
        // read.
        TcpConnection c(&self.Stop());
        c.Create();
        if (!c.Connect("127.0.0.1", peer.port())) return -1;
        connected = true;
        char line[kReadLineLimit];
        return ReadLine(line, c, 30) == 0 ? 7 : 8;
    }),
              1);
    while (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The flag is set just before the read, so this pause gives the body time to block in it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = Clock::now();
    EXPECT_TRUE(w.StopByForce(2000));
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_TRUE(w.Ended());
    EXPECT_EQ(w.Result(), 7);  // the body ran to its own ending
}

TEST(Worker, ForcedStopOfABodyNoSocketReachesReportsFailureAndTheDestructorWaits) {
    // Declared outside the block, so it outlives the worker and can be checked once the destructor
    // has returned.
    std::atomic<bool> finished{false};
    auto start = Clock::now();
    {
        Worker w;
        w.Start([&](Worker&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            finished = true;
            return 1;
        });
        EXPECT_FALSE(w.StopByForce(20));
        EXPECT_FALSE(w.Ended());
    }
    EXPECT_TRUE(finished);  // the destructor joined, never cancelled
    EXPECT_GE(MsSince(start), 300);
}

}  // namespace
}  // namespace vandaro::test
