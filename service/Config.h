// Settings of the reference album service: where it listens, what it tells a client at login,
// where it keeps albums and the limits it enforces on an upload.
#ifndef VANDARO_SERVICE_CONFIG_H
#define VANDARO_SERVICE_CONFIG_H

#include <cstdint>
#include <string>

namespace vandaro::service {

struct Config {
    std::string dataDir;  // albums live in <dataDir>/<key>/
    std::string bindAddress = "127.0.0.1";
    int port = 0;  // 0: the system picks a free port
    // Host named in the login reply (the upload target) and in album addresses; empty: the
    // bind address.
    std::string publicHost;
    std::string uploadPath = "/upload";

    // Values of the login reply.
    int maxFiles = 50;
    int maxWidth = 1024;
    int maxHeight = 768;
    int imageQuality = 85;
    // Days a stored album is kept (told to the client at login and upload); 0: no expiry.
    int expiry = 30;

    // Login refusals: a client older than minVersion is asked to upgrade; a non-empty
    // refuseMessage refuses every login ("VDRERR"), a non-empty busyMessage asks to come back
    // later ("VDRTMP").
    int minVersion = 0;
    std::string upgradeMessage = "Please install a newer version of the program";
    std::string refuseMessage;
    std::string busyMessage;

    // Upload limits. maxBody bounds Content-Length, maxPart one file's bytes, maxField one text
    // field's bytes and maxTexts the bytes of all text fields of an album together (they are
    // held in memory until the album is stored; files go to disk as they arrive).
    uint64_t maxBody = 64ull << 20;
    uint64_t maxPart = 16ull << 20;
    uint64_t maxField = 64u << 10;
    uint64_t maxTexts = 1u << 20;

    // A connection that sends nothing for this long is dropped.
    int idleTimeoutMs = 10000;
    // The whole request head (or login line) must have come this long after the connection was
    // taken; a connection that is still sending it then is closed.
    int headTimeoutMs = 10000;
    // Once its head has been read, a request must keep a minimum pace both ways: while the
    // service waits to read its body or to send it the answer, every bodyPaceMs must move at
    // least bodyPaceBytes, else the upload is refused as timed out or the answer given up.
    int bodyPaceMs = 10000;
    uint64_t bodyPaceBytes = 16384;
    // Connections open at once; further ones are answered "busy" and closed. A connection
    // that is still sending its head costs only its buffered bytes and a small record.
    int maxConnections = 4096;
    // Requests worked on at once (an upload body, a page or a file being sent); each has a
    // thread of its own. A complete head that finds them all taken is answered "busy".
    int maxWorkers = 32;
    // Making an album's thumbnails may take this long in all (each picture has limits of its
    // own); the pictures left then are shown without.
    int thumbnailBudgetMs = 10000;
    // Expired albums are looked for at start-up and then this often.
    int expirySweepMs = 60000;
    bool log = false;  // one line per request on stderr

    const std::string& HostName() const { return publicHost.empty() ? bindAddress : publicHost; }
};

}  // namespace vandaro::service

#endif
