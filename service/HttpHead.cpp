/*
 * Finds the end of a request head in bytes as they arrive, parses the head into an HttpRequest,
 * and works out from its headers how the body is delimited; it also builds replies. ScanHead comes
 * first and can be called again as input grows, then ParseHttpHead takes the lines apart, and
 * RequestBodyFraming and ParseMultipartBoundary interpret header values. Header names are stored
 * in lower case, and the later lookups depend on that. Parsing is strict: a malformed line fails
 * the whole head, and the request may then be partly filled.
 */
#include "service/HttpHead.h"

namespace vandaro::service {

namespace {

// Folds ASCII letters only, so the result does not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool HasControl(std::string_view s) {
    // The bytes are taken as unsigned: where char is signed, those from 0x80 up would be negative
    // and pass for control bytes, and UTF-8 text would be refused.
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
    return false;
}

bool IsToken(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c <= 0x20 || c >= 0x7f || c == ':') return false;
    return true;
}

}  // namespace

// The comparison is exact, so name must be given in lower case. With repeated headers the first
// wins; the pointer is good only while headers is unchanged.
const std::string* HttpRequest::Header(std::string_view name) const {
    for (const auto& h : headers)
        if (h.first == name) return &h.second;
    return nullptr;
}

bool IsHttpRequestLine(std::string_view line) {
    // Only the text after the last space is judged, so method and target may still be malformed
    // here; ParseRequestLine checks those.
    size_t sp = line.rfind(' ');
    if (sp == std::string_view::npos) return false;
    std::string_view v = line.substr(sp + 1);
    return v.size() == 8 && v.substr(0, 7) == "HTTP/1." && v[7] >= '0' && v[7] <= '9';
}

bool ParseRequestLine(std::string_view line, HttpRequest* request) {
    if (!IsHttpRequestLine(line) || HasControl(line)) return false;
    size_t first = line.find(' ');
    size_t last = line.rfind(' ');
    // Refuses an empty method and a line with a single space, such as "GET HTTP/1.1", which has no
    // target between method and version.
    if (first == 0 || first == last) return false;
    std::string_view method = line.substr(0, first);
    std::string_view target = line.substr(first + 1, last - first - 1);
    if (!IsToken(method) || target.empty() || target.find(' ') != std::string_view::npos)
        return false;
    request->method.assign(method);
    request->target.assign(target);
    request->version.assign(line.substr(last + 1));
    return true;
}

bool ParseHeaderLine(std::string_view line, HttpRequest* request) {
    if (request->headers.size() >= kMaxHeadLines || HasControl(line)) return false;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view name = line.substr(0, colon);
    // A name with a blank in it is refused, so "Host : a" fails, and so does a continuation line
    // that begins with a space or tab.
    if (!IsToken(name)) return false;
    std::string lower;
    for (char c : name) lower.push_back(Lower(c));
    request->headers.emplace_back(std::move(lower), std::string(Trim(line.substr(colon + 1))));
    return true;
}

// The text must stop before the empty line that ends a head: an empty line has no colon, so
// ParseHeaderLine would refuse it. A line feed after the last header is fine, as it leaves no text
// to parse.
bool ParseHttpHead(std::string_view text, HttpRequest* request) {
    if (text.size() > kMaxHeadBytes) return false;
    bool first = true;
    while (!text.empty()) {
        size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kMaxLineBytes) return false;
        if (first) {
            if (!ParseRequestLine(line, request)) return false;
            first = false;
        } else if (!ParseHeaderLine(line, request)) {
            return false;
        }
    }
    // Still true when the text was empty: a head without a request line is no head.
    return !first;
}

// The caller keeps *scanned between calls, starting at 0, and passes the whole input so far each
// time. Say "GET / HTTP/1.0", CR LF and CR have come: 17 bytes are scanned. The next call searches
// from 15, the line feed, and if byte 17 is a line feed too, *end becomes 18, just past the empty
// line.
HeadScan ScanHead(std::string_view input, size_t* scanned, size_t* end) {
    // An empty line is LF LF or LF CR LF; its first bytes may have come in the earlier call.
    size_t from = *scanned > 2 ? *scanned - 2 : 0;
    size_t found = std::string_view::npos;
    for (size_t at = input.find('\n', from); at != std::string_view::npos;
         at = input.find('\n', at + 1)) {
        if (at + 1 < input.size() && input[at + 1] == '\n') {
            found = at + 2;
            break;
        }
        if (at + 2 < input.size() && input[at + 1] == '\r' && input[at + 2] == '\n') {
            found = at + 3;
            break;
        }
    }
    std::string_view head = input.substr(0, found);
    // Every line from the one that holds `from` on; a CR before a line's LF is allowed.
    size_t start = from == 0 ? 0 : head.rfind('\n', from - 1);
    // Going back to the start of the unfinished line measures its full length, even when it
    // arrives in many small pieces.
    start = start == std::string_view::npos || from == 0 ? 0 : start + 1;
    if (head.size() > kMaxHeadBytes + kMaxHeadLines * 2) return HeadScan::kTooLarge;
    for (;;) {
        size_t lf = head.find('\n', start);
        size_t stop = lf == std::string_view::npos ? head.size() : lf;
        // The extra byte is room for the CR, which ParseHttpHead strips before it applies the same
        // line limit.
        if (stop - start > kMaxLineBytes + 1) return HeadScan::kTooLarge;
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    *scanned = input.size();
    if (found == std::string_view::npos) return HeadScan::kIncomplete;
    *end = found;
    return HeadScan::kComplete;
}

bool ParseContentLength(std::string_view value, uint64_t* length) {
    // At most 19 digits keeps the sum below from overflowing: 9999999999999999999 still fits in 64
    // bits. Signs and blanks are refused by the digit check.
    if (value.empty() || value.size() > 19) return false;
    uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    *length = n;
    return true;
}

BodyFraming RequestBodyFraming(const HttpRequest& request, uint64_t* length) {
    size_t lengths = 0;
    const std::string* value = nullptr;
    for (const auto& h : request.headers) {
        // Returns at once, so this header decides even when a content-length came before it.
        if (h.first == "transfer-encoding") return BodyFraming::kTransferEncoding;
        if (h.first == "content-length") {
            ++lengths;
            value = &h.second;
        }
    }
    if (lengths == 0) return BodyFraming::kNone;
    // Repeated lengths are refused even when they agree, so there is never a choice of which one
    // to believe.
    if (lengths > 1) return BodyFraming::kManyLengths;
    return ParseContentLength(*value, length) ? BodyFraming::kLength : BodyFraming::kBadLength;
}

bool ParseMultipartBoundary(std::string_view contentType, std::string* boundary) {
    // Parameters are split at every semicolon, quoted or not. For boundary="a;b" the value is cut
    // to a quote and an a, and the check for quotes below refuses it. The first boundary parameter
    // decides; parameters with other names are skipped.
    size_t semi = contentType.find(';');
    if (!EqualsNoCase(Trim(contentType.substr(0, semi)), "multipart/form-data")) return false;
    while (semi != std::string_view::npos) {
        contentType.remove_prefix(semi + 1);
        semi = contentType.find(';');
        std::string_view param = Trim(contentType.substr(0, semi));
        size_t eq = param.find('=');
        if (eq == std::string_view::npos || !EqualsNoCase(Trim(param.substr(0, eq)), "boundary"))
            continue;
        std::string_view value = Trim(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.empty() || value.size() > 200) return false;
        for (unsigned char c : value)
            if (c <= 0x20 || c >= 0x7f || c == '"') return false;
        boundary->assign(value);
        return true;
    }
    return false;
}

// The extra headers go in as they are, so each must end with its own CR LF; empty means none.
// Content-Length is counted from body, in bytes.
std::string HttpResponse(int code, std::string_view reason, std::string_view contentType,
                         std::string_view body, std::string_view extraHeaders) {
    std::string out = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) + "\r\n";
    out += "Content-Type: " + std::string(contentType) + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += extraHeaders;
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

}  // namespace vandaro::service
