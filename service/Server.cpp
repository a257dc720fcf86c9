#include "service/Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "service/AlbumStore.h"
#include "service/Connection.h"
#include "service/HttpHead.h"
#include "service/LoginAnswer.h"
#include "service/UploadReceiver.h"
#include "service/View.h"

namespace vandaro::service {

Server::Server(Config config) : config_(std::move(config)) {}

Server::~Server() { Stop(); }

bool Server::Start(std::string* error) {
    if (config_.HostName().empty() || config_.HostName().size() > 100 ||
        config_.HostName().find_first_of(" \t\r\n") != std::string::npos) {
        *error = "the public host name must be 1 to 100 characters without spaces";
        return false;
    }
    if (!PrepareDataDir(config_.dataDir, error)) return false;
    in_addr address{};
    if (::inet_pton(AF_INET, config_.bindAddress.c_str(), &address) != 1) {
        *error = "not a dotted IPv4 address: " + config_.bindAddress;
        return false;
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(config_.port));
    sa.sin_addr = address;
    socklen_t len = sizeof sa;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(listenFd_, 64) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0 ||
        ::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        *error = std::string("cannot listen: ") + std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    port_ = ntohs(sa.sin_port);
    acceptThread_ = std::thread(&Server::AcceptLoop, this);
    return true;
}

void Server::Stop() {
    if (!acceptThread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (int fd : active_) ::shutdown(fd, SHUT_RDWR);
    }
    char byte = 0;
    (void)!::write(wakeFds_[1], &byte, 1);
    acceptThread_.join();
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return active_.empty(); });
    lock.unlock();
    ::close(listenFd_);
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
    listenFd_ = wakeFds_[0] = wakeFds_[1] = -1;
}

void Server::AcceptLoop() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        int n = ::poll(p, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || p[1].revents) return;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) continue;  // the peer gave up already, or no descriptors: go on serving
        char text[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        std::string name = std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || static_cast<int>(active_.size()) >= config_.maxConnections) {
            // Full: an answer for either kind of client, sent before the request is read. A
            // login takes the first line ("VDRTMP": come back later); an upload skips lines
            // without its tokens and takes the second ("VDRERR" and the message).
            static const char kBusy[] =
                "VDRTMP The service is busy, please try again later\r\n"
                "VDRERR The service is busy, please try again later\r\n";
            (void)!::send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            Log(name, "refused: too many connections");
            continue;
        }
        active_.insert(fd);
        std::thread(&Server::Serve, this, fd, std::move(name)).detach();
    }
}

void Server::Serve(int fd, std::string peer) {
    Connection connection(fd, config_.idleTimeoutMs);
    Converse(connection, peer);
    connection.Finish();
    // The descriptor is closed under the lock, so Stop never shuts down a number that a new
    // connection has taken over; after the notification this thread touches the server no more.
    std::lock_guard<std::mutex> lock(mutex_);
    active_.erase(fd);
    connection.CloseNow();
    if (active_.empty()) idle_.notify_all();
}

void Server::Converse(Connection& connection, const std::string& peer) {
    std::string line;
    ReadResult r = connection.ReadLine(&line, kMaxLineBytes);
    if (r == ReadResult::kTooLong) {
        connection.WriteAll("VDRERR Request line too long\r\n");
        Log(peer, "request line too long");
        return;
    }
    if (r != ReadResult::kOk) {
        Log(peer, "no request line");
        return;
    }
    if (!IsHttpRequestLine(line)) {
        std::string reply = AnswerLogin(config_, port_, line);
        connection.WriteAll(reply);
        Log(peer, "LOGIN " + line.substr(0, 200) + " -> " + reply.substr(0, reply.size() - 2));
        return;
    }
    HttpRequest request;
    size_t headBytes = line.size();
    bool good = ParseRequestLine(line, &request);
    for (;;) {
        r = connection.ReadLine(&line, kMaxLineBytes);
        if (r != ReadResult::kOk) {
            if (r == ReadResult::kTooLong) good = false;
            else {
                Log(peer, "head cut off");
                return;
            }
            break;
        }
        if (line.empty()) break;
        headBytes += line.size();
        if (headBytes > kMaxHeadBytes || !ParseHeaderLine(line, &request)) {
            good = false;
            break;
        }
    }
    if (!good) {
        connection.WriteAll(HttpResponse(400, "Bad Request", "text/plain", "Bad request\r\n"));
        Log(peer, "malformed head");
        return;
    }
    std::string note;
    if (request.method == "POST" && request.target == config_.uploadPath) {
        note = HandleUpload(connection, request, config_, port_);
    } else if (request.method == "GET") {
        note = HandleView(connection, request, config_);
    } else {
        connection.WriteAll(HttpResponse(405, "Method Not Allowed", "text/plain", "Not allowed\r\n"));
        note = "405";
    }
    Log(peer, request.method + " " + request.target.substr(0, 200) + " -> " + note);
}

void Server::Log(const std::string& peer, const std::string& what) const {
    if (!config_.log) return;
    std::string line = peer + " " + what;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    std::fprintf(stderr, "vandaro-service: %s\n", line.c_str());
}

}  // namespace vandaro::service
