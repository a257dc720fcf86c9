/*
 * Buffered reading and complete sending over one socket, with the time limits applied around each
 * poll. Input is consumed from one buffer whose unread part begins at start_; when a read needs
 * more, Fill appends the next chunk, from the spool while that is open and from the socket
 * afterwards. Fill and WriteAll ask WaitBudget how long to poll and report progress to Moved, so
 * both directions share one pace stretch. Finish has to come before CloseNow, because it works on
 * the open descriptor.
 */
#include "service/Connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace vandaro::service {

namespace {
constexpr size_t kReadChunk = 16384;
}

Connection::Connection(int fd, int idleTimeoutMs, std::string pending, int spoolFd)
    : fd_(fd), spoolFd_(spoolFd), idleTimeoutMs_(idleTimeoutMs), buffer_(std::move(pending)) {}

void Connection::SetMinimumPace(int windowMs, uint64_t bytes) {
    paceWindowMs_ = windowMs;
    paceBytes_ = bytes;
    stretchBytes_ = 0;
    stretchEnd_ = Clock::now() + std::chrono::milliseconds(windowMs);
}

// The answer goes straight to poll: with an idle time-out of 10000 ms and 2500 ms left in the
// stretch it is 2500.
int Connection::WaitBudget() {
    if (paceWindowMs_ <= 0) return idleTimeoutMs_;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(stretchEnd_ - Clock::now()).count();
    // The cast drops fractions, so a stretch with less than one millisecond left counts as ended.
    if (left <= 0) {
        // Reported once: the next transfer (the answer that says so) has a stretch of its own.
        Moved(paceBytes_);
        return -1;
    }
    return left < idleTimeoutMs_ ? static_cast<int>(left) : idleTimeoutMs_;
}

void Connection::Moved(size_t bytes) {
    if (paceWindowMs_ <= 0) return;
    stretchBytes_ += bytes;
    // Bytes beyond the minimum are not carried over: at a minimum of 16384, moves of 10000 and
    // 9000 bytes reach 19000, and the next stretch starts from 0 with a full window.
    if (stretchBytes_ < paceBytes_) return;
    stretchBytes_ = 0;
    stretchEnd_ = Clock::now() + std::chrono::milliseconds(paceWindowMs_);
}

Connection::~Connection() { CloseNow(); }

void Connection::CloseNow() {
    if (fd_ >= 0) ::close(fd_);
    // The -1 makes a second call harmless: the destructor after an explicit CloseNow must not
    // close a number the system has since given to another descriptor.
    fd_ = -1;
    if (spoolFd_ >= 0) ::close(spoolFd_);
    spoolFd_ = -1;
}

ReadResult Connection::Fill() {
    // Consumed bytes are dropped only here, once per refill instead of once per line. Pointers
    // into buffer_ do not survive a call of Fill.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    char chunk[kReadChunk];
    while (spoolFd_ >= 0) {
        ssize_t got = ::pread(spoolFd_, chunk, sizeof chunk, static_cast<off_t>(spoolAt_));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Its end (or a failed read, which leaves the body short: the upload says so).
            ::close(spoolFd_);
            spoolFd_ = -1;
            break;
        }
        spoolAt_ += static_cast<uint64_t>(got);
        buffer_.append(chunk, static_cast<size_t>(got));
        // The body moves as fast as it is read: the pace is kept, so the answer that follows
        // starts with the stretch the spool's last bytes began.
        Moved(static_cast<size_t>(got));
        return ReadResult::kOk;
    }
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        int wait = WaitBudget();
        if (wait < 0) return ReadResult::kTimeout;
        int n = ::poll(&p, 1, wait);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadResult::kError;
        if (n == 0) {
            // The idle time-out, or the end of a pace stretch: is it short of its bytes?
            if (wait == idleTimeoutMs_ || WaitBudget() < 0) return ReadResult::kTimeout;
            // The stretch still has at least a millisecond to run, so poll again for the rest.
            continue;
        }
        break;
    }
    ssize_t got;
    do {
        got = ::recv(fd_, chunk, sizeof chunk, 0);
    } while (got < 0 && errno == EINTR);
    // A reset by the peer is reported like an orderly close, not as an error.
    if (got < 0) return errno == ECONNRESET ? ReadResult::kClosed : ReadResult::kError;
    if (got == 0) return ReadResult::kClosed;
    buffer_.append(chunk, static_cast<size_t>(got));
    Moved(static_cast<size_t>(got));
    return ReadResult::kOk;
}

ReadResult Connection::ReadLine(std::string* line, size_t maxLength) {
    // Bytes already searched for a line feed, counted from start_ and not from the front of the
    // buffer, so the count stays right when Fill drops consumed bytes. After a refill only the new
    // bytes are searched.
    size_t scanned = 0;
    for (;;) {
        size_t avail = buffer_.size() - start_;
        // The line feed counts towards maxLength: with 10, at most 9 bytes may precede it.
        size_t limit = avail < maxLength ? avail : maxLength;
        const char* base = buffer_.data() + start_;
        const void* lf =
            scanned < limit ? std::memchr(base + scanned, '\n', limit - scanned) : nullptr;
        if (lf) {
            size_t len = static_cast<size_t>(static_cast<const char*>(lf) - base);
            size_t text = len > 0 && base[len - 1] == '\r' ? len - 1 : len;
            line->assign(base, text);
            start_ += len + 1;
            return ReadResult::kOk;
        }
        if (avail >= maxLength) {
            start_ += maxLength;
            return ReadResult::kTooLong;
        }
        scanned = limit;
        ReadResult r = Fill();
        if (r != ReadResult::kOk) return r;
    }
}

ReadResult Connection::ReadSome(char* out, size_t size, size_t* got) {
    *got = 0;
    // Fill runs only when nothing is buffered, so a call never waits while it has bytes to give,
    // even fewer than size.
    if (buffer_.size() == start_) {
        ReadResult r = Fill();
        if (r != ReadResult::kOk) return r;
    }
    size_t avail = buffer_.size() - start_;
    size_t n = avail < size ? avail : size;
    std::memcpy(out, buffer_.data() + start_, n);
    start_ += n;
    *got = n;
    return ReadResult::kOk;
}

bool Connection::WriteAll(std::string_view data) {
    while (!data.empty()) {
        pollfd p{fd_, POLLOUT, 0};
        int wait = WaitBudget();
        if (wait < 0) return false;
        int n = ::poll(&p, 1, wait);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            if (wait == idleTimeoutMs_ || WaitBudget() < 0) return false;
            continue;
        }
        // send may take only part of the data; the rest goes round the loop again. Without
        // MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE, which by default ends the
        // process.
        ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<size_t>(sent));
        Moved(static_cast<size_t>(sent));
    }
    return true;
}

void Connection::Finish() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_WR);
    // Closing with unread input makes the system send a reset, which can destroy the reply
    // before the peer has read it; so read (and drop) until the peer closes, for a short while.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    char sink[4096];
    size_t drained = 0;
    // Both the byte count and the deadline bound the drain, so a peer that keeps sending cannot
    // hold the worker here.
    while (drained < (1u << 20)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        ssize_t got = ::recv(fd_, sink, sizeof sink, 0);
        if (got <= 0) break;
        drained += static_cast<size_t>(got);
    }
}

}  // namespace vandaro::service
