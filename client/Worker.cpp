/*
 * Runs one body on its own thread and publishes its result and end under lock_, where the host's
 * polls and waits read them. Start must come first and works once. A forced stop trips the socket
 * switch, waits, then joins.
 */
#include "client/Worker.h"

#include <atomic>
#include <chrono>
#include <system_error>

namespace vandaro {
namespace {
std::atomic<uint32_t> nextWorkerId{1};
}

Worker::Worker() = default;

Worker::~Worker() { Join(); }

int Worker::Start(Body body) {
    // id_ stays set after a join or a failed start, so a used worker is refused too.
    if (thread_.joinable() || id_ != 0) return 0;
    id_ = nextWorkerId.fetch_add(1);
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Cleared before the thread exists; clearing it later could overwrite the end of a quick
        // body and leave WaitEnded waiting forever.
        ended_ = false;
    }
    try {
        thread_ = std::thread([this, body = std::move(body)]() mutable {
            int result = body(*this);
            // Taken only after the body returns, so Ended and Result never block for the body's
            // run.
            std::lock_guard<std::mutex> hold(lock_);
            result_ = result;
            ended_ = true;
            endedSignal_.notify_all();
        });
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
        return 0;
    }
    return 1;
}

bool Worker::Ended() const {
    std::lock_guard<std::mutex> hold(lock_);
    return ended_;
}

bool Worker::WaitEnded(int milliseconds) {
    std::unique_lock<std::mutex> hold(lock_);
    if (milliseconds < 0) {
        endedSignal_.wait(hold, [this] { return ended_; });
        return true;
    }
    return endedSignal_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                 [this] { return ended_; });
}

int Worker::Result() const {
    std::lock_guard<std::mutex> hold(lock_);
    return ended_ ? result_ : 0;
}

bool Worker::StopByForce(int graceMs) {
    stop_.Trip();
    // Joining here after a time-out would block past graceMs.
    if (!WaitEnded(graceMs)) return false;
    Join();
    return true;
}

void Worker::Join() {
    // A second call, as from the destructor after StopByForce, does nothing; join on a joined
    // thread would throw.
    if (thread_.joinable()) thread_.join();
}

}  // namespace vandaro
