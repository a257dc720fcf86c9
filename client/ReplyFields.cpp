/*
 * Cuts text and number fields off a reply line through a cursor that moves only on success, so a
 * failed field leaves both cursor and output as they were.
 */
#include "client/ReplyFields.h"

#include <cstring>

namespace vandaro {
namespace {

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* SkipWhite(const char* p) {
    while (IsWhite(*p)) ++p;
    return p;
}

}  // namespace

bool ParseReplyText(const char*& p, char* field, size_t size) {
    const char* start = SkipWhite(p);
    const char* end = start;
    while (*end && !IsWhite(*end)) ++end;
    size_t length = static_cast<size_t>(end - start);
    if (length == 0 || length >= size) return false;
    std::memcpy(field, start, length);
    field[length] = '\0';
    p = end;
    return true;
}

bool ParseReplyNumber(const char*& p, int32_t& value) {
    const char* q = SkipWhite(p);
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (*q < '0' || *q > '9') return false;
    int64_t magnitude = 0;
    // The negative side reaches one further: -2147483648 parses, 2147483648 does not.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    while (*q >= '0' && *q <= '9') {
        magnitude = magnitude * 10 + (*q - '0');
        // Tested after each digit, so the 64-bit magnitude cannot overflow however long the run of
        // digits is.
        if (magnitude > limit) return false;
        ++q;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    p = q;
    return true;
}

}  // namespace vandaro
