// The tables' semaphore: one holder at a time, and a thread waiting for it goes on once
// another thread (not necessarily the holder) gives it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "plugins/TableSemaphore.h"

namespace vandaro {
namespace {

TEST(TableSemaphore, AWaiterGoesOnWhenAnotherThreadGivesItBack) {
    TableSemaphore s;
    s.acquire();
    std::atomic<int> stage{0};
    std::thread waiter([&] {
        stage = 1;
        s.acquire();  // waits: the semaphore is taken
        stage = 2;
    });
    while (stage.load() != 1) std::this_thread::yield();
    EXPECT_EQ(stage.load(), 1);
    std::thread giver([&] { s.release(); });  // given back by a thread that never took it
    giver.join();
    waiter.join();
    EXPECT_EQ(stage.load(), 2);
    s.release();
}

TEST(TableSemaphore, KeepsEveryHolderAlone) {
    TableSemaphore s;
    int inside = 0, most = 0, total = 0;
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            s.acquire();
            most = std::max(most, ++inside);
            ++total;
            --inside;
            s.release();
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(most, 1);
    EXPECT_EQ(total, 6000);
}

}  // namespace
}  // namespace vandaro
