#include "client/LoginReply.h"

#include <cstring>

#include "client/Text.h"

namespace vandaro {
namespace {

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* SkipWhite(const char* p) {
    while (IsWhite(*p)) ++p;
    return p;
}

// A "%s" field: skips white space, then takes the run of non-white characters. Fails on an empty
// run or one that does not fit the field.
bool ParseText(const char*& p, char (&field)[kLoginTextField]) {
    const char* start = SkipWhite(p);
    const char* end = start;
    while (*end && !IsWhite(*end)) ++end;
    size_t length = static_cast<size_t>(end - start);
    if (length == 0 || length >= sizeof field) return false;
    std::memcpy(field, start, length);
    field[length] = '\0';
    p = end;
    return true;
}

// A "%d" field: skips white space, then an optional sign and at least one decimal digit whose
// value fits in 32 bits. Stops at the first character that is not a digit.
bool ParseNumber(const char*& p, int32_t& value) {
    const char* q = SkipWhite(p);
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (*q < '0' || *q > '9') return false;
    int64_t magnitude = 0;
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    while (*q >= '0' && *q <= '9') {
        magnitude = magnitude * 10 + (*q - '0');
        if (magnitude > limit) return false;
        ++q;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    p = q;
    return true;
}

void ParseOkFields(const char* p, LoginReply* reply) {
    int32_t* numbers[] = {&reply->maxFiles, &reply->maxWidth, &reply->maxHeight,
                          &reply->imageQuality, &reply->expiry, &reply->uploadPort};
    if (!ParseText(p, reply->uploadHost)) return;
    reply->fieldCount = 1;
    if (!ParseText(p, reply->uploadPath)) return;
    reply->fieldCount = 2;
    for (int32_t* number : numbers) {
        if (!ParseNumber(p, *number)) return;
        ++reply->fieldCount;
    }
}

}  // namespace

void ParseLoginReply(const char* line, LoginReply* reply) {
    std::memset(reply, 0, sizeof *reply);
    reply->token = LoginReplyToken::Unknown;
    size_t length = std::strlen(line);
    if (length < static_cast<size_t>(kLoginTokenLength)) return;
    static const struct {
        const char* text;
        LoginReplyToken token;
    } kTokens[] = {{"VDROK!", LoginReplyToken::Ok},
                   {"VDRERR", LoginReplyToken::Error},
                   {"VDRTMP", LoginReplyToken::Tmp},
                   {"VDRUPG", LoginReplyToken::Upgrade}};
    for (const auto& t : kTokens) {
        if (std::memcmp(line, t.text, kLoginTokenLength) == 0) {
            reply->token = t.token;
            break;
        }
    }
    size_t rest = length - kLoginTokenLength;
    switch (reply->token) {
    case LoginReplyToken::Ok:
        reply->longEnough = rest >= static_cast<size_t>(kLoginOkMinRest);
        if (reply->longEnough) ParseOkFields(line + kLoginFieldsStart, reply);
        break;
    case LoginReplyToken::Error:
    case LoginReplyToken::Tmp:
    case LoginReplyToken::Upgrade:
        reply->hasMessage = rest > 0;
        if (reply->hasMessage) CopyText(reply->message, line + kLoginFieldsStart);
        break;
    case LoginReplyToken::Unknown:
        break;
    }
}

}  // namespace vandaro
