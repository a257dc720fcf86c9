// Work on a list spread over threads, the calling thread among them.
#ifndef VANDARO_TOOLS_VANDARO_PARALLEL_H
#define VANDARO_TOOLS_VANDARO_PARALLEL_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "tools/vandaro/Terminal.h"

namespace vandaro::cli {

// Runs the items 0 .. count - 1 on up to threads threads (0 or less: the machine's hardware
// threads), each item once, in no set order. Every thread first calls makeWorker() and then
// hands each item it takes to what that answered, so a thread can keep what must stay on one
// thread (a client object). No item is handed out once the user asked to stop.
template <typename MakeWorker>
void ForEachOnThreads(size_t count, int threads, MakeWorker makeWorker) {
    if (count == 0) return;
    std::atomic<size_t> next{0};
    auto run = [&] {
        auto worker = makeWorker();
        for (size_t i; !StopRequested() && (i = next++) < count;) worker(i);
    };
    size_t n = threads > 0 ? static_cast<size_t>(threads) : std::thread::hardware_concurrency();
    n = std::max<size_t>(1, std::min(n, count));
    std::vector<std::thread> workers;
    for (size_t t = 1; t < n; ++t) workers.emplace_back(run);
    run();
    for (std::thread& t : workers) t.join();
}

}  // namespace vandaro::cli

#endif
