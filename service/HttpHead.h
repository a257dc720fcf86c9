// The head of an HTTP/1.x request as the service reads it: the request line and the header
// lines, each checked before use. Only what the service needs is kept.
#ifndef VANDARO_SERVICE_HTTPHEAD_H
#define VANDARO_SERVICE_HTTPHEAD_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandaro::service {

// Ceilings of a head: its line count and its bytes (request line included).
constexpr size_t kMaxHeadLines = 100;
constexpr size_t kMaxHeadBytes = 16384;
constexpr size_t kMaxLineBytes = 8192;

struct HttpRequest {
    std::string method;
    std::string target;
    std::string version;                                       // "HTTP/1.0" or "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case

    // The value of the first header of that (lower-case) name, or null.
    const std::string* Header(std::string_view name) const;
};

// True when the line is "<METHOD> <target> HTTP/1.<digit>": a request line rather than a login.
bool IsHttpRequestLine(std::string_view line);
// Fills method, target and version from a request line; false when it is malformed.
bool ParseRequestLine(std::string_view line, HttpRequest* request);
// Adds one "Name: value" line; false when it is malformed (no colon, empty or spaced name,
// control bytes) or the head already holds kMaxHeadLines headers.
bool ParseHeaderLine(std::string_view line, HttpRequest* request);
// A whole head, lines ended by CR LF or LF, up to and without the empty line; false when any
// line is malformed or a ceiling is passed.
bool ParseHttpHead(std::string_view text, HttpRequest* request);

// Where a head that is still arriving stands, as ScanHead sees it.
enum class HeadScan {
    kIncomplete,  // no empty line yet, and no ceiling passed
    kComplete,    // *end is set just past the empty line that ends the head
    kTooLarge,    // a line longer than kMaxLineBytes, or more bytes than a head may have
};
// Looks at the bytes of a head received so far (request line first). *scanned says how far an
// earlier call on the same, since grown, bytes got (0 at first) and is moved on, so bytes that
// come one at a time are not looked at again and again. The answers are the same however the
// bytes are cut into calls.
HeadScan ScanHead(std::string_view input, size_t* scanned, size_t* end);

// Content-Length: decimal digits only, at most 19 of them.
bool ParseContentLength(std::string_view value, uint64_t* length);

// How a request says where its body ends. The service frames bodies by Content-Length alone;
// a request that names a transfer coding, or more than one length, or a malformed one, could
// be framed otherwise by a proxy in front of the service, so it is refused whole.
enum class BodyFraming {
    kNone,              // no Content-Length and no Transfer-Encoding
    kLength,            // exactly one well-formed Content-Length
    kTransferEncoding,  // a Transfer-Encoding header, whatever else there is
    kManyLengths,       // two or more Content-Length headers (equal or not)
    kBadLength,         // one Content-Length that ParseContentLength refuses
};
BodyFraming RequestBodyFraming(const HttpRequest& request, uint64_t* length);
// The boundary parameter of "multipart/form-data; boundary=..." (quoted or not), 1 to 200
// characters of printable ASCII without spaces; false otherwise.
bool ParseMultipartBoundary(std::string_view contentType, std::string* boundary);

// A whole response with Content-Length and "Connection: close"; extra header lines, if any,
// each end with CR LF.
std::string HttpResponse(int code, std::string_view reason, std::string_view contentType,
                         std::string_view body, std::string_view extraHeaders = {});

}  // namespace vandaro::service

#endif
