// Fuzz target of the login reply parser: any bytes as one reply line. Checks that every field
// stays NUL-terminated inside its buffer and that the counts agree with the token.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/LoginReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);  // a NUL inside ends the line
    vandaro::LoginReply reply;
    vandaro::ParseLoginReply(line.c_str(), &reply);
    if (strnlen(reply.uploadHost, sizeof reply.uploadHost) >= sizeof reply.uploadHost) std::abort();
    if (strnlen(reply.uploadPath, sizeof reply.uploadPath) >= sizeof reply.uploadPath) std::abort();
    if (strnlen(reply.message, sizeof reply.message) >= sizeof reply.message) std::abort();
    if (reply.fieldCount < 0 || reply.fieldCount > vandaro::kLoginOkFieldCount) std::abort();
    if (reply.token != vandaro::LoginReplyToken::Ok && (reply.fieldCount || reply.longEnough))
        std::abort();
    if (reply.token == vandaro::LoginReplyToken::Ok && !reply.longEnough && reply.fieldCount)
        std::abort();
    if (reply.hasMessage && (reply.token == vandaro::LoginReplyToken::Ok ||
                             reply.token == vandaro::LoginReplyToken::Unknown))
        std::abort();
    return 0;
}
