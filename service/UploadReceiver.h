// The upload exchange of the album service: an HTTP/1.1 POST whose body is the client's
// multipart album, answered with an HTTP response whose body is one line, "VDRURL <expiry>
// <key> <url>" for a stored album or "VDRERR <message>" for a refused one.
#ifndef VANDARO_SERVICE_UPLOADRECEIVER_H
#define VANDARO_SERVICE_UPLOADRECEIVER_H

#include <string>

#include "service/AlbumStore.h"
#include "service/Config.h"
#include "service/HttpHead.h"
#include "service/Multipart.h"

namespace vandaro::service {

class Connection;

// Turns the parts of an album body into an album written aside: "file" parts with a file
// name become stored files, a "desc" part describes the file before it, "EOF" marks a body
// that was sent to its end, every other part is a text field. Enforces the file count, part
// size, field size and total text limits; message() tells the sender what went wrong.
class AlbumBuilder : public MultipartSink {
public:
    AlbumBuilder(const Config& config, AlbumWriter* writer);  // writer may be null (no disk)

    bool BeginPart(const PartHeader& header) override;
    bool PartData(const char* data, size_t size) override;
    bool EndPart() override;

    bool sawEof() const { return sawEof_; }
    const std::string& message() const { return message_; }
    Album& album() { return album_; }

private:
    bool Refuse(std::string message);

    const Config& config_;
    AlbumWriter* writer_;
    Album album_;
    enum class Kind { kNone, kFile, kField } kind_ = Kind::kNone;
    std::string name_;
    std::string value_;
    uint64_t partBytes_ = 0;
    uint64_t textBytes_ = 0;
    bool sawEof_ = false;
    std::string message_;
};

// Reads the body of an upload request whose head has been read, stores the album and
// answers. Returns a short note for the request log.
std::string HandleUpload(Connection& connection, const HttpRequest& request, const Config& config,
                         int port);

// The address at which an album is shown.
std::string AlbumAddress(const Config& config, int port, const std::string& key);

}  // namespace vandaro::service

#endif
