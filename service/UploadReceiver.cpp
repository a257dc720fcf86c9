/*
 * Turns the body of an album upload into a stored album and answers the client with one text line.
 * HandleUpload checks the request's framing, type and length, then feeds the body in chunks to a
 * MultipartReader, which reports each part to an AlbumBuilder. The builder sends file bytes
 * straight to the AlbumWriter and gathers names, descriptions and fields in an Album in memory.
 * Only a body that is complete and carries its end mark goes on to thumbnails and Commit, and the
 * address in the reply is made after that.
 */
#include "service/UploadReceiver.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "service/Connection.h"
#include "service/Thumbnail.h"

namespace vandaro::service {

namespace {

// Bytes of a refused body that are still read (and dropped) so that the reply reaches a
// client that sends its whole body before it reads.
constexpr uint64_t kDrainCeiling = 256ull << 20;
// Compared with the entries in album_.fields, so a description that was attached to a file does
// not count towards it.
constexpr size_t kMaxFields = 200;
// The login reply's expiry counts days.
constexpr int64_t kSecondsPerExpiryUnit = 86400;

// Refusals go out as HTTP 200 too: the client tells the outcome from the first word of the body,
// VDRURL or VDRERR.
std::string Reply(std::string_view line) {
    return HttpResponse(200, "OK", "text/plain", std::string(line) + "\r\n");
}

// Reads and drops up to `remaining` bytes; stops early when the peer goes quiet, too slow or
// away.
void Drain(Connection& connection, uint64_t remaining) {
    // A remainder of 1 GiB is cut to 256 MiB here; what lies beyond that is left unread.
    if (remaining > kDrainCeiling) remaining = kDrainCeiling;
    char sink[16384];
    while (remaining > 0) {
        size_t got = 0;
        size_t want = remaining < sizeof sink ? static_cast<size_t>(remaining) : sizeof sink;
        if (connection.ReadSome(sink, want, &got) != ReadResult::kOk) return;
        remaining -= got;
    }
}

}  // namespace

AlbumBuilder::AlbumBuilder(const Config& config, AlbumWriter* writer)
    : config_(config), writer_(writer) {}

// Keeps the first message only, so a later refusal cannot hide the cause. The constant false lets
// callers refuse and return in one statement.
bool AlbumBuilder::Refuse(std::string message) {
    if (message_.empty()) message_ = std::move(message);
    return false;
}

bool AlbumBuilder::BeginPart(const PartHeader& header) {
    // EOF must be the last part: once EndPart has seen it, even a second EOF is refused.
    if (sawEof_) return Refuse("Parts after the end of the album");
    partBytes_ = 0;
    value_.clear();
    name_ = header.name;
    if (header.name == "file" && header.hasFileName) {
        if (album_.files.size() >= static_cast<size_t>(config_.maxFiles))
            return Refuse("Too many files in the album (at most " +
                          std::to_string(config_.maxFiles) + ")");
        if (header.fileName.find('\0') != std::string::npos || DisplayName(header.fileName).empty())
            return Refuse("Bad file name");
        StoredFile file;
        file.name = DisplayName(header.fileName);
        // Stored names are numbered from 1 in order of arrival: with two files already in the
        // album, the next one gets number 3.
        file.stored = StoredNameFor(static_cast<int>(album_.files.size()) + 1, file.name);
        if (writer_ && !writer_->OpenFile(file.stored))
            return Refuse("The album could not be stored");
        // Added only once the writer has opened the file, so while a file part is running
        // files.back() is that file; EndPart relies on this to set its size.
        album_.files.push_back(std::move(file));
        kind_ = Kind::kFile;
        return true;
    }
    if (album_.fields.size() >= kMaxFields) return Refuse("Too many fields in the album");
    kind_ = Kind::kField;
    return true;
}

// May be called many times for one part, so the limits are tested on running totals and before the
// bytes are kept. With maxField at 10, pieces of 6 and 5 bytes are refused at the second, as 11
// passes 10; exactly 10 is accepted.
bool AlbumBuilder::PartData(const char* data, size_t size) {
    partBytes_ += size;
    if (kind_ == Kind::kFile) {
        if (partBytes_ > config_.maxPart)
            return Refuse("A file is too large (at most " + std::to_string(config_.maxPart) +
                          " bytes)");
        if (writer_ && !writer_->Write(data, size)) return Refuse("The album could not be stored");
        return true;
    }
    // Unlike partBytes_, this total is not reset by BeginPart: it spans the texts of the whole
    // album.
    textBytes_ += size;
    if (partBytes_ > config_.maxField)
        return Refuse("A field is too long (at most " + std::to_string(config_.maxField) +
                      " bytes)");
    if (textBytes_ > config_.maxTexts)
        return Refuse("The album's texts are too long (at most " +
                      std::to_string(config_.maxTexts) + " bytes)");
    value_.append(data, size);
    return true;
}

// A desc part belongs to the file before it, so the order of parts matters. After file A, desc "x"
// and desc "y", A is described by "x" and "y" becomes an ordinary field, as does a desc that comes
// before the first file.
bool AlbumBuilder::EndPart() {
    if (kind_ == Kind::kFile) {
        album_.files.back().size = partBytes_;
        if (writer_ && !writer_->CloseFile()) return Refuse("The album could not be stored");
    } else if (name_ == "EOF") {
        sawEof_ = true;
    } else if (name_ == "desc" && !album_.files.empty() &&
               album_.files.back().description.empty()) {
        album_.files.back().description = std::move(value_);
    } else {
        album_.fields.emplace_back(name_, std::move(value_));
    }
    kind_ = Kind::kNone;
    value_.clear();
    return true;
}

std::string AlbumAddress(const Config& config, int port, const std::string& key) {
    return "http://" + config.HostName() + ":" + std::to_string(port) + "/album/" + key;
}

// The returned text is a note on the outcome for the caller; the client sees only what is written
// to the connection. Results of WriteAll are not looked at, so "stored" means the album was
// committed, not that the reply arrived.
std::string HandleUpload(Connection& connection, const HttpRequest& request, const Config& config,
                         int port) {
    std::string boundary;
    const std::string* type = request.Header("content-type");
    uint64_t length = 0;
    if (RequestBodyFraming(request, &length) != BodyFraming::kLength) {
        // Without a length the end of the body cannot be found: answer and close.
        connection.WriteAll(Reply("VDRERR The request has no valid Content-Length"));
        return "refused: no Content-Length";
    }
    if (!type || !ParseMultipartBoundary(*type, &boundary)) {
        connection.WriteAll(Reply("VDRERR The request is not multipart/form-data"));
        Drain(connection, length);
        return "refused: not multipart";
    }
    if (length > config.maxBody) {
        connection.WriteAll(Reply("VDRERR The album is too large (at most " +
                                  std::to_string(config.maxBody) + " bytes)"));
        Drain(connection, length);
        return "refused: body too large";
    }

    auto writer = std::make_unique<AlbumWriter>();
    if (!writer->Begin(config.dataDir)) {
        connection.WriteAll(Reply("VDRERR The album could not be stored"));
        Drain(connection, length);
        return "failed: cannot write aside";
    }
    // The builder keeps a plain pointer to the writer, and the reader one to the builder, so they
    // are declared in this order and destroyed in reverse.
    AlbumBuilder builder(config, writer.get());
    MultipartReader reader(boundary, &builder);
    uint64_t remaining = length;
    char chunk[16384];
    while (remaining > 0) {
        size_t got = 0;
        // Never asks for more than the declared length still allows, so the loop ends exactly at
        // the end of the body.
        size_t want = remaining < sizeof chunk ? static_cast<size_t>(remaining) : sizeof chunk;
        ReadResult r = connection.ReadSome(chunk, want, &got);
        if (r != ReadResult::kOk) {
            // The client vanished, went quiet or fell below the pace: the aside folder goes
            // with the writer.
            if (r == ReadResult::kTimeout)
                connection.WriteAll(Reply("VDRERR The upload timed out"));
            return "cut off after " + std::to_string(length - remaining) + " bytes";
        }
        remaining -= got;
        if (!reader.Feed(chunk, got)) {
            // Feed fails for two reasons: the builder refused a part and left a message, or the
            // reader itself found the multipart syntax broken and the builder's message is empty.
            std::string message = builder.message().empty()
                                      ? "The album body is malformed: " + reader.error()
                                      : builder.message();
            connection.WriteAll(Reply("VDRERR " + message));
            // Only the unread rest is drained: of 100000 bytes refused in a first chunk of 16384,
            // that is 83616.
            Drain(connection, remaining);
            return "refused: " + message;
        }
    }
    // Both tests are needed: well-formed multipart may still lack the EOF part. Nothing is
    // drained, since the whole declared length has been read.
    if (!reader.Complete() || !builder.sawEof()) {
        connection.WriteAll(Reply("VDRERR The album body is incomplete"));
        return "refused: incomplete body";
    }
    Album& album = builder.album();
    if (config.expiry > 0)
        album.expires = static_cast<int64_t>(std::time(nullptr)) +
                        int64_t{config.expiry} * kSecondsPerExpiryUnit;
    // Thumbnails are part of the reply's time; a picture without one is shown as a placeholder.
    if (!MakeAlbumThumbnails(writer->folder(), &album, ThumbnailLimits{},
                             config.thumbnailBudgetMs) ||
        !writer->Commit(&album)) {
        connection.WriteAll(Reply("VDRERR The album could not be stored"));
        return "failed: commit";
    }
    // The time spent storing the album (thumbnails, flushes) is the service's, not a slow
    // peer's: the reply starts a pace stretch of its own.
    connection.SetMinimumPace(config.bodyPaceMs, config.bodyPaceBytes);
    std::string line = "VDRURL " + std::to_string(config.expiry) + " " + album.key + " " +
                       AlbumAddress(config, port, album.key);
    connection.WriteAll(Reply(line));
    return "stored " + album.key + " (" + std::to_string(album.files.size()) + " files)";
}

}  // namespace vandaro::service
