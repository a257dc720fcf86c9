/*
 * Runs the service's network side: one loop thread accepts connections, reads their heads and
 * spools upload bodies, and detached worker threads answer the checked requests. A connection's
 * record lives in pending_, which the loop thread owns, until HandOver moves its descriptor to
 * working_ or Drop closes it. Logins and refusals are answered on the loop thread by
 * AnswerAndClose, which keeps the record for a short drain. The mutex guards working_ and
 * stopping_, which the loop, the workers, the sweeping thread and Stop share. Workers signal
 * freeFd_ when they end, so that waiting uploads get their turn, and Stop signals wakeFd_ to end
 * the loop.
 */
#include "service/Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "service/AlbumStore.h"
#include "service/Connection.h"
#include "service/LoginAnswer.h"
#include "service/UploadReceiver.h"
#include "service/View.h"

namespace vandaro::service {

namespace {

// Also the size of the buffer on the stack for each recv of a head or a body.
constexpr size_t kReadChunk = 4096;
// An answered connection is read (and dropped) until the peer closes, for at most this long
// and this many bytes.
constexpr int kCloseWaitMs = 1000;
constexpr size_t kCloseDrainBytes = 1u << 20;
// The loop looks at deadlines at least this often.
constexpr int kLongestWaitMs = 1000;
// Bytes of one upload's body taken in one pass of the loop, so one fast sender does not keep
// the others waiting.
constexpr size_t kBodyBytesPerPass = 256u << 10;

// Full: an answer for either kind of client, sent before the request is read. A login takes
// the first line ("VDRTMP": come back later); an upload skips lines without its tokens and
// takes the second ("VDRERR" and the message).
constexpr char kBusy[] =
    "VDRTMP The service is busy, please try again later\r\n"
    "VDRERR The service is busy, please try again later\r\n";

std::string ErrorLine(int code, std::string_view reason, std::string_view message) {
    return HttpResponse(code, std::string(reason), "text/plain",
                        "VDRERR " + std::string(message) + "\r\n");
}

// The status is 200 even for a failure such as "VDRERR The upload timed out"; the outcome stands
// in the body line alone.
std::string UploadReply(std::string_view line) {
    return HttpResponse(200, "OK", "text/plain", std::string(line) + "\r\n");
}

// An unnamed file in folder for an upload's body: gone when closed, whatever happens to the
// process. Where the file system cannot make one, a named file is unlinked at once (start-up
// cleans the folder should the process die in between). -1 when neither works.
int OpenSpool(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // mkostemp replaces the X's in this very string, so the unlink below gets the name that was
    // really made.
    std::string path = folder + "/spool.XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(path.c_str());
    return fd;
}

}  // namespace

// Closes the spool only; the socket belongs to whoever erases the record. HandOver sets spoolFd to
// -1 first, or the worker would find its body closed.
Server::Pending::~Pending() {
    if (spoolFd >= 0) ::close(spoolFd);
}

Server::Server(Config config) : config_(std::move(config)) {}

Server::~Server() { Stop(); }

// Checks and the first sweep come before the first descriptor is opened, so their failures have
// none to close. The threads start last, when the descriptors and port_ that they read without a
// lock are set.
bool Server::Start(std::string* error) {
    if (config_.HostName().empty() || config_.HostName().size() > 100 ||
        config_.HostName().find_first_of(" \t\r\n") != std::string::npos) {
        *error = "the public host name must be 1 to 100 characters without spaces";
        return false;
    }
    if (!PrepareDataDir(config_.dataDir, error)) return false;
    RemoveExpiredAlbums(config_.dataDir, std::time(nullptr));
    in_addr address{};
    // Takes numeric IPv4 only: inet_pton answers 0 for a host name or an IPv6 address.
    if (::inet_pton(AF_INET, config_.bindAddress.c_str(), &address) != 1) {
        *error = "not a dotted IPv4 address: " + config_.bindAddress;
        return false;
    }
    // Non-blocking, because Accept calls accept4 until none is waiting and would otherwise hang
    // the loop on the last call.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // Lets a restarted service bind its port while connections of the previous run are still in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(config_.port));
    sa.sin_addr = address;
    socklen_t len = sizeof sa;
    epoll_event listenEvent{};
    listenEvent.events = EPOLLIN;
    listenEvent.data.fd = listenFd_;
    epoll_event wakeEvent{};
    wakeEvent.events = EPOLLIN;
    epoll_event freeEvent{};
    freeEvent.events = EPOLLIN;
    // The chain stops at the first failure, so errno belongs to that call. getsockname overwrites
    // sa with the bound address, which gives the real port when the configured one is 0. The comma
    // expressions put each eventfd into its event only once it exists.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(listenFd_, 1024) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0 ||
        (epollFd_ = ::epoll_create1(EPOLL_CLOEXEC)) < 0 ||
        (wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0 ||
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &listenEvent) != 0 ||
        (wakeEvent.data.fd = wakeFd_, ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wakeEvent)) !=
            0 ||
        (freeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0 ||
        (freeEvent.data.fd = freeFd_, ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, freeFd_, &freeEvent)) !=
            0) {
        *error = std::string("cannot listen: ") + std::strerror(errno);
        // The message is built first, since close may change errno.
        for (int* fd : {&listenFd_, &epollFd_, &wakeFd_, &freeFd_}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        return false;
    }
    port_ = ntohs(sa.sin_port);
    // A failure here is tolerated: Accept tests spareFd_ before it relies on it.
    spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    loopThread_ = std::thread(&Server::EventLoop, this);
    sweepThread_ = std::thread(&Server::SweepLoop, this);
    return true;
}

// Ends the threads in a fixed order: loop and sweep first, then the workers, then what they used.
// Without a running loop thread it does nothing, so the destructor may call it after a failed
// Start or an earlier Stop.
void Server::Stop() {
    if (!loopThread_.joinable()) return;
    {
        // HandOver tests stopping_ and inserts into working_ under this same lock. A worker's
        // descriptor is therefore either in the set and shut down here, or its handover is
        // refused.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // shutdown wakes a worker that waits on its socket but leaves the descriptor open; the
        // worker still closes it itself.
        for (int fd : working_) ::shutdown(fd, SHUT_RDWR);
    }
    sweepWake_.notify_all();
    uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    // Once the loop has ended no new worker can start, so working_ only shrinks and the wait below
    // can finish.
    loopThread_.join();
    sweepThread_.join();
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return working_.empty(); });
    lock.unlock();
    // The loop thread is gone, so its records may be touched from here. Their sockets are closed
    // by hand; clearing the map closes the spools.
    for (auto& [fd, pending] : pending_) ::close(fd);
    pending_.clear();
    completeOrder_.clear();
    // freeFd_ has to outlast the workers, as each one writes to it before it reports itself gone.
    for (int* fd : {&listenFd_, &epollFd_, &wakeFd_, &spareFd_, &freeFd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void Server::SweepLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // Start has already swept once, so the thread waits first. A spurious wake only makes a
        // sweep come early.
        sweepWake_.wait_for(lock, std::chrono::milliseconds(config_.expirySweepMs));
        if (stopping_) break;
        // The file work runs unlocked, so accepting, handing over and stopping do not wait for it.
        lock.unlock();
        RemoveExpiredAlbums(config_.dataDir, std::time(nullptr));
        lock.lock();
    }
}

// Each pass first settles the deadlines, then waits for events until the nearest one. Descriptors
// are watched level-triggered, so bytes left unread by ReadHead or ReadBody are reported again in
// the next pass.
void Server::EventLoop() {
    std::vector<epoll_event> events(256);
    for (;;) {
        // Deadlines: every connection's, looked at once per pass; the wait ends at the nearest.
        Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::milliseconds(kLongestWaitMs);
        // Late ones are collected first, because Drop erases from pending_ and would break the
        // iteration over it.
        std::vector<int> late;
        for (auto& [fd, p] : pending_) {
            if (p->complete) continue;  // waits for a worker, not for its peer
            // A closing connection has only its drain time left, a receiving one must also keep
            // the pace, and any other must finish its head by headEnd.
            Clock::time_point end = p->closing     ? p->idleEnd
                                    : p->receiving ? std::min(p->idleEnd, p->paceEnd)
                                                   : std::min(p->idleEnd, p->headEnd);
            if (end <= now)
                late.push_back(fd);
            else if (end < next)
                next = end;
        }
        for (int fd : late) {
            Pending& p = *pending_[fd];
            if (p.receiving) {
                // Silent or below the minimum pace: told, as the upload's receiver tells it.
                AnswerAndClose(p, UploadReply("VDRERR The upload timed out"),
                               "POST " + p.request.target.substr(0, 200) + " -> cut off after " +
                                   std::to_string(p.bodyReceived) +
                                   " bytes: " + (p.idleEnd <= now ? "silent" : "too slow"));
                // The record stays, now closing with a fresh idleEnd. That is no earlier than the
                // longest wait counted from now, so next needs no change.
                continue;
            }
            if (!p.closing)
                Log(p.peer, p.idleEnd <= now ? "dropped: silent" : "dropped: head too slow");
            Drop(fd);
        }
        // The cast cuts fractions off; the extra millisecond keeps the loop from waking just
        // before the deadline and spinning. With 2.7 ms left it waits 3.
        int wait = static_cast<int>(
                       std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) +
                   1;
        int n = ::epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()), wait);
        // An interrupted wait leaves n at -1, so the loop over events is skipped and the deadlines
        // are looked at again.
        if (n < 0 && errno != EINTR) return;
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == wakeFd_) return;
            if (fd == listenFd_) {
                Accept();
                continue;
            }
            if (fd == freeFd_) {
                // Reading sets the eventfd's count back to 0, so several workers that ended
                // together cause one wake; HandOverComplete then fills all the free places.
                uint64_t count = 0;
                (void)!::read(freeFd_, &count, sizeof count);
                HandOverComplete();
                continue;
            }
            // An event whose record is gone is passed over. Indexing with pending_[fd] would
            // instead create an empty record.
            auto found = pending_.find(fd);
            if (found == pending_.end()) continue;
            // Closing connections have receiving false and go to ReadHead, which does the
            // draining.
            if (found->second->receiving)
                ReadBody(*found->second);
            else
                ReadHead(*found->second);
        }
    }
}

void Server::Accept() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // EINTR and a connection its peer has already given up say nothing about the next one
            // in the queue, so it tries again.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if ((errno == EMFILE || errno == ENFILE) && spareFd_ >= 0) {
                // Out of descriptors: the waiting connection would keep the listening socket
                // ready and the loop spinning. The spare descriptor makes room to take it and
                // answer busy; then it is put back.
                // (The system says so whether or not a connection is waiting.)
                ::close(spareFd_);
                // No address is asked for, hence the "?" in the log.
                fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd >= 0) {
                    (void)!::send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    ::close(fd);
                    Log("?", "refused: out of descriptors");
                }
                spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                // fd is already closed and serves only as a sign that a connection was taken, so
                // another may be waiting. If none was, going on would repeat the same error
                // without end.
                if (fd >= 0) continue;
                return;
            }
            return;  // none left: go on serving the others
        }
        char text[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        std::string name = std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
        size_t open;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Connections with workers count too. With maxConnections 2, one pending and one
            // working, a third is refused.
            open = pending_.size() + working_.size();
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (open >= static_cast<size_t>(config_.maxConnections) ||
            ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0) {
            (void)!::send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            Log(name, "refused: too many connections");
            continue;
        }
        auto pending = std::make_unique<Pending>();
        pending->fd = fd;
        pending->peer = std::move(name);
        Clock::time_point now = Clock::now();
        // idleEnd moves on with every read, while headEnd stays fixed, so a client that sends one
        // byte now and then still has to finish its head in time.
        pending->idleEnd = now + std::chrono::milliseconds(config_.idleTimeoutMs);
        pending->headEnd = now + std::chrono::milliseconds(config_.headTimeoutMs);
        pending_[fd] = std::move(pending);
    }
}

// Reads one chunk of a head, or drains a connection that has been answered. Drop and Examine may
// destroy the record, so nothing touches it after them.
void Server::ReadHead(Pending& p) {
    char chunk[kReadChunk];
    for (;;) {
        ssize_t got = ::recv(p.fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Zero means the peer has closed its side; a negative value here is a real error, since
        // the harmless ones were handled above.
        if (got <= 0) {
            if (!p.closing) Log(p.peer, p.input.empty() ? "no request line" : "head cut off");
            Drop(p.fd);
            return;
        }
        // Drained bytes do not renew idleEnd, so a peer that keeps sending cannot stretch the
        // closing time.
        if (p.closing) {
            p.drained += static_cast<size_t>(got);
            if (p.drained > kCloseDrainBytes) {
                Drop(p.fd);
                return;
            }
            continue;
        }
        p.input.append(chunk, static_cast<size_t>(got));
        p.idleEnd = Clock::now() + std::chrono::milliseconds(config_.idleTimeoutMs);
        // One chunk at a time, so a head is examined before a large body piles up behind it.
        break;
    }
    if (!p.closing) Examine(p);
}

// Runs after each chunk on all the bytes so far and returns without effect while the head is
// incomplete. The first line decides: without an HTTP version it is a login, answered at once,
// else the whole head is awaited and checked. It ends in an answer, in StartBody or in a handover.
void Server::Examine(Pending& p) {
    size_t firstLf = p.input.find('\n');
    if (firstLf == std::string::npos) {
        if (p.input.size() > kMaxLineBytes)
            AnswerAndClose(p, "VDRERR Request line too long\r\n", "request line too long");
        return;
    }
    std::string line = p.input.substr(0, firstLf);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLineBytes) {
        AnswerAndClose(p, "VDRERR Request line too long\r\n", "request line too long");
        return;
    }
    if (!IsHttpRequestLine(line)) {
        std::string reply = AnswerLogin(config_, port_, line);
        AnswerAndClose(p, reply,
                       "LOGIN " + line.substr(0, 200) + " -> " + reply.substr(0, reply.size() - 2));
        return;
    }
    const std::string badHead = HttpResponse(400, "Bad Request", "text/plain", "Bad request\r\n");
    size_t end = 0;
    // p.scanned lives in the record, so the next chunk continues the scan where this one stopped.
    switch (ScanHead(p.input, &p.scanned, &end)) {
    case HeadScan::kTooLarge:
        AnswerAndClose(p, badHead, "malformed head");
        return;
    case HeadScan::kIncomplete:
        return;  // more to come
    case HeadScan::kComplete:
        break;
    }
    HttpRequest request;
    // The head's text without its empty line; the line ends are counted in no ceiling.
    std::string_view text(p.input.data(), end);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    // For "GET / HTTP/1.1", CR LF, "Host: a" the text has 23 bytes, 2 of them line ends, so 21
    // count against kMaxHeadBytes.
    size_t lineEnds = 0;
    for (char c : text) lineEnds += c == '\n' || c == '\r';
    if (text.size() - lineEnds > kMaxHeadBytes || !ParseHttpHead(text, &request)) {
        AnswerAndClose(p, badHead, "malformed head");
        return;
    }
    uint64_t length = 0;
    switch (RequestBodyFraming(request, &length)) {
    case BodyFraming::kTransferEncoding:
        AnswerAndClose(p, ErrorLine(400, "Bad Request", "The request carries a Transfer-Encoding"),
                       "refused: Transfer-Encoding");
        return;
    case BodyFraming::kManyLengths:
        AnswerAndClose(
            p, ErrorLine(400, "Bad Request", "The request has more than one Content-Length"),
            "refused: several Content-Length");
        return;
    case BodyFraming::kBadLength:
        AnswerAndClose(p, ErrorLine(400, "Bad Request", "The request has no valid Content-Length"),
                       "refused: malformed Content-Length");
        return;
    // A missing length is no fault here: such a request goes to a worker with whatever bytes came
    // behind the head.
    case BodyFraming::kNone:
    case BodyFraming::kLength:
        break;
    }
    if (request.method != "GET" && request.method != "HEAD" &&
        !(request.method == "POST" && request.target == config_.uploadPath)) {
        // RFC 9110 15.5.6: a 405 names the methods that are allowed.
        AnswerAndClose(p,
                       HttpResponse(405, "Method Not Allowed", "text/plain", "Not allowed\r\n",
                                    "Allow: GET, HEAD, POST\r\n"),
                       request.method + " " + request.target.substr(0, 200) + " -> 405");
        return;
    }
    if (request.method == "POST" && RequestBodyFraming(request, &length) == BodyFraming::kLength) {
        // The declared length is judged before a single body byte is written to disk.
        if (length > config_.maxBody) {
            AnswerAndClose(p,
                           ErrorLine(413, "Payload Too Large",
                                     "The album is too large (at most " +
                                         std::to_string(config_.maxBody) + " bytes)"),
                           "refused: body too large");
            return;
        }
        // end is the index of the first body byte. The view leads into p.input, which StartBody
        // copies from before it clears it.
        StartBody(p, std::move(request), std::string_view(p.input).substr(end));
        return;
    }
    std::string body = p.input.substr(end);
    // A false answer leaves the record untouched, so it can still be told that the service is
    // busy; after true it no longer exists.
    if (!HandOver(p, std::move(request), std::move(body)))
        AnswerAndClose(
            p, ErrorLine(503, "Service Unavailable", "The service is busy, please try again later"),
            "refused: all workers busy");
}

// Turns a connection from reading its head to receiving its body. From here on the loop calls
// ReadBody for it and applies paceEnd instead of headEnd. The record may be handed over and gone
// when this returns.
void Server::StartBody(Pending& p, HttpRequest request, std::string_view first) {
    p.receiving = true;
    p.request = std::move(request);
    RequestBodyFraming(p.request, &p.bodyLength);
    p.paceEnd = Clock::now() + std::chrono::milliseconds(config_.bodyPaceMs);
    // Bytes beyond the declared length are dropped: with a length of 10 and 12 bytes behind the
    // head, 10 are spooled. It is a copy because the input they lie in is cleared next.
    std::string bytes(first.substr(0, std::min<uint64_t>(first.size(), p.bodyLength)));
    p.input.clear();
    p.input.shrink_to_fit();
    if (!Spool(p, bytes.data(), bytes.size())) return;
    // The whole body came with the head, or the length is 0; then no spool file was made and
    // spoolFd is still -1.
    if (p.bodyReceived == p.bodyLength) {
        p.complete = true;
        ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, p.fd, nullptr);
        completeOrder_.push_back(p.fd);
        HandOverComplete();
    }
}

// Appends body bytes to the spool, which is created at the first byte. On false the connection has
// been answered and is closing, and the caller must stop reading its body.
bool Server::Spool(Pending& p, const char* data, size_t size) {
    if (size == 0) return true;
    if (p.spoolFd < 0) p.spoolFd = OpenSpool(config_.dataDir + "/.incoming");
    for (size_t at = 0; p.spoolFd >= 0 && at < size;) {
        ssize_t put = ::write(p.spoolFd, data + at, size - at);
        if (put < 0 && errno == EINTR) continue;
        // A spoolFd of -1 marks the failure for the test after the loop, the same mark that a
        // failed OpenSpool leaves.
        if (put <= 0) {
            ::close(p.spoolFd);
            p.spoolFd = -1;
            break;
        }
        at += static_cast<size_t>(put);
    }
    if (p.spoolFd < 0) {
        AnswerAndClose(p, UploadReply("VDRERR The album could not be stored"),
                       "failed: cannot spool the body");
        p.receiving = false;
        return false;
    }
    p.bodyReceived += size;
    // Each bodyPaceBytes received open a new time window, and a surplus is not carried over. With
    // 1000 required and reads of 600, the second read reaches 1200, sets the count to 0 and moves
    // paceEnd on.
    if (config_.bodyPaceMs > 0 && (p.paceBytes += size) >= config_.bodyPaceBytes) {
        p.paceBytes = 0;
        p.paceEnd = Clock::now() + std::chrono::milliseconds(config_.bodyPaceMs);
    }
    return true;
}

void Server::ReadBody(Pending& p) {
    char chunk[kReadChunk];
    for (size_t taken = 0; taken < kBodyBytesPerPass && p.bodyReceived < p.bodyLength;) {
        // Asking for no more than is left keeps bytes behind the body in the socket. With 100
        // left, recv gets a limit of 100 and not 4096.
        const uint64_t left = p.bodyLength - p.bodyReceived;
        ssize_t got =
            ::recv(p.fd, chunk, left < sizeof chunk ? static_cast<size_t>(left) : sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (got <= 0) {
            // The client vanished: its spool goes with the record.
            Log(p.peer, "POST " + p.request.target.substr(0, 200) + " -> cut off after " +
                            std::to_string(p.bodyReceived) + " bytes");
            Drop(p.fd);
            return;
        }
        p.idleEnd = Clock::now() + std::chrono::milliseconds(config_.idleTimeoutMs);
        if (!Spool(p, chunk, static_cast<size_t>(got))) return;
        taken += static_cast<size_t>(got);
    }
    // The budget of this pass is used up or the socket is empty; the next event goes on from
    // bodyReceived.
    if (p.bodyReceived < p.bodyLength) return;
    // Complete: what follows the body (the client's line feeds) is read by the worker's close.
    p.complete = true;
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, p.fd, nullptr);
    completeOrder_.push_back(p.fd);
    HandOverComplete();
}

// Hands complete uploads to workers, oldest first, until one is refused. It runs when a body
// completes and again when a worker signals freeFd_, so a refused upload keeps its place at the
// front.
void Server::HandOverComplete() {
    while (!completeOrder_.empty()) {
        const int fd = completeOrder_.front();
        auto found = pending_.find(fd);
        // An entry whose record is gone, or whose number now belongs to a connection that is not
        // complete, is discarded.
        if (found == pending_.end() || !found->second->complete) {
            completeOrder_.erase(completeOrder_.begin());
            continue;
        }
        Pending& p = *found->second;
        // A copy, not a move: if all workers are taken, the record must keep its request for the
        // next try.
        HttpRequest request = p.request;
        if (!HandOver(p, std::move(request), std::string(), p.spoolFd)) return;  // all taken
        completeOrder_.erase(completeOrder_.begin());
    }
}

// Sends the answer, ends the sending side and leaves the record in pending_ to be drained, so the
// caller's reference stays valid. Closing at once with unread input would make TCP reset the
// connection, and the peer could lose the answer.
void Server::AnswerAndClose(Pending& p, const std::string& answer, const std::string& note) {
    Log(p.peer, note);
    // Answers made here are short: the socket's send buffer takes them whole.
    (void)!::send(p.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(p.fd, SHUT_WR);
    p.closing = true;
    p.receiving = false;
    p.input.clear();
    p.input.shrink_to_fit();
    p.idleEnd = Clock::now() + std::chrono::milliseconds(kCloseWaitMs);
}

// Destroys the record, and with it a spool still held there; references to it are dead afterwards.
void Server::Drop(int fd) {
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    pending_.erase(fd);
}

// Gives a connection to a new worker thread. False means that nothing has changed and the record
// is still the caller's; true means that the record is gone, even when no thread could be started.
bool Server::HandOver(Pending& p, HttpRequest request, std::string body, int spoolFd) {
    int fd = p.fd;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || working_.size() >= static_cast<size_t>(config_.maxWorkers)) return false;
        // Inserted under the lock that guarded the test, so the limit holds and Stop can find this
        // descriptor from now on.
        working_.insert(fd);
    }
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    // The worker waits with poll before every read and write; its socket blocks.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Copied out before the erase below destroys the record.
    std::string peer = p.peer;
    if (spoolFd == p.spoolFd) p.spoolFd = -1;  // the worker's now
    pending_.erase(fd);
    try {
        std::thread(&Server::Work, this, fd, std::move(peer), std::move(request), std::move(body),
                    spoolFd)
            .detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(mutex_);
        // No thread exists to clean up, so the place, the socket and the spool are given back
        // here, and Stop is woken if it waits for the last one.
        working_.erase(fd);
        ::close(fd);
        if (spoolFd >= 0) ::close(spoolFd);
        if (working_.empty()) idle_.notify_all();
    }
    return true;
}

// The body of a worker thread: answers one request, then gives its place back. The order at the
// end matters: the descriptor leaves working_ before freeFd_ is signalled, so the loop finds the
// place free once it gets the lock.
void Server::Work(int fd, std::string peer, HttpRequest request, std::string body, int spoolFd) {
    {
        Connection connection(fd, config_.idleTimeoutMs, std::move(body), spoolFd);
        connection.SetMinimumPace(config_.bodyPaceMs, config_.bodyPaceBytes);
        // Examine lets only GET, HEAD and POST to the upload path through, so whatever is not POST
        // is a view.
        std::string note = request.method != "POST"
                               ? HandleView(connection, request, config_, port_)
                               : HandleUpload(connection, request, config_, port_);
        Log(peer, request.method + " " + request.target.substr(0, 200) + " -> " + note);
        // Called before the lock is taken, so the time it needs holds up no other thread.
        connection.Finish();
        // The descriptor is closed under the lock, so Stop never shuts down a number that a
        // new connection has taken over; after the notification this thread touches the
        // server no more.
        std::lock_guard<std::mutex> lock(mutex_);
        working_.erase(fd);
        // Closed explicitly, because the lock is declared after the connection and is thus
        // released before the connection's destructor runs.
        connection.CloseNow();
        // A complete upload may be waiting for this worker (the descriptor is open until Stop
        // has seen every worker end).
        uint64_t one = 1;
        (void)!::write(freeFd_, &one, sizeof one);
        if (working_.empty()) idle_.notify_all();
    }
}

void Server::Log(const std::string& peer, const std::string& what) const {
    if (!config_.log) return;
    std::string line = peer + " " + what;
    // The text holds what clients sent. With control bytes replaced, a line feed or escape
    // sequence in it cannot start a false log line or steer a terminal.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    std::fprintf(stderr, "vandaro-service: %s\n", line.c_str());
}

}  // namespace vandaro::service
