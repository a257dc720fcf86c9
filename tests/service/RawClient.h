// A plain loopback TCP client for the service tests: sends bytes as given and collects the
// reply until the service closes (or a short time-out passes).
#ifndef VANDARO_TESTS_SERVICE_RAWCLIENT_H
#define VANDARO_TESTS_SERVICE_RAWCLIENT_H

#include <string>
#include <string_view>

namespace vandaro::test {

class RawClient {
public:
    explicit RawClient(int port);  // connects to 127.0.0.1:port; connected() tells
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool Send(std::string_view bytes);
    // Everything the peer sends until it closes, or until timeoutMs passes without a byte.
    std::string ReadAll(int timeoutMs = 3000);
    // True when the peer closes the connection within timeoutMs.
    bool ClosedWithin(int timeoutMs);
    void Close();

private:
    int fd_ = -1;
};

// The body of an HTTP reply (after its empty line), or a note holding the reply when it has none.
std::string ReplyBody(const std::string& reply);

// Sends one request and answers the whole reply.
std::string Exchange(int port, std::string_view request, int timeoutMs = 3000);

}  // namespace vandaro::test

#endif
