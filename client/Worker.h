// Worker: the thread of a client's login or upload.
//
// A worker runs one body on a thread of its own and tells when the body has ended. It is never
// cancelled: to stop it "by force", StopByForce trips the SocketStop that the body handed to
// its TcpConnection, which shuts that socket down so the send, receive or wait pending on it
// returns at once; the body then runs to one of its endings and the thread is joined. A body
// that is busy in a call no socket shutdown reaches (a name lookup) is waited for.
//
// The host thread owns the Worker object: it starts it, polls it and deletes it. Deleting joins
// the thread, so a Worker is only deleted once the body has ended or will end by itself.
#ifndef VANDARO_CLIENT_WORKER_H
#define VANDARO_CLIENT_WORKER_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "client/TcpConnection.h"

namespace vandaro {

class Worker {
public:
    using Body = std::function<int(Worker&)>;

    Worker();
    // Joins the thread: waits for the body to end. Never cancels it.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Starts the thread running body(*this); at most once. Answers 1, or 0 when no thread could
    // be started (then Ended() is true and Result() is 0).
    int Start(Body body);

    // A number that names this worker in the process, above 0, given by Start.
    uint32_t Id() const { return id_; }

    // True once the body has returned (or when it never started).
    bool Ended() const;
    // Waits up to milliseconds (without limit when negative) for the body to end; true when it
    // has ended.
    bool WaitEnded(int milliseconds);
    // The body's result; 0 until it has ended.
    int Result() const;

    // The switch the body hands to its TcpConnection, so a forced stop reaches its socket.
    SocketStop& Stop() { return stop_; }

    // Stops the body by force: trips the socket switch, waits up to graceMs (without limit when
    // negative) for the body to end, and joins the thread. True when the body ended and the
    // thread was joined; false when it was still running after graceMs (the thread is then
    // joined by the destructor).
    bool StopByForce(int graceMs);

private:
    void Join();

    SocketStop stop_;
    std::thread thread_;
    uint32_t id_ = 0;
    mutable std::mutex lock_;
    std::condition_variable endedSignal_;
    bool ended_ = true;
    int result_ = 0;
};

}  // namespace vandaro

#endif
