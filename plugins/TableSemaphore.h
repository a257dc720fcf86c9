// A semaphore of count 1, as the manager guards each of its tables with: taken by acquire,
// given back by release (by any thread). Taken and given back while no other thread waits for
// it, it makes no system call; the standard library's binary semaphore asks the kernel to wake
// waiters at every release, whether any wait or not (some 150 calls in every start).
#ifndef VANDARO_PLUGINS_TABLESEMAPHORE_H
#define VANDARO_PLUGINS_TABLESEMAPHORE_H

#include <condition_variable>
#include <mutex>

namespace vandaro {

class TableSemaphore {
public:
    void acquire() {
        std::unique_lock<std::mutex> hold(mutex_);
        given_.wait(hold, [this] { return free_; });
        free_ = false;
    }
    void release() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            free_ = true;
        }
        given_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable given_;
    bool free_ = true;
};

}  // namespace vandaro

#endif
