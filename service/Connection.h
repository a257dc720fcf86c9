// One accepted TCP connection of the service: buffered reads with an idle time-out, whole
// writes, and a close that lets the last reply reach the peer.
#ifndef VANDARO_SERVICE_CONNECTION_H
#define VANDARO_SERVICE_CONNECTION_H

#include <cstddef>
#include <string>
#include <string_view>

namespace vandaro::service {

enum class ReadResult { kOk, kTooLong, kClosed, kTimeout, kError };

class Connection {
public:
    // Takes ownership of fd. Every read waits at most idleTimeoutMs for the next bytes.
    Connection(int fd, int idleTimeoutMs);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Reads up to and including the next line feed; *line gets the line without its CR LF
    // (or LF). kTooLong when maxLength bytes came without a line feed (the bytes are consumed).
    ReadResult ReadLine(std::string* line, size_t maxLength);
    // Reads at least one and at most size bytes (buffered bytes first); *got is the count.
    ReadResult ReadSome(char* out, size_t size, size_t* got);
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
};

}  // namespace vandaro::service

#endif
