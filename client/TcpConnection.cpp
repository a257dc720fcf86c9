#include "client/TcpConnection.h"

#include <cerrno>
#include <climits>

#include "platform/Time.h"

namespace vandaro {

namespace {
// A time-out in seconds as milliseconds; negative (no limit) stays -1.
int SecondsToMilliseconds(int seconds) {
    // Above INT_MAX / 1000 the product would overflow, so the wait is capped there; 15 gives
    // 15000.
    return seconds < 0 ? -1 : seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
}
}  // namespace

bool SocketStop::Attach(SocketHandle socket) {
    std::lock_guard<std::mutex> hold(lock_);
    // Attach and Trip share the lock, so either Trip finds the socket or Attach finds the trip; no
    // socket slips between them.
    if (tripped_) return false;
    socket_ = socket;
    return true;
}

void SocketStop::Detach() {
    std::lock_guard<std::mutex> hold(lock_);
    socket_ = kNoSocket;
}

void SocketStop::Trip() {
    std::lock_guard<std::mutex> hold(lock_);
    tripped_ = true;
    // Shuts down but does not close: the connection still owns the handle. Holding the lock keeps
    // Detach, and so the close, from happening midway.
    if (socket_ != kNoSocket) SocketShutdown(socket_);
}

bool SocketStop::Tripped() const {
    std::lock_guard<std::mutex> hold(lock_);
    return tripped_;
}

TcpConnection::TcpConnection(SocketStop* stop)
    : socketHandle(kNoSocket), address(EmptySocketAddress()), connected(0), stop(stop) {}

TcpConnection::~TcpConnection() { Close(); }

int TcpConnection::Create() {
    if (socketHandle != kNoSocket) Close();
    address = EmptySocketAddress();
    connected = 0;
    cause = VANDARO_CAUSE_NONE;
    SocketHandle s = SocketOpenStream();
    if (s == kNoSocket) return 0;
    if (!SocketSetOobInline(s, 0)) {
        SocketClose(s);
        return 0;
    }
    if (stop && !stop->Attach(s)) {
        SocketClose(s);
        return 0;
    }
    socketHandle = s;
    return 1;
}

int TcpConnection::Close() {
    if (socketHandle == kNoSocket) return 1;
    connected = 0;
    // Detach before closing: once closed, the number may be handed to another descriptor.
    if (stop) stop->Detach();
    int ok = SocketClose(socketHandle);
    socketHandle = kNoSocket;
    return ok;
}

int TcpConnection::IsOpen() const { return socketHandle != kNoSocket; }

int TcpConnection::SetNonBlocking(int mode) {
    if (socketHandle == kNoSocket) return 0;
    return SocketSetNonBlocking(socketHandle, mode != 0);
}

int TcpConnection::Connect(const char* host, int port) {
    if (socketHandle == kNoSocket && !Create()) return 0;
    // A port is 16 bits; a larger figure would wrap to some other port.
    if (port < 1 || port > 65535 || Stopped()) return 0;
    address.port = ToNetworkOrder16(static_cast<uint16_t>(port));
    ResolveFailure lookup = ResolveFailure::kNone;
    if (!host || !ResolveIPv4(host, &address.address, &lookup)) {
        cause = lookup == ResolveFailure::kLookupFailed ? VANDARO_CAUSE_LOOKUP_FAILED
                                                        : VANDARO_CAUSE_NO_SUCH_HOST;
        return 0;
    }
    int error = 0;
    if (!SocketConnect(socketHandle, address, &error)) {
        ConnectFailed(error);
        return 0;
    }
    connected = 1;
    return 1;
}

void TcpConnection::ConnectFailed(int error) {
    // 0: still in progress. Anything but a refusal (no route, the network down, the system's
    // own connect time-out) means the host cannot be reached.
    if (error == ECONNREFUSED)
        cause = VANDARO_CAUSE_REFUSED;
    else if (error != 0)
        cause = VANDARO_CAUSE_UNREACHABLE;
}

int TcpConnection::IsConnected() {
    if (socketHandle == kNoSocket || Stopped()) return 0;
    if (connected) return 1;
    int error = 0;
    if (!SocketConnectDone(socketHandle, &error)) {
        ConnectFailed(error);
        return 0;
    }
    connected = 1;
    return 1;
}

namespace {
// The cause of a failed send or receive from the system's error number.
VANDARO_Cause TransferCause(int error) {
    return error == ECONNRESET ? VANDARO_CAUSE_RESET : VANDARO_CAUSE_CLOSED;
}
}  // namespace

int TcpConnection::Send(const void* data, int length, int timeout) {
    return SendWithin(data, length, SecondsToMilliseconds(timeout));
}

int TcpConnection::SendWithin(const void* data, int length, int timeoutMs) {
    if (!connected || socketHandle == kNoSocket || Stopped()) return 0;
    int ready = SocketWaitMilliseconds(socketHandle, SocketWaitFor::Writable, timeoutMs);
    if (ready != 1) {
        if (ready == 0) cause = VANDARO_CAUSE_SEND_TIMEOUT;
        return 0;
    }
    int n = SocketSend(socketHandle, data, length);
    if (n < 0) {
        cause = TransferCause(SocketLastError());
        return 0;
    }
    return n;
}

int TcpConnection::Receive(void* buffer, int size, int timeout) {
    return ReceiveWithin(buffer, size, SecondsToMilliseconds(timeout));
}

int TcpConnection::ReceiveWithin(void* buffer, int size, int timeoutMs) {
    if (!connected || socketHandle == kNoSocket || Stopped()) return 0;
    int ready = SocketWaitMilliseconds(socketHandle, SocketWaitFor::Readable, timeoutMs);
    if (ready != 1) {
        if (ready == 0) cause = VANDARO_CAUSE_REPLY_TIMEOUT;
        return 0;
    }
    int n = SocketReceive(socketHandle, buffer, size);
    if (n <= 0) {
        cause = n == 0 ? VANDARO_CAUSE_CLOSED : TransferCause(SocketLastError());
        return 0;
    }
    return n;
}

int TcpConnection::HasInput() {
    if (!connected || socketHandle == kNoSocket || Stopped()) return 0;
    return SocketWaitMilliseconds(socketHandle, SocketWaitFor::Readable, 0) == 1;
}

int TcpConnection::Disconnect(int timeout) {
    if (!connected) return 1;
    // Only a negative wait result fails; otherwise the flag is cleared but the socket stays open
    // until Close.
    if (SocketWait(socketHandle, SocketWaitFor::Readable, timeout) < 0) return 0;
    connected = 0;
    return 1;
}

namespace {

// One line, a byte at a time: each byte waits up to byteWaitMs (without limit when negative),
// and none past deadlineMs when that is not 0.
int ReadLineWithin(char* buffer, TcpConnection& connection, int byteWaitMs, int64_t deadlineMs,
                   VANDARO_Cause* why) {
    buffer[0] = '\0';
    VANDARO_Cause cause = VANDARO_CAUSE_BAD_REPLY;  // 255 bytes without a line end
    for (int n = 0; n < kReadLineLimit; ++n) {
        int wait = byteWaitMs;
        if (deadlineMs) {
            int64_t left = deadlineMs - MonotonicMilliseconds();
            if (left <= 0) {
                cause = VANDARO_CAUSE_REPLY_TIMEOUT;
                break;
            }
            if (wait < 0 || left < wait) wait = static_cast<int>(left);
        }
        if (connection.ReceiveWithin(buffer + n, 1, wait) != 1) {
            cause = connection.Cause();
            break;
        }
        if (buffer[n] == '\n' || buffer[n] == '\r') {
            buffer[n] = '\0';
            if (why) *why = VANDARO_CAUSE_NONE;
            return n;
        }
    }
    buffer[0] = '\0';
    if (why) *why = cause;
    return 0;
}

}  // namespace

int ReadLine(char* buffer, TcpConnection& connection, int timeoutSeconds, VANDARO_Cause* why) {
    return ReadLineWithin(buffer, connection, SecondsToMilliseconds(timeoutSeconds), 0, why);
}

int ReadLineBefore(char* buffer, TcpConnection& connection, int64_t deadlineMs,
                   VANDARO_Cause* why) {
    return ReadLineWithin(buffer, connection, kReadLineTimeout * 1000, deadlineMs, why);
}

}  // namespace vandaro
