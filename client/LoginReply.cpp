#include "client/LoginReply.h"

#include <cstring>

#include "client/ReplyFields.h"
#include "client/Text.h"

namespace vandaro {
namespace {

void ParseOkFields(const char* p, LoginReply* reply) {
    int32_t* numbers[] = {&reply->maxFiles,     &reply->maxWidth, &reply->maxHeight,
                          &reply->imageQuality, &reply->expiry,   &reply->uploadPort};
    if (!ParseReplyText(p, reply->uploadHost, sizeof reply->uploadHost)) return;
    reply->fieldCount = 1;
    if (!ParseReplyText(p, reply->uploadPath, sizeof reply->uploadPath)) return;
    reply->fieldCount = 2;
    for (int32_t* number : numbers) {
        if (!ParseReplyNumber(p, *number)) return;
        ++reply->fieldCount;
    }
}

}  // namespace

void ParseLoginReply(const char* line, LoginReply* reply) {
    std::memset(reply, 0, sizeof *reply);
    reply->token = LoginReplyToken::Unknown;
    size_t length = std::strlen(line);
    // Keeps the six-byte compare inside the line and the subtraction for rest from wrapping below
    // zero.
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
        // For a seven-character line rest is 1 and the copy starts at the NUL, giving an empty
        // message.
        if (reply->hasMessage) CopyText(reply->message, line + kLoginFieldsStart);
        break;
    case LoginReplyToken::Unknown:
        break;
    }
}

}  // namespace vandaro
