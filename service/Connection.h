// One accepted TCP connection of the service, as a worker thread serves it once its head has
// been read: buffered reads with an idle time-out and an optional deadline, whole writes, and a
// close that lets the last reply reach the peer.
#ifndef VANDARO_SERVICE_CONNECTION_H
#define VANDARO_SERVICE_CONNECTION_H

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace vandaro::service {

enum class ReadResult { kOk, kTooLong, kClosed, kTimeout, kError };

class Connection {
public:
    // Takes ownership of fd. Every read waits at most idleTimeoutMs for the next bytes.
    // pending: bytes already received from the peer, read before any new ones.
    Connection(int fd, int idleTimeoutMs, std::string pending = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Reads up to and including the next line feed; *line gets the line without its CR LF
    // (or LF). kTooLong when maxLength bytes came without a line feed (the bytes are consumed).
    ReadResult ReadLine(std::string* line, size_t maxLength);
    // Reads at least one and at most size bytes (buffered bytes first); *got is the count.
    ReadResult ReadSome(char* out, size_t size, size_t* got);
    // From now on no read waits past deadline (kTimeout once it has passed); reads of bytes
    // already buffered still succeed.
    void SetReadDeadline(std::chrono::steady_clock::time_point deadline);
    // Sends every byte; false when the peer is gone or does not take them within the time-out.
    bool WriteAll(std::string_view data);
    // Ends the conversation: no more writes; waits briefly for the peer's close so that the
    // last reply is not cut off by a reset. The descriptor stays open until CloseNow.
    void Finish();
    // Closes the descriptor (the destructor does it too).
    void CloseNow();

    int fd() const { return fd_; }

private:
    ReadResult Fill();

    int fd_;
    int idleTimeoutMs_;
    std::string buffer_;
    size_t start_ = 0;
    bool hasDeadline_ = false;
    std::chrono::steady_clock::time_point deadline_;
};

}  // namespace vandaro::service

#endif
