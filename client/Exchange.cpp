/*
 * Runs network work on a worker thread held in a caller's slot: StartWorker fills the slot,
 * StopWorker asks, waits and then forces, and Exchange takes the worker's connection from connect
 * to close. The stopping side raises an atomic abort flag and watches an atomic status for the
 * answer, while the cause of a connection failure goes out through a third atomic. A slot can
 * still hold a worker whose body has ended, so both functions find out whether it has ended before
 * they free it.
 */
#include "client/Exchange.h"

#include "platform/Time.h"

namespace vandaro {

int StartWorker(Worker*& slot, uint32_t& threadId, Worker::Body body) {
    if (slot) {
        // The host starts no exchange while one runs; a worker that is ending is waited for.
        if (!slot->WaitEnded(kEndingWorkerGraceMs)) return 0;
        delete slot;
        slot = nullptr;
    }
    auto* worker = new Worker;
    if (!worker->Start(std::move(body))) {
        delete worker;
        return 0;
    }
    slot = worker;
    threadId = worker->Id();
    return 1;
}

int StopWorker(Worker*& slot, std::atomic<int32_t>& abortFlag, std::atomic<int32_t>& status,
               int timeout, int32_t aborted, int32_t terminated) {
    if (!slot) return 0;
    // A worker that had already ended counts as none running: its own final status stays and the
    // abort flag is not raised.
    if (slot->Ended()) {
        delete slot;
        slot = nullptr;
        return 0;
    }
    abortFlag = 1;
    // A timeout of 3 gives 30 polls of 100 ms.
    const int64_t cycles = timeout > 0 ? int64_t{timeout} * 10 : kUnlimitedAbortCycles;
    for (int64_t i = 0; i < cycles; ++i) {
        SleepMilliseconds(kExchangePollMs);
        // The worker is ending by itself; it is released by the next abort, start or Reset.
        if (status == aborted) return 1;
        // A worker that ended another way ends the wait at once.
        if (slot->Ended()) break;
    }
    if (slot->Ended()) {
        // Also replaces a status the worker set in its last moments.
        status = aborted;
        delete slot;
        slot = nullptr;
        return 1;
    }
    bool stopped = slot->StopByForce(kForcedStopGraceMs);
    status = terminated;
    // The object stays in the slot here, because its thread may still be using it.
    if (!stopped) return 0;
    delete slot;
    slot = nullptr;
    return 1;
}

// Keeps a pointer to the worker's stop switch and references to both atomics, so all three must
// outlive the exchange.
Exchange::Exchange(Worker& worker, const std::atomic<int32_t>& abortFlag,
                   std::atomic<int32_t>& cause)
    : connection_(&worker.Stop()), abortFlag_(abortFlag), cause_(cause) {}

void Exchange::Open(const char* host, int port) {
    connection_.Create();
    // Must come before Connect, or the connect could block past an abort request.
    connection_.SetNonBlocking(1);
    connection_.Connect(host, port);
}

Exchange::Wait Exchange::WaitConnected(int timeoutSeconds, bool waitOutRefusal,
                                       const std::function<void(int cycle)>& cycleTrace) {
    const int64_t limit = timeoutSeconds > 0 ? int64_t{timeoutSeconds} * 10 : 0;
    auto failedConnect = [this] {
        const VANDARO_Cause c = connection_.Cause();
        return c == VANDARO_CAUSE_REFUSED || c == VANDARO_CAUSE_UNREACHABLE;
    };
    for (int64_t cycle = 0;;) {
        if (AbortRequested()) return Wait::kAborted;
        const VANDARO_Cause c = connection_.Cause();
        if (c == VANDARO_CAUSE_NO_SUCH_HOST || c == VANDARO_CAUSE_LOOKUP_FAILED) {
            Tell(c);
            return Wait::kFailed;
        }
        if (failedConnect()) {
            TellConnection();
            if (!waitOutRefusal) return Wait::kTimedOut;
        }
        if (cycleTrace) cycleTrace(static_cast<int>(cycle));
        SleepMilliseconds(kExchangePollMs);
        if (connection_.IsConnected()) return Wait::kConnected;
        // cycle is at least 1 here, so a limit of 0 never matches.
        if (++cycle == limit) {
            Tell(failedConnect() ? connection_.Cause() : VANDARO_CAUSE_CONNECT_TIMEOUT);
            return Wait::kTimedOut;
        }
    }
}

void Exchange::Close(int disconnectSeconds) {
    if (disconnectSeconds >= 0) connection_.Disconnect(disconnectSeconds);
    connection_.Close();
}

}  // namespace vandaro
