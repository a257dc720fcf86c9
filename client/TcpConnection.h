// TcpConnection: the IPv4 stream connection with time-outs that the login and upload workers
// use, and ReadLine, which reads one reply line from it.
//
// Every operation reports failure by its result and never throws, so a worker can turn any
// failure into one of its end states. A time-out is a number of whole seconds; -1 (any negative
// value) means no limit. A connection belongs to the one worker thread that made it; the only
// thing another thread may do to it is trip the SocketStop it was made with.
#ifndef VANDARO_CLIENT_TCPCONNECTION_H
#define VANDARO_CLIENT_TCPCONNECTION_H

#include <cstdint>
#include <mutex>

#include "platform/Socket.h"
#include "vandaro/Vandaro.h"

namespace vandaro {

// Lets another thread stop a worker "by force": Trip shuts down the socket attached to it, so a
// send, receive or wait pending on that socket returns at once, and every later call of a
// connection made with this switch fails at once (a shutdown alone does not reach a socket that
// is not connected yet). Attach, Detach and Trip hold one lock, so a socket is never shut down
// after its owner closed it (its number may already belong to someone else).
class SocketStop {
public:
    // Attaches socket; false (nothing attached) when the switch was already tripped.
    bool Attach(SocketHandle socket);
    void Detach();
    void Trip();
    bool Tripped() const;

private:
    mutable std::mutex lock_;
    SocketHandle socket_ = kNoSocket;
    bool tripped_ = false;
};

class TcpConnection {
public:
    // stop may be null; when given, every socket this connection opens is attached to it.
    explicit TcpConnection(SocketStop* stop = nullptr);
    // Closes the socket.
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Closes any open socket, clears the address and the connected flag, opens a fresh TCP
    // socket with inline out-of-band data off. 1 ready; 0 failed or the switch was tripped
    // (then no socket is open).
    int Create();
    // 1 when there was no socket or it closed cleanly, 0 when closing failed. The socket is
    // forgotten either way.
    int Close();
    // 1 when a socket is open.
    int IsOpen() const;
    // mode non-zero: non-blocking. 1 done; 0 without a socket or when the mode was not set.
    int SetNonBlocking(int mode);
    // Creates a socket when none is open, resolves host (a dotted IPv4 address is used as it
    // is) and connects to port. 1 connected at once; 0 otherwise: no socket, a port outside
    // 1..65535, a name that does not resolve (the socket stays open), a refused connect, or a
    // non-blocking connect still in progress (IsConnected tells when it completes).
    int Connect(const char* host, int port);
    // 1 when the connection is established; looks without waiting.
    int IsConnected();
    // Waits for writability up to timeout, then one send: the bytes accepted (possibly fewer
    // than length on a non-blocking socket); 0 when not connected, on failure or time-out.
    int Send(const void* data, int length, int timeout);
    // Send with a wait of at most timeoutMs milliseconds (without limit when negative).
    int SendWithin(const void* data, int length, int timeoutMs);
    // Waits for readability up to timeout, then one receive of at most size bytes: the bytes
    // received; 0 when not connected, on failure, time-out or when the peer has closed.
    int Receive(void* buffer, int size, int timeout);
    // Receive with a wait of at most timeoutMs milliseconds (without limit when negative).
    int ReceiveWithin(void* buffer, int size, int timeoutMs);
    // 1 when bytes (or the peer's close) are waiting to be read; looks without waiting.
    int HasInput();
    // Not connected: 1 at once. Else waits up to timeout for the peer's data or close and marks
    // the connection not connected: 1; 0 when the wait failed (still connected). Reads nothing
    // and closes nothing.
    int Disconnect(int timeout);

    const SocketAddressV4& Address() const { return address; }

    // What the connection met last (the public VANDARO_Cause): the name lookup's answer and a
    // connect refused or unreachable at once (Connect), a connect that failed in the
    // background (IsConnected), a peer that closed or reset (Send, Receive), a time-out of
    // Send (VANDARO_CAUSE_SEND_TIMEOUT) or Receive (VANDARO_CAUSE_REPLY_TIMEOUT). Create
    // clears it; a success does not.
    VANDARO_Cause Cause() const { return cause; }

private:
    // The cause of a failed connect from the system's error number.
    void ConnectFailed(int error);
    // The switch was tripped: every operation that would use the socket fails at once.
    bool Stopped() const { return stop && stop->Tripped(); }

    SocketHandle socketHandle;
    SocketAddressV4 address;
    int32_t connected;
    SocketStop* stop;
    VANDARO_Cause cause = VANDARO_CAUSE_NONE;
};

// The longest line ReadLine reads, line end included; a line holds at most 254 characters.
constexpr int kReadLineLimit = 255;
// The wait for each byte of a line, in seconds.
constexpr int kReadLineTimeout = 10;

// Reads one line into buffer (at least kReadLineLimit bytes), one byte at a time so nothing
// past the line end is consumed. A carriage return or a line feed ends the line and is replaced
// by a NUL; answers the line's length. Answers 0 with buffer empty when there is no line: the
// peer closed, a byte did not come within timeoutSeconds, or 255 bytes came without a line end
// (those bytes are lost; the rest of the line is read as the next line). A CR LF pair gives the
// line and then an empty line. When why is given it gets the cause of no line: the
// connection's (closed, reset, VANDARO_CAUSE_REPLY_TIMEOUT), VANDARO_CAUSE_BAD_REPLY for an
// overlong line; VANDARO_CAUSE_NONE for a line.
int ReadLine(char* buffer, TcpConnection& connection, int timeoutSeconds = kReadLineTimeout,
             VANDARO_Cause* why = nullptr);

// ReadLine with a deadline for the whole line: no byte is waited for past deadlineMs (a
// MonotonicMilliseconds time; 0: each byte waits up to kReadLineTimeout seconds), so a peer
// that trickles a byte at a time cannot hold the reader past it. Answers as ReadLine; a line
// cut off by the deadline is no line (VANDARO_CAUSE_REPLY_TIMEOUT).
int ReadLineBefore(char* buffer, TcpConnection& connection, int64_t deadlineMs,
                   VANDARO_Cause* why = nullptr);

// The sockets library's process-wide start and release (SocketsStartup, SocketsCleanup) are in
// platform/Socket.h; every client object calls each once.

}  // namespace vandaro

#endif
