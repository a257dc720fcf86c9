/*
 * Sorts a reply line by its first six characters and fills the reply step by step, so fieldCount
 * tells the caller how far parsing got.
 */
#include "client/UploadReply.h"

#include <cstring>

#include "client/ReplyFields.h"
#include "client/Text.h"

namespace vandaro {

void ParseUploadReply(const char* line, UploadReply* reply) {
    // Every early return below thus leaves empty texts and zero counts.
    std::memset(reply, 0, sizeof *reply);
    reply->token = UploadReplyToken::Other;
    size_t length = std::strlen(line);
    if (length < 6) return;
    // Counts the separator too: "VDRURL 1 k u" has 12 characters, so rest is 6.
    size_t rest = length - 6;
    if (std::memcmp(line, "VDRURL", 6) == 0) {
        reply->token = UploadReplyToken::Url;
        reply->longEnough = rest >= static_cast<size_t>(kUploadUrlMinRest);
        if (!reply->longEnough) return;
        const char* p = line + 7;
        if (!ParseReplyNumber(p, reply->expiry)) return;
        reply->fieldCount = 1;
        if (!ParseReplyText(p, reply->key, sizeof reply->key)) return;
        reply->fieldCount = 2;
        if (!ParseReplyText(p, reply->url, sizeof reply->url)) return;
        reply->fieldCount = 3;
    } else if (std::memcmp(line, "VDRERR", 6) == 0) {
        reply->token = UploadReplyToken::Error;
        reply->hasMessage = rest > 0;
        // With rest 1, line + 7 is the NUL and message stays empty though hasMessage is true.
        if (reply->hasMessage) CopyText(reply->message, line + 7);
    }
}

}  // namespace vandaro
