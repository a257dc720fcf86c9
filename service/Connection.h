// One accepted TCP connection of the service, as a worker thread serves it once its head has
// been read: buffered reads and whole writes with an idle time-out and a minimum pace, and a
// close that lets the last reply reach the peer.
#ifndef VANDARO_SERVICE_CONNECTION_H
#define VANDARO_SERVICE_CONNECTION_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vandaro::service {

enum class ReadResult { kOk, kTooLong, kClosed, kTimeout, kError };

class Connection {
public:
    // Takes ownership of fd. Every read waits at most idleTimeoutMs for the next bytes.
    // pending: bytes already received from the peer, read before any new ones; then, when
    // spoolFd is not -1, the bytes of that file (owned too, read from its start): a body the
    // event loop received for this request. Reads of the spool never wait.
    Connection(int fd, int idleTimeoutMs, std::string pending = {}, int spoolFd = -1);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Reads up to and including the next line feed; *line gets the line without its CR LF
    // (or LF). kTooLong when maxLength bytes came without a line feed (the bytes are consumed).
    ReadResult ReadLine(std::string* line, size_t maxLength);
    // Reads at least one and at most size bytes (buffered bytes first); *got is the count.
    ReadResult ReadSome(char* out, size_t size, size_t* got);
    // From now on bytes must move at a minimum pace, either way: while a read or a write
    // waits, every stretch of windowMs must have moved at least bytes, else the read answers
    // kTimeout and the write false (and the next transfer, the answer that says so, starts a
    // stretch of its own). A peer that sends or takes a byte now and then, each within the
    // idle time-out, cannot hold the connection for long. Reads of bytes already buffered
    // always succeed.
    void SetMinimumPace(int windowMs, uint64_t bytes);
    // Sends every byte; false when the peer is gone or does not take them within the time-out.
    bool WriteAll(std::string_view data);
    // Ends the conversation: no more writes; waits briefly for the peer's close so that the
    // last reply is not cut off by a reset. The descriptor stays open until CloseNow.
    void Finish();
    // Closes the descriptor (the destructor does it too).
    void CloseNow();

    int fd() const { return fd_; }

private:
    using Clock = std::chrono::steady_clock;
    // How long the next wait may last: the idle time-out, cut to the end of the pace stretch;
    // negative when the stretch has ended short of its bytes.
    int WaitBudget();
    // Counts bytes moved towards the pace; a full stretch starts the next.
    void Moved(size_t bytes);
    ReadResult Fill();

    int fd_;
    int spoolFd_;
    uint64_t spoolAt_ = 0;
    int idleTimeoutMs_;
    std::string buffer_;
    size_t start_ = 0;
    int paceWindowMs_ = 0;  // 0: no pace
    uint64_t paceBytes_ = 0;
    Clock::time_point stretchEnd_;
    uint64_t stretchBytes_ = 0;
};

}  // namespace vandaro::service

#endif
