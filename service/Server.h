// The album service's TCP server: one listening socket, one thread per connection (at most
// Config::maxConnections at once), and the dispatch of each conversation by its first line:
// a line without an HTTP version is a login, an HTTP POST to the upload path is an upload,
// an HTTP GET under /album/ is a viewing request.
#ifndef VANDARO_SERVICE_SERVER_H
#define VANDARO_SERVICE_SERVER_H

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "service/Config.h"

namespace vandaro::service {

class Connection;

class Server {
public:
    explicit Server(Config config);
    ~Server();  // Stop()
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Makes the data folder (0700) if needed, removes what an earlier run left half-written,
    // binds, listens and starts accepting. false with *error set when any step fails.
    bool Start(std::string* error);
    // The port in use (the chosen one when the configuration said 0); 0 before Start.
    int Port() const { return port_; }
    // Stops accepting, ends every open connection and waits for their threads.
    void Stop();

    const Config& config() const { return config_; }

private:
    void AcceptLoop();
    void Serve(int fd, std::string peer);
    void Converse(Connection& connection, const std::string& peer);
    void Log(const std::string& peer, const std::string& what) const;

    Config config_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptThread_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<int> active_;
    bool stopping_ = false;
};

}  // namespace vandaro::service

#endif
