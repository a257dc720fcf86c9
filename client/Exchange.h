// The exchange engine under the login and the upload workers: what both do the same way,
// written once. Each exchange keeps only its own request, reply and endings and plugs into the
// engine at the few points where they differ (the trace of a connect-wait cycle, which ending
// an abort or a time-out takes).
//
// The steps of a worker's life:
// - StartWorker: the host thread waits for a worker of the same kind that is ending, then
//   starts a fresh one on the body;
// - Exchange::Open and Exchange::WaitConnected: a non-blocking connect, then a wait polled every
//   kExchangePollMs with the abort request looked at before every cycle. A name that does not
//   resolve ends the wait at once: nothing can connect. A refused or unreachable connect is
//   told to the host (the exchange's cause) as soon as it is seen, and the wait still runs into
//   its time-out (timeoutSeconds * 10 cycles; none when the time-out is 0 or less), as for a
//   service that is not up yet, unless the host said not to wait (then it ends at once as a
//   time-out);
// - the exchange's own request and reply;
// - Exchange::Close: every ending (optionally) waits for the peer's close, then closes, before
//   the worker sets its final status, so a host that has seen a final status finds the worker
//   ending and may start the next one at once;
// - StopWorker: the host's stop, asking through the abort flag and then by force.
#ifndef VANDARO_CLIENT_EXCHANGE_H
#define VANDARO_CLIENT_EXCHANGE_H

#include <atomic>
#include <cstdint>
#include <functional>

#include "client/TcpConnection.h"
#include "client/Worker.h"

namespace vandaro {

// The period of every poll of the engine: the connect wait, the reply wait, the stop.
constexpr int kExchangePollMs = 100;
// Polls of StopWorker when the worker's time-out is 0 or less (1 second).
constexpr int kUnlimitedAbortCycles = 10;
// How long a forced stop waits for the body to end after its socket was shut down; only a
// call that no shutdown reaches (a name lookup) takes this long.
constexpr int kForcedStopGraceMs = 5000;
// How long StartWorker waits for an earlier worker that has set its final status to return.
constexpr int kEndingWorkerGraceMs = 1000;
// The peer-close wait of the endings that wait for it, in seconds.
constexpr int kEndDisconnectTimeout = 1;
// The upload's pause after each body chunk unless the host sets another (50 ms).
constexpr int kDefaultChunkPauseMicroseconds = 50000;

// Starts a worker running body into slot (and its number into threadId). An earlier worker in
// slot is waited for kEndingWorkerGraceMs and released; 0 (nothing started, slot untouched)
// when it is still running then. Answers 1 when started; 0 when no thread could be started
// (slot then empty).
int StartWorker(Worker*& slot, uint32_t& threadId, Worker::Body body);

// Stops the worker in slot: asks it through abortFlag and polls every kExchangePollMs, up to
// timeout seconds (kUnlimitedAbortCycles polls when 0 or less), for status to become aborted;
// then stops it by force (its socket shut down, the thread joined) and sets terminated. 1 when
// it stopped; 0 when none ran (a finished worker is released) or the forced stop failed.
int StopWorker(Worker*& slot, std::atomic<int32_t>& abortFlag, std::atomic<int32_t>& status,
               int timeout, int32_t aborted, int32_t terminated);

// One worker's connection and the shared steps on it.
class Exchange {
public:
    enum class Wait { kConnected, kAborted, kTimedOut, kFailed };

    // The connection goes through worker's stop switch; abortFlag is the host's abort request,
    // cause the client's record of what the connection met (VANDARO_Cause), told to the host.
    Exchange(Worker& worker, const std::atomic<int32_t>& abortFlag, std::atomic<int32_t>& cause);

    TcpConnection& connection() { return connection_; }
    bool AbortRequested() const { return abortFlag_.load() != 0; }
    // Tells the host why the exchange is ending (before the worker's final status).
    void Tell(VANDARO_Cause cause) { cause_ = cause; }
    // Tells what the connection met last.
    void TellConnection() { cause_ = connection_.Cause(); }

    // Creates the socket, makes it non-blocking and starts connecting (the result is not
    // looked at: WaitConnected tells).
    void Open(const char* host, int port);
    // The connect wait. Before every cycle: the abort request (kAborted), then a name that did
    // not resolve (kFailed, the cause told), then cycleTrace(cycle) when given; each cycle
    // sleeps kExchangePollMs and looks at the connection. A refused or unreachable connect is
    // told at once and waited out when waitOutRefusal, else it ends the wait at once
    // (kTimedOut); a time-out with nothing else told is VANDARO_CAUSE_CONNECT_TIMEOUT.
    Wait WaitConnected(int timeoutSeconds, bool waitOutRefusal,
                       const std::function<void(int cycle)>& cycleTrace);
    // Ends the connection: waits up to disconnectSeconds for the peer's close when that is 0
    // or more (kNoDisconnect: not at all), then closes the socket.
    static constexpr int kNoDisconnect = -1;
    void Close(int disconnectSeconds);

private:
    TcpConnection connection_;
    const std::atomic<int32_t>& abortFlag_;
    std::atomic<int32_t>& cause_;
};

}  // namespace vandaro

#endif
