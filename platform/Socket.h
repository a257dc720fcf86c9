// IPv4 stream sockets: the few calls the client's TcpConnection needs, with waits done by a
// readiness poll on the one socket and time-outs in whole seconds.
//
// Every system call of this layer goes through one table of function pointers that a test can
// swap entry by entry (SetSocketSystemCall), so each failure path can be reached on demand.
// Writes never raise SIGPIPE. A name lookup (ResolveIPv4) cannot be interrupted; it is bounded
// by the resolver's own time-outs.
#ifndef VANDARO_PLATFORM_SOCKET_H
#define VANDARO_PLATFORM_SOCKET_H

#include <cstdint>

#include "platform/SystemCalls.h"

namespace vandaro {

using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;

// An IPv4 socket address, laid out as the system's: family, port and address in network byte
// order, eight zero bytes.
struct SocketAddressV4 {
    uint16_t family;
    uint16_t port;
    uint32_t address;
    uint8_t zero[8];
};

// Family IPv4, port and address zero.
SocketAddressV4 EmptySocketAddress();

// Host-order 16-bit value in network byte order.
uint16_t ToNetworkOrder16(uint16_t value);

// Opens a TCP stream socket of the IPv4 family (close-on-exec); kNoSocket on failure.
SocketHandle SocketOpenStream();
// Sets the inline out-of-band data option (SO_OOBINLINE) to on; 1 done, 0 failed.
int SocketSetOobInline(SocketHandle socket, int on);
// Switches non-blocking mode on or off; 1 done, 0 failed.
int SocketSetNonBlocking(SocketHandle socket, int on);
// Closes the socket; 1 when the close succeeded.
int SocketClose(SocketHandle socket);
// Shuts both directions down without closing, so a call pending on the socket in another thread
// returns; 1 done.
int SocketShutdown(SocketHandle socket);

// Reads host as a dotted IPv4 address; when it is not one, resolves it as a host name and takes
// the first IPv4 address of the answer. On success writes *address (network order) and answers
// 1; answers 0 when the name does not resolve. When failure is given it tells why: kNoSuchName
// (the resolver answered that the name does not exist, or has no IPv4 address) or kLookupFailed
// (no answer could be had: no resolver reachable, a temporary failure).
enum class ResolveFailure { kNone, kNoSuchName, kLookupFailed };
int ResolveIPv4(const char* host, uint32_t* address, ResolveFailure* failure = nullptr);

// Starts a connect: 1 when it completed at once, 0 otherwise (also while a non-blocking connect
// goes on in the background). When error is given it gets the system's error number of a
// connect that failed at once (ECONNREFUSED, ENETUNREACH, ...), 0 for one still in progress.
int SocketConnect(SocketHandle socket, const SocketAddressV4& address, int* error = nullptr);

// 1 when a background connect has completed: the socket is writable without an error or hang-up
// condition and its pending error is 0. Looks without waiting; 0 otherwise or when polling fails.
// When error is given it gets the error number of a connect that failed in the background (the
// socket's pending error, read once: the system clears it), 0 while none is known.
int SocketConnectDone(SocketHandle socket, int* error = nullptr);

// The error number of the last failed call of this layer on this thread (errno).
int SocketLastError();

enum class SocketWaitFor { Readable, Writable };
// Waits until the socket is readable or writable (an error or hang-up condition also ends the
// wait), at most timeoutSeconds, or without limit when timeoutSeconds is negative. Answers 1
// ready, 0 time ran out, -1 the poll failed.
int SocketWait(SocketHandle socket, SocketWaitFor what, int timeoutSeconds);
// The same wait counted in milliseconds.
int SocketWaitMilliseconds(SocketHandle socket, SocketWaitFor what, int timeoutMs);

// One send call (never raising SIGPIPE): bytes accepted, or -1 on failure.
int SocketSend(SocketHandle socket, const void* data, int length);
// One receive call: bytes received, 0 when the peer has closed, -1 on failure.
int SocketReceive(SocketHandle socket, void* buffer, int size);

// Process-wide start and release of the sockets library. The system needs none, so these only
// count: SocketsStartup answers 1; SocketsCleanup answers 1, or 0 when there was no start left
// to release. SocketsStarted tells the count.
int SocketsStartup();
int SocketsCleanup();
int SocketsStarted();

// Test hook: replaces the system call of that name by call, a function of the system call's own
// type cast to SystemCall, or restores the real one when call is null. Names: "socket",
// "setsockopt", "getsockopt", "fcntl", "connect", "poll", "send", "recv", "shutdown", "close",
// "getaddrinfo". Answers 1 when the name is known. Not synchronised: swap while no socket is in
// use.
int SetSocketSystemCall(const char* name, SystemCall call);

}  // namespace vandaro

#endif
