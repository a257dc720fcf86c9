// A streaming reader of multipart/form-data bodies as this system's client writes them: the
// delimiter line of every part is the declared boundary itself (after a CR LF), the closing
// delimiter the boundary followed by "--". Bytes are fed as they arrive; at most one part
// header and one delimiter's length of content are held in memory, so a body of any size
// reads in bounded memory.
//
// States: kPreamble (before the first delimiter; the body is read as if a CR LF preceded it,
// since the client's first CR LF ended the request head) -> kAfterDelimiter (CR LF: a part
// follows; "--": the end) -> kHeaders (up to the empty line) -> kContent (up to the next
// delimiter) -> kAfterDelimiter ... -> kEpilogue (ignored) ; any fault -> kError.
#ifndef VANDARO_SERVICE_MULTIPART_H
#define VANDARO_SERVICE_MULTIPART_H

#include <cstddef>
#include <string>
#include <string_view>

namespace vandaro::service {

// Ceilings: bytes of one part's header block, bytes ignored before the first delimiter.
constexpr size_t kMaxPartHeaderBytes = 8192;
constexpr size_t kMaxPreambleBytes = 1024;

struct PartHeader {
    std::string name;
    std::string fileName;
    bool hasFileName = false;
    std::string contentType;
};

// Parses one part's header block (lines ended by CR LF, without the empty line). It needs a
// "Content-Disposition: form-data" line with a name; false on anything malformed, on control
// bytes and on a NUL anywhere.
bool ParsePartHeader(std::string_view block, PartHeader* header);

// Receives the parts. A false answer stops the reader with kError.
class MultipartSink {
public:
    virtual ~MultipartSink() = default;
    virtual bool BeginPart(const PartHeader& header) = 0;
    virtual bool PartData(const char* data, size_t size) = 0;
    virtual bool EndPart() = 0;
};

class MultipartReader {
public:
    enum class State { kPreamble, kAfterDelimiter, kHeaders, kContent, kEpilogue, kError };

    MultipartReader(std::string_view boundary, MultipartSink* sink);

    // Feeds the next bytes; answers false once the reader is in kError.
    bool Feed(const char* data, size_t size);
    // True when the closing delimiter has been read.
    bool Complete() const { return state_ == State::kEpilogue; }
    State state() const { return state_; }
    // Why the reader failed ("" unless kError); a sink's refusal gives "refused by the sink".
    const std::string& error() const { return error_; }

private:
    bool Fail(const char* why);
    bool Step();  // processes what the buffer holds; false when it needs more bytes

    std::string delimiter_;  // CR LF and the boundary
    MultipartSink* sink_;
    State state_ = State::kPreamble;
    std::string buffer_;
    size_t preambleSeen_ = 0;
    std::string error_;
};

}  // namespace vandaro::service

#endif
