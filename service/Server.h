// The album service's TCP server.
//
// One event-loop thread takes every connection and reads its request head without blocking:
// a connection that is still sending its head costs only the bytes it has sent and a small
// record, so thousands of them (Config::maxConnections) can be open at once. A head must be
// complete within Config::headTimeoutMs of the accept, and a connection silent for
// Config::idleTimeoutMs is dropped, so a client that trickles bytes holds nothing for long.
//
// The conversation is dispatched by its first line: a line without an HTTP version is a login,
// answered on the loop thread at once; an HTTP POST to the upload path is an upload and an
// HTTP GET under /album/ a viewing request. A viewing request is handed with its parsed head to
// a thread of its own (at most Config::maxWorkers at once), where the page or file is sent. An
// upload's body is received on the loop too, into an unnamed spool file, and only the complete
// body is handed to a worker, which stores the album from the spool: a client that sends a head
// and then little or nothing holds no worker, only its record, its socket and its spool. A
// complete upload that finds every worker taken waits on the loop for the next one to end.
// Once a head has been read, the bytes must move at a minimum pace both ways
// (Config::bodyPaceBytes per Config::bodyPaceMs), on the loop while a body is received and in
// the worker while an answer is sent. A head whose body framing is not one plain
// Content-Length, or whose Content-Length passes Config::maxBody, is refused there and then.
//
// A third thread removes expired albums at start-up and every Config::expirySweepMs.
#ifndef VANDARO_SERVICE_SERVER_H
#define VANDARO_SERVICE_SERVER_H

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "service/Config.h"
#include "service/HttpHead.h"

namespace vandaro::service {

class Connection;

class Server {
public:
    explicit Server(Config config);
    ~Server();  // Stop()
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Makes the data folder (0700) if needed, removes what an earlier run left half-written
    // and the albums that have expired, binds, listens and starts accepting. false with
    // *error set when any step fails.
    bool Start(std::string* error);
    // The port in use (the chosen one when the configuration said 0); 0 before Start.
    int Port() const { return port_; }
    // Stops accepting, ends every open connection and waits for their threads.
    void Stop();

    const Config& config() const { return config_; }

private:
    using Clock = std::chrono::steady_clock;
    // A connection on the loop thread: still sending its head, or answered and being closed
    // (its input read and dropped until the peer closes, so the answer is not cut off by a
    // reset).
    struct Pending {
        int fd = -1;
        std::string peer;
        std::string input;          // bytes of the head received so far
        size_t scanned = 0;         // of input, looked at for the head's end already
        Clock::time_point idleEnd;  // no byte since: dropped
        Clock::time_point headEnd;  // head not complete by then: dropped
        bool closing = false;
        size_t drained = 0;
        // An upload whose head has been read and whose body is being received (or has been,
        // and waits for a worker: complete).
        bool receiving = false;
        bool complete = false;
        HttpRequest request;
        uint64_t bodyLength = 0;
        uint64_t bodyReceived = 0;
        int spoolFd = -1;           // the body so far; opened with its first byte
        Clock::time_point paceEnd;  // the stretch of the minimum pace ends then
        uint64_t paceBytes = 0;     // bytes of the body in the stretch so far
        ~Pending();
    };

    void EventLoop();
    void SweepLoop();
    void Accept();
    void ReadHead(Pending& pending);
    // Receives what has come of an upload's body into its spool; hands it over once complete.
    void ReadBody(Pending& pending);
    // Adds body bytes to the spool (and the pace); false when the spool cannot take them.
    bool Spool(Pending& pending, const char* data, size_t size);
    // Starts receiving the body of an upload whose head was read; the bytes after the head
    // are its first.
    void StartBody(Pending& pending, HttpRequest request, std::string_view first);
    // Hands complete uploads to free workers, in the order they completed.
    void HandOverComplete();
    // Looks at the bytes of a head so far; answers and closes, hands the connection over, or
    // leaves it waiting for more.
    void Examine(Pending& pending);
    void AnswerAndClose(Pending& pending, const std::string& answer, const std::string& note);
    void Drop(int fd);
    // Gives the connection to a worker: request with the bytes read after its head (body) and,
    // for an upload, its spool (read before the socket). false, changing nothing, when every
    // worker is taken or the server stops.
    bool HandOver(Pending& pending, HttpRequest request, std::string body, int spoolFd = -1);
    void Work(int fd, std::string peer, HttpRequest request, std::string body, int spoolFd);
    void Log(const std::string& peer, const std::string& what) const;

    Config config_;
    int listenFd_ = -1;
    int epollFd_ = -1;
    int wakeFd_ = -1;
    int spareFd_ = -1;  // held back for the moment the process runs out of descriptors
    int freeFd_ = -1;   // a worker ended: complete uploads may go on
    int port_ = 0;
    std::thread loopThread_;
    std::thread sweepThread_;
    // Touched by the loop thread only.
    std::unordered_map<int, std::unique_ptr<Pending>> pending_;
    std::vector<int> completeOrder_;  // complete uploads waiting for a worker, oldest first
    // Shared with the worker threads and the sweeper.
    std::mutex mutex_;
    std::condition_variable idle_;
    std::condition_variable sweepWake_;
    std::set<int> working_;
    bool stopping_ = false;
};

}  // namespace vandaro::service

#endif
