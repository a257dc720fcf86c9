// The login exchange: Login starts a worker that connects, sends one request line, reads one
// reply line and stores what it says; LoginAbort stops it. StopWorker is the stop of either
// worker (login or upload).
//
// A login time-out of 0 or less means the connect wait has no limit: the worker tries until it
// connects or is asked to stop. LoginAbort then waits kUnlimitedAbortCycles polls (1 second) for
// the worker to notice before it stops it by force, so it never hangs the host.
//
// Every ending closes the connection before it sets the final status, so a host that has seen
// a final status finds the worker ending and may start the next login at once.
#include <cstdio>
#include <cstring>

#include "client/LoginReply.h"
#include "client/TcpConnection.h"
#include "client/Text.h"
#include "client/Worker.h"
#include "platform/Time.h"
#include "platform/Trace.h"
#include "vandaro/Vandaro.h"

namespace {

constexpr int kProtocolVersion = 137;
constexpr int kPollMs = 100;
constexpr int kRequestSize = 1024;
constexpr int kReplySize = 256;
constexpr int kSendTimeout = 15;
constexpr int kOkDisconnectTimeout = 10;
constexpr int kEndDisconnectTimeout = 1;
constexpr int kAbortPointConnectWait = 286;
// Polls of StopWorker when the worker's time-out is 0 or less.
constexpr int kUnlimitedAbortCycles = 10;
// How long a forced stop waits for the body to end after its socket was shut down; only a
// call that no shutdown reaches (a name lookup) takes this long.
constexpr int kForcedStopGraceMs = 5000;
// How long Login waits for an earlier worker that has set its final status to return.
constexpr int kEndingWorkerGraceMs = 1000;

}  // namespace

#define LOGIN_TRACE(self, ...)                         \
    do {                                               \
        if ((self)->debug) vandaro::Trace(__VA_ARGS__); \
    } while (0)

int Vandaro::Login(const char* host, const char* path, int port, int timeoutSeconds) {
    if (!initialised) return 0;
    if (loginThread) {
        // The host starts no login while one runs; a worker that is ending is waited for.
        if (!loginThread->WaitEnded(kEndingWorkerGraceMs)) return 0;
        delete loginThread;
        loginThread = nullptr;
    }
    vandaro::CopyText(loginHost, host);
    vandaro::CopyText(loginPath, path);
    loginPort = port;
    loginTimeout = timeoutSeconds;
    status = VANDARO_LOGIN_CONNECTING;
    auto* worker = new vandaro::Worker;
    if (!worker->Start([this](vandaro::Worker& w) { return LoginThread(this, w); })) {
        delete worker;
        status = VANDARO_LOGIN_FAILURE;
        return 0;
    }
    loginThread = worker;
    loginThreadId = worker->Id();
    return 1;
}

int Vandaro::LoginThread(Vandaro* self, vandaro::Worker& worker) {
    vandaro::TcpConnection connection(&worker.Stop());
    connection.Create();
    connection.SetNonBlocking(1);
    connection.Connect(self->loginHost, self->loginPort);

    // The failure ending: Disconnect, close, then the final status (VANDARO_LOGIN_FAILURE
    // unless the reply named another).
    auto fail = [&](VANDARO_State final, const char* trace) {
        connection.Disconnect(kEndDisconnectTimeout);
        connection.Close();
        if (trace) LOGIN_TRACE(self, "%s", trace);
        self->status = final;
        return 0;
    };

    // Connect wait: the abort request is looked at before every cycle.
    const int64_t limit = self->loginTimeout > 0 ? int64_t{self->loginTimeout} * 10 : 0;
    for (int64_t cycle = 0;;) {
        if (self->loginAbort) {
            LOGIN_TRACE(self, "LoginThread():VANDARO_LOGIN_ABORTED:%d\n", kAbortPointConnectWait);
            connection.Disconnect(kEndDisconnectTimeout);
            connection.Close();
            self->status = VANDARO_LOGIN_ABORTED;
            return 0;
        }
        LOGIN_TRACE(self, "Vandaro_LoginThread():VANDARO_LOGIN_CONNECTING: %d\n",
                    static_cast<int>(cycle));
        vandaro::SleepMilliseconds(kPollMs);
        if (connection.IsConnected()) break;
        if (++cycle == limit) {
            connection.Disconnect(kEndDisconnectTimeout);
            connection.Close();
            LOGIN_TRACE(self, "Vandaro_LoginThread():VANDARO_LOGIN_TIMEOUT\n");
            self->status = VANDARO_LOGIN_TIMEOUT;
            return 0;
        }
    }

    self->status = VANDARO_LOGIN_CONNECTED;
    LOGIN_TRACE(self, "Vandaro_LoginThread():VANDARO_LOGIN_CONNECTED\n");

    char request[kRequestSize];
    int length = std::snprintf(request, sizeof request, "GET %s?ver=%d&langid=%s\r\n",
                               self->loginPath, kProtocolVersion, self->clientId);
    if (length < 0 || length >= kRequestSize ||
        connection.Send(request, length, kSendTimeout) == 0)
        return fail(VANDARO_LOGIN_FAILURE, "Vandaro_LoginThread():VANDARO_LOGIN_FAILURE\n");

    char line[kReplySize];
    if (vandaro::ReadLine(line, connection) == 0) return fail(VANDARO_LOGIN_FAILURE, nullptr);
    LOGIN_TRACE(self, "Vandaro_LoginThread():Response=[%s]\n", line);

    vandaro::LoginReply reply;
    vandaro::ParseLoginReply(line, &reply);
    switch (reply.token) {
    case vandaro::LoginReplyToken::Ok: {
        if (!reply.longEnough) return fail(VANDARO_LOGIN_FAILURE, nullptr);
        // Fields parsed before one that failed keep their new values; the login still fails.
        int n = reply.fieldCount;
        if (n > 0) vandaro::CopyText(self->uploadHost, reply.uploadHost);
        if (n > 1) vandaro::CopyText(self->uploadPath, reply.uploadPath);
        if (n > 2) self->maxFiles = reply.maxFiles;
        if (n > 3) self->maxWidth = reply.maxWidth;
        if (n > 4) self->maxHeight = reply.maxHeight;
        if (n > 5) self->imageQuality = reply.imageQuality;
        if (n > 6) self->expiry = reply.expiry;
        if (n > 7) self->uploadPort = reply.uploadPort;
        if (n < vandaro::kLoginOkFieldCount) return fail(VANDARO_LOGIN_FAILURE, nullptr);
        LOGIN_TRACE(self, "*Vandaro_LoginThread():%s %s %d %d %d %d %d %d\n", self->uploadHost,
                    self->uploadPath, self->maxFiles, self->maxWidth, self->maxHeight,
                    self->imageQuality, self->expiry, self->uploadPort);
        self->albumImageWidth = self->maxWidth;
        self->albumImageHeight = self->maxHeight;
        self->albumImageQuality = self->imageQuality;
        connection.Disconnect(kOkDisconnectTimeout);
        connection.Close();
        LOGIN_TRACE(self, "Vandaro_LoginThread():VANDARO_LOGIN_OK\n");
        self->status = VANDARO_LOGIN_OK;
        return 1;
    }
    case vandaro::LoginReplyToken::Error:
    case vandaro::LoginReplyToken::Tmp:
    case vandaro::LoginReplyToken::Upgrade: {
        VANDARO_State final = reply.token == vandaro::LoginReplyToken::Error ? VANDARO_LOGIN_FAILURE
                              : reply.token == vandaro::LoginReplyToken::Tmp ? VANDARO_LOGIN_TMP
                                                                            : VANDARO_LOGIN_UPG;
        if (!reply.hasMessage) return fail(final, nullptr);
        vandaro::CopyText(self->loginResponse, reply.message);
        LOGIN_TRACE(self, "LoginThread():ERROR:{%s}\n", self->loginResponse);
        connection.Close();
        self->status = final;
        return 0;
    }
    case vandaro::LoginReplyToken::Unknown:
        break;
    }
    return fail(VANDARO_LOGIN_FAILURE, nullptr);
}

int Vandaro::LoginAbort() {
    return StopWorker(loginThread, loginAbort, loginTimeout, VANDARO_LOGIN_ABORTED,
                      VANDARO_LOGIN_TERMINATED);
}

// Stops a worker: asks it through its abort flag and polls every 100 ms, up to timeout seconds,
// for its abort status; then stops it by force (its socket shut down, the thread joined).
// 1 when it stopped; 0 when none ran (a finished worker is released) or the forced stop failed.
int Vandaro::StopWorker(vandaro::Worker*& worker, std::atomic<int32_t>& abortFlag, int timeout,
                        VANDARO_State aborted, VANDARO_State terminated) {
    if (!worker) return 0;
    if (worker->Ended()) {
        delete worker;
        worker = nullptr;
        return 0;
    }
    abortFlag = 1;
    const int64_t cycles = timeout > 0 ? int64_t{timeout} * 10 : kUnlimitedAbortCycles;
    for (int64_t i = 0; i < cycles; ++i) {
        vandaro::SleepMilliseconds(kPollMs);
        // The worker is ending by itself; it is released by the next abort, Login or Reset.
        if (status == aborted) return 1;
        // A worker that ended another way ends the wait at once.
        if (worker->Ended()) break;
    }
    if (worker->Ended()) {
        // Also replaces a status the worker set in its last moments.
        status = aborted;
        delete worker;
        worker = nullptr;
        return 1;
    }
    bool stopped = worker->StopByForce(kForcedStopGraceMs);
    status = terminated;
    if (!stopped) return 0;
    delete worker;
    worker = nullptr;
    return 1;
}
