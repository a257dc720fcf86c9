/*
 * Wraps IPv4 TCP sockets and host-name look-up in calls that answer plain ints, with the socket,
 * poll and getaddrinfo calls made through a table whose entries can be replaced by name. A
 * non-blocking connection goes from SocketOpenStream and SocketSetNonBlocking to SocketConnect,
 * then a wait for writability, then SocketConnectDone for the outcome. The waits share PollOne,
 * which hides interruptions by signals. Waiting, sending and receiving answer -1 on failure, and
 * the cause stays in errno for SocketLastError. The start count is mere bookkeeping: no socket
 * call here consults it.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

// SocketConnect copies one structure over the other byte for byte, so their sizes must agree.
static_assert(sizeof(vandaro::SocketAddressV4) == sizeof(sockaddr_in));

namespace vandaro {
namespace {

// The system calls of this layer, one entry each (platform/SystemCalls.h).
SystemCallEntry syscalls[] = {
    {"socket", reinterpret_cast<SystemCall>(&::socket), {nullptr}},
    {"setsockopt", reinterpret_cast<SystemCall>(&::setsockopt), {nullptr}},
    {"getsockopt", reinterpret_cast<SystemCall>(&::getsockopt), {nullptr}},
    {"fcntl",
     reinterpret_cast<SystemCall>(static_cast<int (*)(int, int, ...)>(&::fcntl)),
     {nullptr}},
    {"connect", reinterpret_cast<SystemCall>(&::connect), {nullptr}},
    {"poll", reinterpret_cast<SystemCall>(&::poll), {nullptr}},
    {"send", reinterpret_cast<SystemCall>(&::send), {nullptr}},
    {"recv", reinterpret_cast<SystemCall>(&::recv), {nullptr}},
    {"shutdown", reinterpret_cast<SystemCall>(&::shutdown), {nullptr}},
    {"close", reinterpret_cast<SystemCall>(&::close), {nullptr}},
    {"getaddrinfo", reinterpret_cast<SystemCall>(&::getaddrinfo), {nullptr}},
};

// The values index syscalls, so both lists must keep the same order; a shifted entry would be
// called through the wrong function type.
enum Call {
    kSocket,
    kSetsockopt,
    kGetsockopt,
    kFcntl,
    kConnect,
    kPoll,
    kSend,
    kRecv,
    kShutdown,
    kClose,
    kGetaddrinfo
};

// F must be the signature of the chosen entry: the table holds them all under one common pointer
// type, so the compiler cannot catch a mismatch.
template <typename F>
F Sys(Call call) {
    return CallOf<F>(syscalls[call]);
}

using SocketFn = int (*)(int, int, int);
using SetsockoptFn = int (*)(int, int, int, const void*, socklen_t);
using GetsockoptFn = int (*)(int, int, int, void*, socklen_t*);
using FcntlFn = int (*)(int, int, ...);
using ConnectFn = int (*)(int, const sockaddr*, socklen_t);
using PollFn = int (*)(pollfd*, nfds_t, int);
using SendFn = ssize_t (*)(int, const void*, size_t, int);
using RecvFn = ssize_t (*)(int, void*, size_t, int);
using ShutdownFn = int (*)(int, int);
using CloseFn = int (*)(int);
using GetaddrinfoFn = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

std::atomic<int> startCount{0};

// One poll of the socket for the given events, restarted after a signal with the time left.
// Answers the poll's result (1 ready, 0 time-out, -1 failure) and the events that occurred.
int PollOne(SocketHandle socket, short events, int timeoutMs, short* revents) {
    // Fixed once, so repeated signals cannot stretch the wait. A negative time-out never uses it,
    // as the restart then keeps waiting without limit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{socket, events, 0};
        int r = Sys<PollFn>(kPoll)(&p, 1, timeoutMs);
        if (r >= 0) {
            *revents = p.revents;
            return r > 0 ? 1 : 0;
        }
        if (errno != EINTR) return -1;
        if (timeoutMs > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // A 500 ms wait interrupted after 200 ms polls again for at most 300. Once the time is
            // spent the value must be 0, for a last look without waiting; a negative one would
            // wait for ever.
            timeoutMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
    }
}

}  // namespace

SocketAddressV4 EmptySocketAddress() {
    SocketAddressV4 a;
    std::memset(&a, 0, sizeof a);
    a.family = AF_INET;
    return a;
}

uint16_t ToNetworkOrder16(uint16_t value) { return htons(value); }

// Close-on-exec is set in the creating call itself, leaving no gap in which another thread's fork
// and exec could inherit the descriptor.
SocketHandle SocketOpenStream() {
    int s = Sys<SocketFn>(kSocket)(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return s < 0 ? kNoSocket : s;
}

int SocketSetOobInline(SocketHandle socket, int on) {
    int value = on ? 1 : 0;  // a 4-byte value, as the option expects
    return Sys<SetsockoptFn>(kSetsockopt)(socket, SOL_SOCKET, SO_OOBINLINE, &value, sizeof value) ==
           0;
}

int SocketSetNonBlocking(SocketHandle socket, int on) {
    int flags = Sys<FcntlFn>(kFcntl)(socket, F_GETFL);
    if (flags < 0) return 0;
    // Changes one bit of the flags just read, so the descriptor's other status flags survive.
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return Sys<FcntlFn>(kFcntl)(socket, F_SETFL, flags) == 0;
}

int SocketClose(SocketHandle socket) {
    // After EINTR the descriptor is gone on Linux; closing again could hit a reused number.
    int r = Sys<CloseFn>(kClose)(socket);
    return r == 0 || errno == EINTR;
}

// Ends both directions but keeps the descriptor, which still has to go through SocketClose.
int SocketShutdown(SocketHandle socket) {
    return Sys<ShutdownFn>(kShutdown)(socket, SHUT_RDWR) == 0;
}

int ResolveIPv4(const char* host, uint32_t* address, ResolveFailure* failure) {
    if (failure) *failure = ResolveFailure::kNone;
    in_addr parsed;
    // Dotted numeric text is answered here without asking the resolver. As in the look-up below,
    // the address is in network byte order, and *address is written only on success.
    if (inet_pton(AF_INET, host, &parsed) == 1) {
        *address = parsed.s_addr;
        return 1;
    }
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    const int looked = Sys<GetaddrinfoFn>(kGetaddrinfo)(host, nullptr, &hints, &answer);
    if (looked != 0 || !answer) {
        // The resolver's own answer that there is no such name (or no IPv4 address for it);
        // anything else means no answer was had.
        const bool noSuchName = looked == 0 || looked == EAI_NONAME
#ifdef EAI_NODATA
                                || looked == EAI_NODATA
#endif
#ifdef EAI_ADDRFAMILY
                                || looked == EAI_ADDRFAMILY
#endif
            ;
        if (failure)
            *failure = noSuchName ? ResolveFailure::kNoSuchName : ResolveFailure::kLookupFailed;
        return 0;
    }
    int found = 0;
    for (addrinfo* a = answer; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr && a->ai_addrlen >= sizeof(sockaddr_in)) {
            *address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            found = 1;
            break;
        }
    }
    // This call does not go through the table, so a replacement getaddrinfo must hand out a list
    // that the real freeaddrinfo can release.
    freeaddrinfo(answer);
    if (!found && failure) *failure = ResolveFailure::kNoSuchName;
    return found;
}

int SocketConnect(SocketHandle socket, const SocketAddressV4& address, int* error) {
    sockaddr_in a;
    std::memcpy(&a, &address, sizeof a);
    if (error) *error = 0;
    if (Sys<ConnectFn>(kConnect)(socket, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
        return 1;
    // These three codes mean the attempt is still under way (after a signal, too, it goes on in
    // the background), so the answer is 0 with *error left 0. A non-zero *error means the
    // connection failed.
    if (error && errno != EINPROGRESS && errno != EINTR && errno != EALREADY) *error = errno;
    return 0;
}

int SocketLastError() { return errno; }

int SocketConnectDone(SocketHandle socket, int* error) {
    if (error) *error = 0;
    short revents = 0;
    // A time-out of 0 makes this a look, not a wait. An attempt still under way answers 0 with
    // *error 0, as does a failing poll.
    if (PollOne(socket, POLLOUT, 0, &revents) != 1) return 0;
    int pending = 0;
    socklen_t length = sizeof pending;
    // Linux makes a socket whose connect failed writable too; only a clean writable socket with
    // no pending error is connected.
    if (!(revents & POLLOUT) || (revents & (POLLERR | POLLHUP | POLLNVAL))) {
        // Reading SO_ERROR also clears it, so the cause of a failed connect can be fetched only
        // once. POLLNVAL is left out because there is no open socket to ask.
        if (error && (revents & (POLLERR | POLLHUP)) &&
            Sys<GetsockoptFn>(kGetsockopt)(socket, SOL_SOCKET, SO_ERROR, &pending, &length) == 0)
            *error = pending;
        return 0;
    }
    if (Sys<GetsockoptFn>(kGetsockopt)(socket, SOL_SOCKET, SO_ERROR, &pending, &length) != 0)
        return 0;
    if (error) *error = pending;
    return pending == 0;
}

int SocketWait(SocketHandle socket, SocketWaitFor what, int timeoutSeconds) {
    // Seconds above INT_MAX / 1000 (2147483) would overflow when multiplied, so they become
    // INT_MAX milliseconds, about 24 days; 3 becomes 3000.
    int timeoutMs = timeoutSeconds < 0                ? -1
                    : timeoutSeconds > INT_MAX / 1000 ? INT_MAX
                                                      : timeoutSeconds * 1000;
    return SocketWaitMilliseconds(socket, what, timeoutMs);
}

int SocketWaitMilliseconds(SocketHandle socket, SocketWaitFor what, int timeoutMs) {
    if (timeoutMs < 0) timeoutMs = -1;
    short revents = 0;
    int r =
        PollOne(socket, what == SocketWaitFor::Readable ? POLLIN : POLLOUT, timeoutMs, &revents);
    // poll counts an invalid descriptor as ready, which would otherwise be answered as 1. POLLERR
    // and POLLHUP do answer 1, and the next call on the socket meets the error.
    if (r == 1 && (revents & POLLNVAL)) return -1;
    return r;
}

int SocketSend(SocketHandle socket, const void* data, int length) {
    if (length < 0) return -1;
    ssize_t n;
    do {
        // Without MSG_NOSIGNAL, sending to a connection the peer has closed would raise SIGPIPE,
        // which ends the process by default. The answer may be less than length, so the caller
        // sends the rest.
        n = Sys<SendFn>(kSend)(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int SocketReceive(SocketHandle socket, void* buffer, int size) {
    if (size < 0) return -1;
    ssize_t n;
    do {
        n = Sys<RecvFn>(kRecv)(socket, buffer, static_cast<size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
    // For a non-zero size, 0 means the peer has finished sending. On a non-blocking socket, -1 may
    // only mean that nothing has arrived yet.
    return n < 0 ? -1 : static_cast<int>(n);
}

int SocketsStartup() {
    startCount.fetch_add(1);
    return 1;
}

int SocketsCleanup() {
    int count = startCount.load();
    while (count > 0) {
        // A failed exchange reloads count, so the loop tests the fresh value and never goes below
        // zero: of two threads that both see 1, one answers 1 and the other finds 0 and answers 0.
        if (startCount.compare_exchange_weak(count, count - 1)) return 1;
    }
    return 0;
}

int SocketsStarted() { return startCount.load(); }

int SetSocketSystemCall(const char* name, SystemCall call) {
    return SwapSystemCall(syscalls, name, call);
}

}  // namespace vandaro
