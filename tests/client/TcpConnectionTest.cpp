// TcpConnection, ReadLine and the socket switch against real loopback sockets; failures of
// single system calls through the socket layer's table.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "client/TcpConnection.h"
#include "tests/client/LoopbackPeer.h"

namespace vandaro::test {
namespace {

using Clock = std::chrono::steady_clock;

// Drives connections against real loopback peers and compares elapsed time with the time-outs
// passed in, which shows whether a call waited or answered at once. Failures that a real socket
// does not give on demand come from swapping one entry of the socket layer's call table for the
// length of a scope. The later tests trip a shared stop switch, from the same thread or another
// one, and check which connections it reaches. Upper time limits are generous and lower ones sit a
// little under the time-out, so scheduling delays do not decide a result.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Swaps one system call of the socket layer for the life of the object.
class SwappedCall {
public:
    // The replacement must already be a function pointer, because reinterpret_cast does not accept
    // a lambda object; the tests therefore convert each lambda to a named pointer type first.
    template <typename F>
    SwappedCall(const char* name, F replacement) : name_(name) {
        EXPECT_TRUE(SetSocketSystemCall(name, reinterpret_cast<SystemCall>(replacement)));
    }
    // A null replacement puts the real call back, so the swap ends even when an ASSERT leaves the
    // test early.
    ~SwappedCall() { SetSocketSystemCall(name_, nullptr); }

private:
    // Only the pointer is kept, so the name has to outlive the object; the string literals passed
    // here do.
    const char* name_;
};

// The peer sends the text without first waiting for a line from the client. With close false it
// then keeps the connection open, which is how the tests make a read run into its time-out.
Script Reply(std::string text, bool close = true) {
    Script s;
    s.readLine = false;
    s.reply = std::move(text);
    s.close = close;
    return s;
}

// A blocking connection to the peer, connected at once.
void ConnectTo(TcpConnection& c, const LoopbackPeer& peer) {
    // A failing ASSERT returns from this helper only; the calling test goes on with its next line.
    ASSERT_EQ(c.Create(), 1);
    ASSERT_EQ(c.Connect("127.0.0.1", peer.port()), 1);
    ASSERT_EQ(c.IsConnected(), 1);
}

// Closing or disconnecting nothing counts as success, while sending, receiving and changing the
// mode fail. None of these calls may create a socket as a side effect.
TEST(TcpConnection, FreshConnectionHasNoSocket) {
    TcpConnection c;
    EXPECT_EQ(c.IsOpen(), 0);
    EXPECT_EQ(c.SetNonBlocking(1), 0);
    EXPECT_EQ(c.IsOpen(), 0);
    EXPECT_EQ(c.IsConnected(), 0);
    EXPECT_EQ(c.Close(), 1);
    EXPECT_EQ(c.Disconnect(5), 1);  // never established: at once
    char b;
    EXPECT_EQ(c.Send("x", 1, 5), 0);
    EXPECT_EQ(c.Receive(&b, 1, 5), 0);
}

TEST(TcpConnection, SendAndReceiveBeforeTheConnectCompletesAnswerAtOnce) {
    RefusingPort refusing;
    TcpConnection c;
    ASSERT_EQ(c.Create(), 1);
    ASSERT_EQ(c.SetNonBlocking(1), 1);
    EXPECT_EQ(c.Connect("127.0.0.1", refusing.port()), 0);
    // The three calls below could wait 5 seconds each, so a total under 500 ms proves that none of
    // them used its time-out.
    auto start = Clock::now();
    char b;
    EXPECT_EQ(c.Send("x", 1, 5), 0);
    EXPECT_EQ(c.Receive(&b, 1, 5), 0);
    EXPECT_EQ(c.Disconnect(5), 1);
    EXPECT_LT(MsSince(start), 500);
}

TEST(TcpConnection, ARefusedBackgroundConnectNeverCountsAsConnected) {
    RefusingPort refusing;
    TcpConnection c;
    ASSERT_EQ(c.Create(), 1);
    ASSERT_EQ(c.SetNonBlocking(1), 1);
    EXPECT_EQ(c.Connect("127.0.0.1", refusing.port()), 0);
    // The question is repeated because a refused socket also becomes writable, and reading its
    // pending error clears it. A check that trusted either alone could answer 1 on a later round.
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(c.IsConnected(), 0);
    }
}

TEST(TcpConnection, BackgroundConnectCompletes) {
    LoopbackPeer peer(Reply("hello\n"));
    TcpConnection c;
    ASSERT_EQ(c.Create(), 1);
    ASSERT_EQ(c.SetNonBlocking(1), 1);
    // The result is ignored: a non-blocking connect over loopback may finish at once or still be
    // pending, and the loop below accepts both. It polls for about 500 ms at most.
    c.Connect("127.0.0.1", peer.port());
    int connected = 0;
    for (int i = 0; i < 50 && !connected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        connected = c.IsConnected();
    }
    ASSERT_EQ(connected, 1);
    char line[kReadLineLimit];
    EXPECT_EQ(ReadLine(line, c, 2), 5);
    EXPECT_STREQ(line, "hello");
}

TEST(TcpConnection, DottedAddressesAreNotLookedUp) {
    LoopbackPeer peer(Reply(""));
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    Lookup failing = [](const char*, const char*, const addrinfo*, addrinfo**) {
        return EAI_NONAME;
    };
    // Every lookup fails from here to the end of the test. The dotted address still connects, so
    // it never went through getaddrinfo, and the host name shows that the swap is in force.
    SwappedCall swap("getaddrinfo", failing);
    TcpConnection dotted;
    ConnectTo(dotted, peer);

    TcpConnection named;
    ASSERT_EQ(named.Create(), 1);
    EXPECT_EQ(named.Connect("localhost", peer.port()), 0);
    EXPECT_EQ(named.IsOpen(), 1);  // a name that does not resolve leaves the socket open
    EXPECT_EQ(named.IsConnected(), 0);
}

TEST(TcpConnection, ConnectCreatesTheSocketAndRefusesPortsOutsideSixteenBits) {
    LoopbackPeer peer(Reply(""));
    TcpConnection c;
    // Cut to sixteen bits this number is the peer's real port again: 40000 + 65536 = 105536, whose
    // low sixteen bits are 40000. Without a range check the connect would succeed.
    EXPECT_EQ(c.Connect("127.0.0.1", peer.port() + 65536), 0);
    EXPECT_EQ(c.IsOpen(), 1);
    EXPECT_EQ(c.Connect("127.0.0.1", -1), 0);
    EXPECT_EQ(c.Connect("127.0.0.1", peer.port()), 1);
    // The port in the address is in network byte order, hence the conversion before the
    // comparison.
    EXPECT_EQ(ntohs(c.Address().port), peer.port());
}

// A carriage return ends a line just as a line feed does, so a CR LF pair yields the text and then
// an empty line. The count excludes the line end.
TEST(TcpConnection, ReadLineSplitsAtEachLineEnd) {
    const std::string text22 = "VDRERR a message of 22";
    ASSERT_EQ(text22.size(), 22u);
    LoopbackPeer peer(Reply(text22 + "\r\n" + "second\n"));
    TcpConnection c;
    ConnectTo(c, peer);
    char line[kReadLineLimit];
    EXPECT_EQ(ReadLine(line, c, 2), 22);
    EXPECT_EQ(text22, line);
    EXPECT_EQ(ReadLine(line, c, 2), 0);  // the empty line the line feed ends
    EXPECT_STREQ(line, "");
    EXPECT_EQ(ReadLine(line, c, 2), 6);
    EXPECT_STREQ(line, "second");
    // The peer has closed: no line, at once.
    auto start = Clock::now();
    // The answer 0 stands for an empty line as well as for a closed connection, so a caller cannot
    // tell them apart by the result.
    EXPECT_EQ(ReadLine(line, c, 2), 0);
    char b;
    EXPECT_EQ(c.Receive(&b, 1, 2), 0);
    EXPECT_LT(MsSince(start), 500);
}

// Once 255 bytes have come without a line end they are thrown away and the call answers 0; the
// next call starts at byte 256. Here the 255 a's vanish and the 45 b's come back as a line of
// their own.
TEST(TcpConnection, ReadLineDropsTheFirst255BytesOfAnOverlongLine) {
    LoopbackPeer peer(
        Reply(std::string(255, 'a') + std::string(45, 'b') + "\n" + std::string(254, 'c') + "\n"));
    TcpConnection c;
    ConnectTo(c, peer);
    char line[kReadLineLimit];
    EXPECT_EQ(ReadLine(line, c, 2), 0);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(ReadLine(line, c, 2), 45);
    EXPECT_EQ(std::string(line), std::string(45, 'b'));
    EXPECT_EQ(ReadLine(line, c, 2), 254);  // the longest line there is
    EXPECT_EQ(std::string(line), std::string(254, 'c'));
}

TEST(TcpConnection, ReadLineGivesUpWhenNoByteComes) {
    // Seven bytes arrive without a line end and the peer stays open. The time-out discards them,
    // so the caller gets an empty text and not a fragment.
    LoopbackPeer peer(Reply("partial", false));
    TcpConnection c;
    ConnectTo(c, peer);
    char line[kReadLineLimit];
    auto start = Clock::now();
    EXPECT_EQ(ReadLine(line, c, 1), 0);
    EXPECT_GE(MsSince(start), 900);
    EXPECT_STREQ(line, "");
}

TEST(TcpConnection, SendAndDisconnect) {
    Script s;
    s.reply = "bye\n";
    LoopbackPeer peer(s);
    TcpConnection c;
    ConnectTo(c, peer);
    EXPECT_EQ(c.Send("ping\n", 5, 2), 5);
    auto start = Clock::now();
    EXPECT_EQ(c.Disconnect(5), 1);  // the peer's reply ends the wait
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_EQ(c.Send("x", 1, 1), 0);  // no longer connected
    EXPECT_EQ(c.IsOpen(), 1);         // Disconnect closes nothing
    // The received text is read only after the peer has finished, as the peer may still be working
    // when Disconnect returns.
    ASSERT_TRUE(peer.WaitFinished(1, 2000));
    EXPECT_EQ(peer.received()[0], "ping\n");
}

TEST(TcpConnection, DisconnectWaitsAtMostItsTimeOut) {
    LoopbackPeer peer(Reply("", false));
    TcpConnection c;
    ConnectTo(c, peer);
    auto start = Clock::now();
    // Running out of time still counts as disconnected. Only a failing wait gives 0, as the poll
    // case further down shows.
    EXPECT_EQ(c.Disconnect(1), 1);
    EXPECT_GE(MsSince(start), 900);
}

// Variadic like fcntl itself, since calling a function through a pointer of another function type
// is undefined.
int FailingFcntl(int, int, ...) {
    errno = EBADF;
    return -1;
}

// Each block is a scope of its own, so one swap is undone before the next begins. Where the
// connection is declared before the swap, the real call is back by the time the connection is
// destroyed.
TEST(TcpConnection, FailingSystemCalls) {
    using SocketFn = int (*)(int, int, int);
    using SetsockoptFn = int (*)(int, int, int, const void*, socklen_t);
    using CloseFn = int (*)(int);
    using PollFn = int (*)(pollfd*, nfds_t, int);
    {
        SocketFn failing = [](int, int, int) {
            errno = EMFILE;
            return -1;
        };
        SwappedCall swap("socket", failing);
        TcpConnection c;
        EXPECT_EQ(c.Create(), 0);
        EXPECT_EQ(c.IsOpen(), 0);
        EXPECT_EQ(c.Connect("127.0.0.1", 80), 0);
    }
    {
        SetsockoptFn failing = [](int, int, int, const void*, socklen_t) {
            errno = ENOPROTOOPT;
            return -1;
        };
        SwappedCall swap("setsockopt", failing);
        TcpConnection c;
        EXPECT_EQ(c.Create(), 0);
        // The socket itself was created here, so Create has to give it up again when an option
        // cannot be set.
        EXPECT_EQ(c.IsOpen(), 0);
    }
    {
        TcpConnection c;
        ASSERT_EQ(c.Create(), 1);
        // Swapped after Create, so that the failure meets SetNonBlocking alone.
        SwappedCall swap("fcntl", &FailingFcntl);
        EXPECT_EQ(c.SetNonBlocking(1), 0);
    }
    {
        LoopbackPeer peer(Reply("line\n"));
        TcpConnection c;
        ConnectTo(c, peer);
        PollFn failing = [](pollfd*, nfds_t, int) {
            errno = ENOMEM;
            return -1;
        };
        SwappedCall swap("poll", failing);
        char b;
        EXPECT_EQ(c.Send("x", 1, 1), 0);
        EXPECT_EQ(c.Receive(&b, 1, 1), 0);
        EXPECT_EQ(c.Disconnect(1), 0);  // the wait failed: still connected
        EXPECT_EQ(c.IsConnected(), 1);
    }
    {
        // Static because the lambda must not capture anything: only a lambda without captures
        // converts to a plain function pointer.
        static int realCloses = 0;
        CloseFn failing = [](int fd) {
            ::close(fd);  // release it anyway, so the test leaks nothing
            ++realCloses;
            errno = EIO;
            return -1;
        };
        TcpConnection c;
        ASSERT_EQ(c.Create(), 1);
        SwappedCall swap("close", failing);
        EXPECT_EQ(c.Close(), 0);
        EXPECT_EQ(c.IsOpen(), 0);  // forgotten either way
        // One call means that Close did not try again after the failure. A second close could hit
        // a descriptor number that has been handed out anew in the meantime.
        EXPECT_EQ(realCloses, 1);
    }
}

TEST(SocketStop, TripEndsAReceivePendingInAnotherThread) {
    LoopbackPeer peer(Reply("", false));
    SocketStop stop;
    TcpConnection c(&stop);
    ConnectTo(c, peer);
    int got = -1;
    auto start = Clock::now();
    std::thread reader([&] {
        char b;
        // Without the trip this would wait 10 seconds. The result is read after the join, so the
        // two threads never touch it at the same time.
        got = c.Receive(&b, 1, 10);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.Trip();
    reader.join();
    EXPECT_EQ(got, 0);
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_TRUE(stop.Tripped());
}

TEST(SocketStop, AfterTheTripEveryCallFailsAtOnce) {
    LoopbackPeer peer(Reply("data\n", false));
    SocketStop stop;
    TcpConnection c(&stop);
    ConnectTo(c, peer);
    // Let the peer's bytes arrive: a shutdown alone would still hand them out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.Trip();
    char line[kReadLineLimit];
    EXPECT_EQ(ReadLine(line, c, 2), 0);
    EXPECT_EQ(c.Send("x", 1, 1), 0);
    EXPECT_EQ(c.IsConnected(), 0);
    // A connection made with a tripped switch gets no socket at all.
    TcpConnection late(&stop);
    EXPECT_EQ(late.Create(), 0);
    EXPECT_EQ(late.IsOpen(), 0);
    EXPECT_EQ(late.Connect("127.0.0.1", peer.port()), 0);
}

TEST(SocketStop, ClosingDetachesSoATripCannotReachAReusedNumber) {
    LoopbackPeer peer(Reply("", false));
    SocketStop stop;
    TcpConnection c(&stop);
    ASSERT_EQ(c.Create(), 1);
    ASSERT_EQ(c.Close(), 1);
    // The number the closed socket had now belongs to this one.
    TcpConnection other;
    ConnectTo(other, peer);
    stop.Trip();
    EXPECT_EQ(other.Send("still here\n", 11, 1), 11);
}

TEST(Sockets, StartupAndCleanupCount) {
    // Counts are compared with the starting value, because other code in the process may already
    // hold a startup.
    int base = SocketsStarted();
    EXPECT_EQ(SocketsStartup(), 1);
    EXPECT_EQ(SocketsStartup(), 1);
    EXPECT_EQ(SocketsStarted(), base + 2);
    EXPECT_EQ(SocketsCleanup(), 1);
    EXPECT_EQ(SocketsCleanup(), 1);
    EXPECT_EQ(SocketsStarted(), base);
    if (base == 0) {
        EXPECT_EQ(SocketsCleanup(), 0);  // nothing left to release
    }
    EXPECT_EQ(SocketsStarted(), base);
}

}  // namespace
}  // namespace vandaro::test
