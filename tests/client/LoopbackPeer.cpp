#include "tests/client/LoopbackPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace vandaro::test {
namespace {

int BindLoopback(int* port, bool listening) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) throw std::runtime_error("socket");
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (listening && listen(s, 16) != 0)) {
        close(s);
        throw std::runtime_error("bind/listen");
    }
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return s;
}

// Waits for fd or the wake pipe; true when fd is ready and the peer is not stopping.
bool WaitReady(int fd, short events, int wake, int timeoutMs) {
    pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    int r = poll(p, 2, timeoutMs);
    // Any event on fd counts, also a hang-up or an error, so that the following recv gets to see
    // it. A time-out gives false.
    return r > 0 && !(p[1].revents & POLLIN) && p[0].revents;
}

}  // namespace

LoopbackPeer::LoopbackPeer(std::vector<Script> scripts) : scripts_(std::move(scripts)) {
    listener_ = BindLoopback(&port_, true);
    if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Started last, because Run uses the listener and the pipe at once.
    thread_ = std::thread([this] { Run(); });
}

LoopbackPeer::~LoopbackPeer() {
    // The byte is never read, so the pipe stays readable and ends each later wait too.
    char b = 1;
    (void)!write(wake_[1], &b, 1);
    // The descriptors may be closed only after the thread has stopped polling them.
    thread_.join();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

void LoopbackPeer::Run() {
    for (size_t index = 0;; ++index) {
        if (!WaitReady(listener_, POLLIN, wake_[0], -1)) return;
        int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        accepted_.fetch_add(1);
        {
            std::lock_guard<std::mutex> hold(lock_);
            received_.emplace_back();
        }
        // Needs at least one script. With two, the third connection (index 2) gets the second
        // again.
        const Script& script = scripts_[index < scripts_.size() ? index : scripts_.size() - 1];
        Serve(c, script, index);
        close(c);
        std::lock_guard<std::mutex> hold(lock_);
        // Counted after the close, so a finished connection has its request fully recorded.
        ++finished_;
        changed_.notify_all();
    }
}

void LoopbackPeer::Serve(int c, const Script& script, size_t index) {
    auto record = [&](const char* data, ssize_t n) {
        std::lock_guard<std::mutex> hold(lock_);
        received_[index].append(data, static_cast<size_t>(n));
    };
    char buf[4096];
    if (script.readHttpRequest) {
        std::string request;
        size_t headEnd = std::string::npos;
        size_t total = std::string::npos;
        while (total == std::string::npos || request.size() < total) {
            if (!WaitReady(c, POLLIN, wake_[0], 5000)) return;
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            record(buf, n);
            request.append(buf, static_cast<size_t>(n));
            if (headEnd == std::string::npos &&
                (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
                size_t at = request.find("Content-Length: ");
                size_t length =
                    at < headEnd ? std::strtoul(request.c_str() + at + 16, nullptr, 10) : 0;
                total = headEnd + 4 + length;
            }
        }
    } else if (script.readLine) {
        for (;;) {
            if (!WaitReady(c, POLLIN, wake_[0], 5000)) return;
            ssize_t n = recv(c, buf, 1, 0);
            if (n <= 0) break;
            record(buf, n);
            if (buf[0] == '\n') break;
        }
    }
    if (script.delayMs > 0) {
        pollfd p{wake_[0], POLLIN, 0};
        if (poll(&p, 1, script.delayMs) > 0) return;
    }
    if (script.trickleMs > 0) {
        for (char byte : script.reply) {
            if (send(c, &byte, 1, MSG_NOSIGNAL) != 1) return;
            pollfd p{wake_[0], POLLIN, 0};
            if (poll(&p, 1, script.trickleMs) > 0) return;
        }
    } else if (!script.reply.empty()) {
        send(c, script.reply.data(), script.reply.size(), MSG_NOSIGNAL);
    }
    if (script.close) return;
    // Silent: keep the connection open until the client closes it or the peer stops.
    while (WaitReady(c, POLLIN, wake_[0], -1)) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) return;
        record(buf, n);
    }
}

std::vector<std::string> LoopbackPeer::received() const {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
}

bool LoopbackPeer::WaitFinished(int count, int timeoutMs) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return finished_ >= count; });
}

RefusingPort::RefusingPort() { socket_ = BindLoopback(&port_, false); }

RefusingPort::~RefusingPort() { close(socket_); }

}  // namespace vandaro::test
