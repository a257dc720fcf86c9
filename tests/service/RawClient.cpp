/*
 * Opens a TCP connection to the loopback address and moves raw bytes over it. The methods share
 * fd_, where -1 means no connection, whether connecting failed or Close ran. Both reading loops
 * poll before each recv, so a silent peer costs one time-out and not a hang. Exchange runs
 * connect, send and read in turn for a single request.
 */
#include "tests/service/RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vandaro::test {

RawClient::RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) Close();
}

RawClient::~RawClient() { Close(); }

void RawClient::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool RawClient::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would
        // otherwise end the whole test process.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string RawClient::ReadAll(int timeoutMs) {
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) break;
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

bool RawClient::ClosedWithin(int timeoutMs) {
    char buf[4096];
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        // An orderly end (0) and an error such as a reset (-1) both count as closed.
        if (n <= 0) return true;
    }
}

std::string ReplyBody(const std::string& reply) {
    size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? "<no http reply: " + reply + ">" : reply.substr(at + 4);
}

std::string Exchange(int port, std::string_view request, int timeoutMs) {
    RawClient client(port);
    if (!client.connected() || !client.Send(request)) return "<no connection>";
    return client.ReadAll(timeoutMs);
}

}  // namespace vandaro::test
