// Request heads and login lines as the service reads them: the head scanner (whole and in two
// pieces), the head parser, the framing, boundary and length parsers, and the login answer,
// over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/HttpHead.h"
#include "service/LoginAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    vandaro::service::HttpRequest request;
    if (vandaro::service::ParseHttpHead(text, &request)) {
        std::string boundary;
        uint64_t length = 0;
        if (const std::string* type = request.Header("content-type"))
            vandaro::service::ParseMultipartBoundary(*type, &boundary);
        if (const std::string* value = request.Header("content-length"))
            vandaro::service::ParseContentLength(*value, &length);
        vandaro::service::RequestBodyFraming(request, &length);
    }
    // A head scanned as it arrives, cut where the first byte says, answers as one scanned whole.
    size_t whole = 0, wholeEnd = 0, cut = size == 0 ? 0 : data[0] % (size + 1);
    vandaro::service::HeadScan all = vandaro::service::ScanHead(text, &whole, &wholeEnd);
    size_t scanned = 0, end = 0;
    vandaro::service::HeadScan first =
        vandaro::service::ScanHead(text.substr(0, cut), &scanned, &end);
    if (first == vandaro::service::HeadScan::kIncomplete) {
        vandaro::service::HeadScan second = vandaro::service::ScanHead(text, &scanned, &end);
        if (second != all || (all == vandaro::service::HeadScan::kComplete && end != wholeEnd))
            __builtin_trap();
    } else if (first != all || (all == vandaro::service::HeadScan::kComplete && end != wholeEnd)) {
        __builtin_trap();
    }
    vandaro::service::Config config;
    size_t lf = text.find('\n');
    std::string reply = vandaro::service::AnswerLogin(config, 80, text.substr(0, lf));
    if (reply.size() < 2 || reply.compare(reply.size() - 2, 2, "\r\n") != 0) __builtin_trap();
    return 0;
}
