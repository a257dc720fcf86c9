// A scripted TCP peer on 127.0.0.1 for the client tests: it accepts connections one after the
// other and plays one Script per connection (the last script repeats), recording what each
// connection sent. Real sockets, no mocks.
#ifndef VANDARO_TESTS_CLIENT_LOOPBACKPEER_H
#define VANDARO_TESTS_CLIENT_LOOPBACKPEER_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vandaro::test {

struct Script {
    // Read the request up to and including its first line feed (or until the peer closes)
    // before replying.
    bool readLine = true;
    // Bytes sent after the request was read (nothing when empty).
    std::string reply;
    // Wait this long before replying.
    int delayMs = 0;
    // Send the reply one byte at a time, this long apart (0: at once).
    int trickleMs = 0;
    // After the reply: close at once (true), or keep the connection open, reading and
    // discarding, until the client closes it or the peer is destroyed (false: a silent peer).
    bool close = true;
    // Read a whole HTTP request instead of a line: the head up to its empty line, then as many
    // bytes as its Content-Length says (or until the client closes).
    bool readHttpRequest = false;
};

class LoopbackPeer {
public:
    explicit LoopbackPeer(std::vector<Script> scripts);
    explicit LoopbackPeer(Script script) : LoopbackPeer(std::vector<Script>{std::move(script)}) {}
    // Stops accepting, shuts down every open connection and joins the peer's thread.
    ~LoopbackPeer();

    int port() const { return port_; }
    // What each connection sent so far, in the order of the connections.
    std::vector<std::string> received() const;
    // Connections accepted so far.
    int accepted() const { return accepted_.load(); }
    // Waits up to timeoutMs until count connections have ended (closed by either side).
    bool WaitFinished(int count, int timeoutMs) const;

private:
    void Run();
    void Serve(int connection, const Script& script, size_t index);

    std::vector<Script> scripts_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};  // a pipe that tells the peer's thread to stop
    int port_ = 0;
    std::thread thread_;
    std::atomic<int> accepted_{0};
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<std::string> received_;
    int finished_ = 0;
};

// A loopback port that is bound but not listening for as long as the object lives: a connect to
// it is refused, and no other test can take the port meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

}  // namespace vandaro::test

#endif
