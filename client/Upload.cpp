// The upload exchange: Upload starts a worker that connects to the upload target of the last
// accepted login, sends the request head, streams the closed album body in 4096-byte chunks
// (pausing after each, 50 ms unless the host set another pause, and publishing the percentage
// and the bytes sent), sends two line feeds and
// reads the reply lines until one names the stored album or carries a refusal. The worker's
// start, connect wait, ending and stop are the exchange engine's (client/Exchange.h); this
// file holds the request, the reply and the endings of an upload.
//
// Decisions where the exchange's rules leave room:
// - An upload time-out of 0 or less: the connect wait and the reply wait have no limit; the
//   worker goes on until it ends or is asked to stop, and UploadAbort stops it as LoginAbort
//   does (asking for one second, then by force).
// - The whole reply wait is bounded by the time-out: its deadline is set when the wait begins
//   and no byte of any line is waited for past it, so a service that trickles a byte at a time
//   ends the upload at the time-out as surely as one that stays silent.
// - A "VDRURL" key longer than albumKey holds is refused (VANDARO_UPLOAD_BADREPLY), never cut.
// - A service that answers before the body is sent whole (it refuses an album too large at
//   its head, or is busy) is listened to: the worker stops sending, since the service reads
//   no further, and reads the answer as the reply (GetUploadSent tells how much went). Sending
//   on would only end in a reset that hides the service's message.
// - A forced stop shuts the worker's socket down; its pending send or receive fails at once,
//   the worker runs to an ending, closes the body file and is joined.
#include <cstdio>
#include <cstring>

#include "client/Exchange.h"
#include "client/Text.h"
#include "client/TraceLines.h"
#include "client/UploadReply.h"
#include "platform/File.h"
#include "platform/Time.h"
#include "platform/Trace.h"
#include "vandaro/Vandaro.h"

namespace {

constexpr int kHeadSize = 4096;
constexpr int kChunkSize = 4096;
constexpr int kSendTimeout = 30;
constexpr int kAbortPointConnectWait = 599;
constexpr int kAbortPointSending = 671;
constexpr int kAbortPointWaiting = 735;
constexpr int kTracePointChunkSent = 689;
constexpr int kTracePointBodySent = 684;

// The request head; its last header's line end ends it, and the body file's first CR LF makes
// the empty line.
constexpr const char kRequestHead[] =
    "POST %s HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=%s\r\n"
    "User-Agent: Vandaro/1.2 (compatible; MSIE 4.01; Windows NT)\r\nHost: %s\r\n"
    "Content-Length: %u\r\nConnection: Keep-Alive\r\n";

}  // namespace

int Vandaro::Upload(int timeoutSeconds) {
    if (!albumClosed) return 0;
    // The host starts no upload while one runs; a worker that is ending is waited for.
    if (uploadThread && !uploadThread->WaitEnded(vandaro::kEndingWorkerGraceMs)) return 0;
    uploadTimeout = timeoutSeconds;
    exchangeCause = VANDARO_CAUSE_NONE;
    uploadSent = 0;
    status = VANDARO_UPLOAD_CONNECTING;
    if (!vandaro::StartWorker(uploadThread, uploadThreadId,
                              [this](vandaro::Worker& w) { return UploadThread(this, w); })) {
        status = VANDARO_UPLOAD_FAILURE;
        return 0;
    }
    return 1;
}

int Vandaro::UploadThread(Vandaro* self, vandaro::Worker& worker) {
    vandaro::Exchange exchange(worker, self->uploadAbort, self->exchangeCause);
    vandaro::TcpConnection& connection = exchange.connection();
    vandaro::FileHandle body = vandaro::kInvalidFile;
    exchange.Open(self->uploadHost, self->uploadPort);
    VANDARO_CLIENT_TRACE(self, vandaro::trace::kUploadTarget, self->uploadPort, self->uploadHost);

    auto closeBody = [&] {
        if (body != vandaro::kInvalidFile) vandaro::CloseFile(body);
        body = vandaro::kInvalidFile;
    };
    auto end = [&](VANDARO_State final, bool disconnect) {
        closeBody();
        exchange.Close(disconnect ? vandaro::kEndDisconnectTimeout
                                  : vandaro::Exchange::kNoDisconnect);
        self->status = final;
        return final == VANDARO_UPLOAD_OK ? 1 : 0;
    };
    auto abort = [&](int point) {
        VANDARO_CLIENT_TRACE(self, vandaro::trace::kUploadAborted, point);
        return end(VANDARO_UPLOAD_ABORTED, true);
    };
    auto timeout = [&] {
        VANDARO_CLIENT_TRACE(self, vandaro::trace::kUploadTimeout);
        return end(VANDARO_UPLOAD_TIMEOUT, true);
    };
    bool answeredEarly = false;  // the service answered before the body was sent whole
    const int pauseMicroseconds = self->chunkPauseMicroseconds;

    switch (exchange.WaitConnected(
        self->uploadTimeout, self->refusedConnectWait != 0, [self](int cycle) {
            VANDARO_CLIENT_TRACE(self, vandaro::trace::kUploadConnecting, cycle);
        })) {
    case vandaro::Exchange::Wait::kAborted:
        return abort(kAbortPointConnectWait);
    case vandaro::Exchange::Wait::kTimedOut:
        return timeout();
    case vandaro::Exchange::Wait::kFailed:
        VANDARO_CLIENT_TRACE(self, vandaro::trace::kUploadFailure);
        return end(VANDARO_UPLOAD_FAILURE, false);
    case vandaro::Exchange::Wait::kConnected:
        break;
    }
    VANDARO_CLIENT_TRACE(self, vandaro::trace::kUploadConnected);
    self->status = VANDARO_UPLOAD_CONNECTED;

    body = vandaro::OpenFileForReading(self->bodyPath, 0);
    if (body == vandaro::kInvalidFile) return end(VANDARO_ERR_FILE, false);

    char head[kHeadSize];
    int length = std::snprintf(head, sizeof head, kRequestHead, self->uploadPath, self->boundary,
                               self->uploadHost, static_cast<unsigned>(self->uploadSize));
    if (length < 0 || length >= kHeadSize || connection.Send(head, length, kSendTimeout) == 0) {
        exchange.TellConnection();
        VANDARO_CLIENT_TRACE(self, vandaro::trace::kUploadFailure);
        return end(VANDARO_UPLOAD_FAILURE, true);
    }
    VANDARO_CLIENT_TRACE(self, vandaro::trace::kUploadHead, head);

    // Blocking from here on: each Send hands over a whole chunk.
    connection.SetNonBlocking(0);
    self->status = VANDARO_UPLOAD_SENDING;
    if (exchange.AbortRequested()) return abort(kAbortPointSending);

    char chunk[kChunkSize];
    unsigned long done = 0;
    for (;;) {
        long got = vandaro::ReadFromFile(body, chunk, sizeof chunk);
        if (got < 0) got = 0;  // a failed read ends the body like its end
        VANDARO_CLIENT_TRACE(self, vandaro::trace::kUploadChunkRead, done,
                             static_cast<unsigned long>(got));
        if (got == 0) break;
        int sent = connection.Send(chunk, static_cast<int>(got), kSendTimeout);
        VANDARO_CLIENT_TRACE(self, vandaro::trace::kUploadChunkSent, kTracePointChunkSent,
                             static_cast<unsigned long>(got), static_cast<unsigned long>(sent));
        if (sent == 0) {
            exchange.TellConnection();
            VANDARO_CLIENT_TRACE(self, vandaro::trace::kUploadSendTimeout);
            return end(VANDARO_UPLOAD_TIMEOUT, true);
        }
        done += static_cast<unsigned long>(sent);
        self->uploadSent = static_cast<uint32_t>(done);
        // The percentage sent, rounded to the nearest whole number, halves up; never past 100
        // (nor a division by 0) should the body file have grown since AlbumClose measured it.
        double percent =
            self->uploadSize ? static_cast<double>(done) * 100.0 / self->uploadSize + 0.5 : 100.0;
        self->uploadProgress = percent >= 100.0 ? 100 : static_cast<int32_t>(percent);
        if (pauseMicroseconds > 0) vandaro::SleepMicroseconds(pauseMicroseconds);
        if (exchange.AbortRequested()) return abort(kAbortPointSending);
        if (done < self->uploadSize && connection.HasInput()) {
            answeredEarly = true;
            break;
        }
    }
    VANDARO_CLIENT_TRACE(self, vandaro::trace::kUploadBodySent, kTracePointBodySent);
    closeBody();
    if (!answeredEarly) {
        VANDARO_CLIENT_TRACE(self, vandaro::trace::kUploadPadding);
        connection.Send("\n\n", 2, kSendTimeout);
    }

    self->status = VANDARO_UPLOAD_WAITING;
    if (exchange.AbortRequested()) return abort(kAbortPointWaiting);

    const int64_t limit = self->uploadTimeout > 0 ? int64_t{self->uploadTimeout} * 10 : 0;
    const int64_t deadline = self->uploadTimeout > 0 ? vandaro::MonotonicMilliseconds() +
                                                           int64_t{self->uploadTimeout} * 1000
                                                     : 0;
    char line[vandaro::kReadLineLimit + 1];
    bool sawLine = false;  // of any kind: a service answered, though not with a token
    for (int64_t cycle = 0;;) {
        VANDARO_Cause noLine = VANDARO_CAUSE_NONE;
        if (vandaro::ReadLineBefore(line, connection, deadline, &noLine) > 0) {
            sawLine = true;
            VANDARO_CLIENT_TRACE(self, vandaro::trace::kUploadReplyLine, line);
            vandaro::UploadReply reply;
            vandaro::ParseUploadReply(line, &reply);
            if (reply.token == vandaro::UploadReplyToken::Url) {
                // Fields parsed before one that failed keep their new values.
                if (reply.fieldCount > 0) self->albumExpiry = reply.expiry;
                if (reply.fieldCount > 1) vandaro::CopyText(self->albumKey, reply.key);
                if (reply.fieldCount > 2) vandaro::CopyText(self->albumURL, reply.url);
                if (!reply.longEnough || reply.fieldCount < vandaro::kUploadUrlFieldCount) {
                    exchange.Tell(VANDARO_CAUSE_BAD_REPLY);
                    return end(VANDARO_UPLOAD_BADREPLY, true);
                }
                return end(VANDARO_UPLOAD_OK, false);
            }
            if (reply.token == vandaro::UploadReplyToken::Error) {
                if (!reply.hasMessage) return end(VANDARO_UPLOAD_FAILURE, true);
                vandaro::CopyText(self->uploadFailureMesg, reply.message);
                VANDARO_CLIENT_TRACE(self, vandaro::trace::kUploadRefused, self->uploadFailureMesg);
                return end(VANDARO_UPLOAD_FAILURE, false);
            }
        } else if (noLine == VANDARO_CAUSE_CLOSED || noLine == VANDARO_CAUSE_RESET) {
            // Told at once, so a host need not wait; the wait still runs out, as the
            // exchange's rules have it, for a body sent whole. One cut short by the service's
            // early answer and then the close has nothing more to come.
            exchange.Tell(noLine);
            if (answeredEarly) return timeout();
        } else if (noLine == VANDARO_CAUSE_BAD_REPLY) {
            sawLine = true;  // an overlong line
        }
        vandaro::SleepMilliseconds(vandaro::kExchangePollMs);
        if (++cycle == limit || (deadline && vandaro::MonotonicMilliseconds() >= deadline)) {
            // Lines without a token: something answered, but not an album service.
            const VANDARO_Cause c = self->GetExchangeCause();
            if (sawLine)
                exchange.Tell(VANDARO_CAUSE_BAD_REPLY);
            else if (c != VANDARO_CAUSE_CLOSED && c != VANDARO_CAUSE_RESET)
                exchange.Tell(VANDARO_CAUSE_REPLY_TIMEOUT);
            return timeout();
        }
        if (exchange.AbortRequested()) return abort(kAbortPointWaiting);
    }
}

int Vandaro::UploadSetChunkPause(int microseconds) {
    if (microseconds < 0) return 0;
    chunkPauseMicroseconds = microseconds;
    return 1;
}

int Vandaro::UploadAbort() {
    return vandaro::StopWorker(uploadThread, uploadAbort, status, uploadTimeout,
                               VANDARO_UPLOAD_ABORTED, VANDARO_UPLOAD_TERMINATED);
}
