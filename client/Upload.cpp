// The upload exchange: Upload starts a worker that connects to the upload target of the last
// accepted login, sends the request head, streams the closed album body in 4096-byte chunks
// (pausing 50 ms after each and publishing the percentage sent), sends two line feeds and
// reads the reply lines until one names the stored album or carries a refusal.
//
// Decisions where the exchange's rules leave room:
// - An upload time-out of 0 or less: the connect wait and the reply wait have no limit; the
//   worker goes on until it ends or is asked to stop, and UploadAbort stops it as LoginAbort
//   does (asking for one second, then by force).
// - The reply wait is bounded by the time-out in seconds as well as by its cycle count: each
//   ReadLine waits at most the time left (at least 1 second) for a byte, so a service that
//   stays silent ends the upload after about the time-out instead of ten seconds per cycle.
// - A "VDRURL" key longer than albumKey holds is refused (VANDARO_UPLOAD_BADREPLY), never cut.
// - A forced stop shuts the worker's socket down; its pending send or receive fails at once,
//   the worker runs to an ending, closes the body file and is joined.
#include <cstdio>
#include <cstring>

#include "client/TcpConnection.h"
#include "client/Text.h"
#include "client/UploadReply.h"
#include "client/Worker.h"
#include "platform/File.h"
#include "platform/Time.h"
#include "platform/Trace.h"
#include "vandaro/Vandaro.h"

namespace {

constexpr int kPollMs = 100;
constexpr int kChunkPauseMs = 50;
constexpr int kHeadSize = 4096;
constexpr int kChunkSize = 4096;
constexpr int kSendTimeout = 30;
constexpr int kEndDisconnectTimeout = 1;
constexpr int kAbortPointConnectWait = 599;
constexpr int kAbortPointSending = 671;
constexpr int kAbortPointWaiting = 735;
constexpr int kEndingWorkerGraceMs = 1000;

// The request head; its last header's line end ends it, and the body file's first CR LF makes
// the empty line.
constexpr const char kRequestHead[] =
    "POST %s HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=%s\r\n"
    "User-Agent: Vandaro/1.2 (compatible; MSIE 4.01; Windows NT)\r\nHost: %s\r\n"
    "Content-Length: %u\r\nConnection: Keep-Alive\r\n";

}  // namespace

#define UPLOAD_TRACE(self, ...)                        \
    do {                                               \
        if ((self)->debug) vandaro::Trace(__VA_ARGS__); \
    } while (0)

int Vandaro::Upload(int timeoutSeconds) {
    if (!albumClosed) return 0;
    if (uploadThread) {
        // The host starts no upload while one runs; a worker that is ending is waited for.
        if (!uploadThread->WaitEnded(kEndingWorkerGraceMs)) return 0;
        delete uploadThread;
        uploadThread = nullptr;
    }
    uploadTimeout = timeoutSeconds;
    status = VANDARO_UPLOAD_CONNECTING;
    auto* worker = new vandaro::Worker;
    if (!worker->Start([this](vandaro::Worker& w) { return UploadThread(this, w); })) {
        delete worker;
        status = VANDARO_UPLOAD_FAILURE;
        return 0;
    }
    uploadThread = worker;
    uploadThreadId = worker->Id();
    return 1;
}

int Vandaro::UploadThread(Vandaro* self, vandaro::Worker& worker) {
    vandaro::TcpConnection connection(&worker.Stop());
    vandaro::FileHandle body = vandaro::kInvalidFile;
    connection.Create();
    connection.SetNonBlocking(1);
    connection.Connect(self->uploadHost, self->uploadPort);
    UPLOAD_TRACE(self, "UploadThread():%d:%s\n", self->uploadPort, self->uploadHost);

    auto closeBody = [&] {
        if (body != vandaro::kInvalidFile) vandaro::CloseFile(body);
        body = vandaro::kInvalidFile;
    };
    auto end = [&](VANDARO_State final, bool disconnect) {
        closeBody();
        if (disconnect) connection.Disconnect(kEndDisconnectTimeout);
        connection.Close();
        self->status = final;
        return final == VANDARO_UPLOAD_OK ? 1 : 0;
    };
    auto abort = [&](int point) {
        UPLOAD_TRACE(self, "UploadThread():VANDARO_UPLOAD_ABORTED:%d\n", point);
        return end(VANDARO_UPLOAD_ABORTED, true);
    };
    auto timeout = [&] {
        UPLOAD_TRACE(self, "UploadThread():VANDARO_UPLOAD_TIMEOUT\n");
        return end(VANDARO_UPLOAD_TIMEOUT, true);
    };

    // Connect wait: the abort request is looked at before every cycle.
    const int64_t limit = self->uploadTimeout > 0 ? int64_t{self->uploadTimeout} * 10 : 0;
    for (int64_t cycle = 0;;) {
        if (self->uploadAbort) return abort(kAbortPointConnectWait);
        UPLOAD_TRACE(self, "UploadThread():VANDARO_UPLOAD_CONNECTING: %d\n", static_cast<int>(cycle));
        vandaro::SleepMilliseconds(kPollMs);
        if (connection.IsConnected()) break;
        if (++cycle == limit) return timeout();
    }
    UPLOAD_TRACE(self, "UploadThread():VANDARO_UPLOAD_CONNECTED\n");
    self->status = VANDARO_UPLOAD_CONNECTED;

    body = vandaro::OpenFileForReading(self->bodyPath, 0);
    if (body == vandaro::kInvalidFile) return end(VANDARO_ERR_FILE, false);

    char head[kHeadSize];
    int length = std::snprintf(head, sizeof head, kRequestHead, self->uploadPath, self->boundary,
                               self->uploadHost, static_cast<unsigned>(self->uploadSize));
    if (length < 0 || length >= kHeadSize || connection.Send(head, length, kSendTimeout) == 0) {
        UPLOAD_TRACE(self, "UploadThread():VANDARO_UPLOAD_FAILURE\n");
        return end(VANDARO_UPLOAD_FAILURE, true);
    }
    UPLOAD_TRACE(self, "UploadThread():\n\n%s\n\n", head);

    // Blocking from here on: each Send hands over a whole chunk.
    connection.SetNonBlocking(0);
    self->status = VANDARO_UPLOAD_SENDING;
    if (self->uploadAbort) return abort(kAbortPointSending);

    char chunk[kChunkSize];
    unsigned long done = 0;
    for (;;) {
        long got = vandaro::ReadFromFile(body, chunk, sizeof chunk);
        if (got < 0) got = 0;  // a failed read ends the body like its end
        UPLOAD_TRACE(self, "UploadThread():dwBytesDone=%lu, dwRead=%lu\n", done,
                     static_cast<unsigned long>(got));
        if (got == 0) break;
        int sent = connection.Send(chunk, static_cast<int>(got), kSendTimeout);
        UPLOAD_TRACE(self, "UploadThread(%d):%lu,%lu\n", 689, static_cast<unsigned long>(got),
                     static_cast<unsigned long>(sent));
        if (sent == 0) {
            UPLOAD_TRACE(self, "UploadThread():VANDARO_UPLOAD_TIMEOUT:BUFFER\n");
            return end(VANDARO_UPLOAD_TIMEOUT, true);
        }
        done += static_cast<unsigned long>(sent);
        // The percentage sent, rounded to the nearest whole number, halves up; never past 100
        // (nor a division by 0) should the body file have grown since AlbumClose measured it.
        double percent = self->uploadSize ? static_cast<double>(done) * 100.0 / self->uploadSize + 0.5
                                          : 100.0;
        self->uploadProgress = percent >= 100.0 ? 100 : static_cast<int32_t>(percent);
        vandaro::SleepMilliseconds(kChunkPauseMs);
        if (self->uploadAbort) return abort(kAbortPointSending);
    }
    UPLOAD_TRACE(self, "UploadThread(%d):\n", 684);
    closeBody();
    UPLOAD_TRACE(self, "UploadThread():Padding 2 LF\n");
    connection.Send("\n\n", 2, kSendTimeout);

    self->status = VANDARO_UPLOAD_WAITING;
    if (self->uploadAbort) return abort(kAbortPointWaiting);

    const int64_t deadline = self->uploadTimeout > 0
                                 ? vandaro::MonotonicMilliseconds() + int64_t{self->uploadTimeout} * 1000
                                 : 0;
    char line[vandaro::kReadLineLimit + 1];
    for (int64_t cycle = 0;;) {
        int wait = vandaro::kReadLineTimeout;
        if (deadline) {
            int64_t left = (deadline - vandaro::MonotonicMilliseconds() + 999) / 1000;
            if (left < wait) wait = left < 1 ? 1 : static_cast<int>(left);
        }
        if (vandaro::ReadLine(line, connection, wait) > 0) {
            UPLOAD_TRACE(self, "UploadThread():R=[%s]\n", line);
            vandaro::UploadReply reply;
            vandaro::ParseUploadReply(line, &reply);
            if (reply.token == vandaro::UploadReplyToken::Url) {
                // Fields parsed before one that failed keep their new values.
                if (reply.fieldCount > 0) self->albumExpiry = reply.expiry;
                if (reply.fieldCount > 1) vandaro::CopyText(self->albumKey, reply.key);
                if (reply.fieldCount > 2) vandaro::CopyText(self->albumURL, reply.url);
                if (!reply.longEnough || reply.fieldCount < vandaro::kUploadUrlFieldCount)
                    return end(VANDARO_UPLOAD_BADREPLY, true);
                return end(VANDARO_UPLOAD_OK, false);
            }
            if (reply.token == vandaro::UploadReplyToken::Error) {
                if (!reply.hasMessage) return end(VANDARO_UPLOAD_FAILURE, true);
                vandaro::CopyText(self->uploadFailureMesg, reply.message);
                UPLOAD_TRACE(self, "UploadThread():ERROR:{%s}\n", self->uploadFailureMesg);
                return end(VANDARO_UPLOAD_FAILURE, false);
            }
        }
        vandaro::SleepMilliseconds(kPollMs);
        if (++cycle == limit || (deadline && vandaro::MonotonicMilliseconds() >= deadline))
            return timeout();
        if (self->uploadAbort) return abort(kAbortPointWaiting);
    }
}

int Vandaro::UploadAbort() {
    return StopWorker(uploadThread, uploadAbort, uploadTimeout, VANDARO_UPLOAD_ABORTED,
                      VANDARO_UPLOAD_TERMINATED);
}
