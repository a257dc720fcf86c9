// The login exchange: Login starts a worker that connects, sends one request line, reads one
// reply line and stores what it says; LoginAbort stops it. The worker's start, connect wait,
// ending and stop are the exchange engine's (client/Exchange.h); this file holds the request,
// the reply and the endings of a login.
//
// A login time-out of 0 or less means the connect wait has no limit: the worker tries until it
// connects or is asked to stop. LoginAbort then waits kUnlimitedAbortCycles polls (1 second) for
// the worker to notice before it stops it by force, so it never hangs the host.
//
// The login time-out bounds the whole exchange: its deadline is set when the worker starts, and
// the connect wait, the request's send and every byte of the reply line end by it, so a service
// that sends a byte a second ends the login at the time-out as surely as a silent one. A reply
// line that does not come in time is a time-out (VANDARO_LOGIN_TIMEOUT with the cause
// VANDARO_CAUSE_REPLY_TIMEOUT), whether the deadline or the 10-second wait for one byte ended
// it; its ending does not wait for the peer's close.
//
// An accepted reply must name an upload port the upload can connect to (1..65535); a reply
// that names another is a failed login, so the upload never waits out its time-out for a
// port that cannot exist.
#include <cstdio>
#include <cstring>

#include "client/Exchange.h"
#include "client/LoginReply.h"
#include "client/Text.h"
#include "client/TraceLines.h"
#include "platform/Time.h"
#include "platform/Trace.h"
#include "vandaro/Vandaro.h"

namespace {

constexpr int kProtocolVersion = 137;
constexpr int kRequestSize = 1024;
constexpr int kReplySize = 256;
constexpr int kSendTimeout = 15;
constexpr int kOkDisconnectTimeout = 10;
constexpr int kAbortPointConnectWait = 286;

bool IsUsablePort(int32_t port) { return port >= 1 && port <= 65535; }

}  // namespace

int Vandaro::Login(const char* host, const char* path, int port, int timeoutSeconds) {
    if (!initialised) return 0;
    // The host starts no login while one runs; a worker that is ending is waited for.
    if (loginThread && !loginThread->WaitEnded(vandaro::kEndingWorkerGraceMs)) return 0;
    vandaro::CopyText(loginHost, host);
    vandaro::CopyText(loginPath, path);
    loginPort = port;
    loginTimeout = timeoutSeconds;
    exchangeCause = VANDARO_CAUSE_NONE;
    status = VANDARO_LOGIN_CONNECTING;
    if (!vandaro::StartWorker(loginThread, loginThreadId,
                              [this](vandaro::Worker& w) { return LoginThread(this, w); })) {
        status = VANDARO_LOGIN_FAILURE;
        return 0;
    }
    return 1;
}

int Vandaro::LoginThread(Vandaro* self, vandaro::Worker& worker) {
    // One deadline for the whole exchange (none when the time-out is 0 or less).
    const int64_t deadline = self->loginTimeout > 0 ? vandaro::MonotonicMilliseconds() +
                                                          int64_t{self->loginTimeout} * 1000
                                                    : 0;
    // What is left of it for a wait of at most capSeconds.
    auto waitMs = [deadline](int capSeconds) {
        int64_t cap = int64_t{capSeconds} * 1000;
        if (!deadline) return static_cast<int>(cap);
        int64_t left = deadline - vandaro::MonotonicMilliseconds();
        return static_cast<int>(left < 0 ? 0 : left < cap ? left : cap);
    };
    vandaro::Exchange exchange(worker, self->loginAbort, self->exchangeCause);
    vandaro::TcpConnection& connection = exchange.connection();
    exchange.Open(self->loginHost, self->loginPort);

    // The failure ending: Disconnect, close, then the final status (VANDARO_LOGIN_FAILURE
    // unless the reply named another) and cause.
    auto fail = [&](VANDARO_State final, const char* trace, VANDARO_Cause cause) {
        exchange.Close(vandaro::kEndDisconnectTimeout);
        if (trace) VANDARO_CLIENT_TRACE(self, "%s", trace);
        exchange.Tell(cause);
        self->status = final;
        return 0;
    };
    // The time-out ending; the peer's close is not waited for past the deadline.
    auto timedOut = [&](VANDARO_Cause cause) {
        exchange.Close(cause == VANDARO_CAUSE_CONNECT_TIMEOUT ? vandaro::kEndDisconnectTimeout
                                                              : vandaro::Exchange::kNoDisconnect);
        VANDARO_CLIENT_TRACE(self, vandaro::trace::kLoginTimeout);
        exchange.Tell(cause);
        self->status = VANDARO_LOGIN_TIMEOUT;
        return 0;
    };

    switch (exchange.WaitConnected(
        self->loginTimeout, self->refusedConnectWait != 0, [self](int cycle) {
            VANDARO_CLIENT_TRACE(self, vandaro::trace::kLoginConnecting, cycle);
        })) {
    case vandaro::Exchange::Wait::kAborted:
        VANDARO_CLIENT_TRACE(self, vandaro::trace::kLoginAborted, kAbortPointConnectWait);
        exchange.Close(vandaro::kEndDisconnectTimeout);
        self->status = VANDARO_LOGIN_ABORTED;
        return 0;
    case vandaro::Exchange::Wait::kTimedOut:
        // The cause the wait told stays (a refused connect that was waited out).
        return timedOut(self->GetExchangeCause());
    case vandaro::Exchange::Wait::kFailed:
        return fail(VANDARO_LOGIN_FAILURE, vandaro::trace::kLoginFailure, self->GetExchangeCause());
    case vandaro::Exchange::Wait::kConnected:
        break;
    }

    self->status = VANDARO_LOGIN_CONNECTED;
    VANDARO_CLIENT_TRACE(self, vandaro::trace::kLoginConnected);

    char request[kRequestSize];
    int length = std::snprintf(request, sizeof request, "GET %s?ver=%d&langid=%s\r\n",
                               self->loginPath, kProtocolVersion, self->clientId);
    if (length < 0 || length >= kRequestSize)
        return fail(VANDARO_LOGIN_FAILURE, vandaro::trace::kLoginFailure, VANDARO_CAUSE_NONE);
    if (connection.SendWithin(request, length, waitMs(kSendTimeout)) == 0)
        return fail(VANDARO_LOGIN_FAILURE, vandaro::trace::kLoginFailure, connection.Cause());

    char line[kReplySize];
    VANDARO_Cause noLine = VANDARO_CAUSE_NONE;
    if (vandaro::ReadLineBefore(line, connection, deadline, &noLine) == 0) {
        if (noLine == VANDARO_CAUSE_REPLY_TIMEOUT) return timedOut(noLine);
        // An empty line is no answer of an album service either.
        return fail(VANDARO_LOGIN_FAILURE, nullptr,
                    noLine == VANDARO_CAUSE_NONE ? VANDARO_CAUSE_BAD_REPLY : noLine);
    }
    VANDARO_CLIENT_TRACE(self, vandaro::trace::kLoginResponse, line);

    vandaro::LoginReply reply;
    vandaro::ParseLoginReply(line, &reply);
    switch (reply.token) {
    case vandaro::LoginReplyToken::Ok: {
        if (!reply.longEnough) return fail(VANDARO_LOGIN_FAILURE, nullptr, VANDARO_CAUSE_BAD_REPLY);
        // Fields parsed before one that failed keep their new values; the login still fails.
        // A port outside 1..65535 is a field that failed: it is not kept.
        int n = reply.fieldCount;
        if (n > 7 && !IsUsablePort(reply.uploadPort)) n = 7;
        if (n > 0) vandaro::CopyText(self->uploadHost, reply.uploadHost);
        if (n > 1) vandaro::CopyText(self->uploadPath, reply.uploadPath);
        if (n > 2) self->maxFiles = reply.maxFiles;
        if (n > 3) self->maxWidth = reply.maxWidth;
        if (n > 4) self->maxHeight = reply.maxHeight;
        if (n > 5) self->imageQuality = reply.imageQuality;
        if (n > 6) self->expiry = reply.expiry;
        if (n > 7) self->uploadPort = reply.uploadPort;
        if (n < vandaro::kLoginOkFieldCount)
            return fail(VANDARO_LOGIN_FAILURE, nullptr, VANDARO_CAUSE_BAD_REPLY);
        VANDARO_CLIENT_TRACE(self, vandaro::trace::kLoginLimits, self->uploadHost, self->uploadPath,
                             self->maxFiles, self->maxWidth, self->maxHeight, self->imageQuality,
                             self->expiry, self->uploadPort);
        self->albumImageWidth = self->maxWidth;
        self->albumImageHeight = self->maxHeight;
        self->albumImageQuality = self->imageQuality;
        // The wait for the service's close after an accepted reply is bounded by the deadline
        // too (with the ending's second), so a service that accepts and keeps the connection
        // open cannot hold the login past it.
        const int closeWaitMs = waitMs(kOkDisconnectTimeout);
        exchange.Close(closeWaitMs <= 1000 ? 1 : (closeWaitMs + 999) / 1000);
        VANDARO_CLIENT_TRACE(self, vandaro::trace::kLoginOk);
        self->status = VANDARO_LOGIN_OK;
        return 1;
    }
    case vandaro::LoginReplyToken::Error:
    case vandaro::LoginReplyToken::Tmp:
    case vandaro::LoginReplyToken::Upgrade: {
        VANDARO_State final = reply.token == vandaro::LoginReplyToken::Error ? VANDARO_LOGIN_FAILURE
                              : reply.token == vandaro::LoginReplyToken::Tmp ? VANDARO_LOGIN_TMP
                                                                             : VANDARO_LOGIN_UPG;
        if (!reply.hasMessage) return fail(final, nullptr, VANDARO_CAUSE_NONE);
        vandaro::CopyText(self->loginResponse, reply.message);
        VANDARO_CLIENT_TRACE(self, vandaro::trace::kLoginRefused, self->loginResponse);
        exchange.Close(vandaro::Exchange::kNoDisconnect);
        self->status = final;
        return 0;
    }
    case vandaro::LoginReplyToken::Unknown:
        break;
    }
    return fail(VANDARO_LOGIN_FAILURE, nullptr, VANDARO_CAUSE_BAD_REPLY);
}

// The stop of either worker is the exchange engine's.
int Vandaro::LoginAbort() {
    return vandaro::StopWorker(loginThread, loginAbort, status, loginTimeout, VANDARO_LOGIN_ABORTED,
                               VANDARO_LOGIN_TERMINATED);
}
