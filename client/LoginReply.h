// The login reply line and its parser.
//
// The reply is the first line the service sends (at most 254 characters). Its first six
// characters are the token, compared case-sensitively; the seventh is a separator, skipped
// whatever it is; the fields begin at the eighth:
//   "VDROK!"  uploadHost uploadPath maxFiles maxWidth maxHeight imageQuality expiry uploadPort
//   "VDRERR", "VDRTMP", "VDRUPG"  a message up to the end of the line
// The "VDROK!" fields are read as a scanf "%s %s %d %d %d %d %d %d" would, field by field,
// but bounded: a text field is a run of non-white characters that must fit its 256-byte field,
// and a number is an optional sign and decimal digits that must fit in 32 bits. Parsing stops
// at the first field that does not parse; the fields before it count. What follows the eighth
// field is ignored.
#ifndef VANDARO_CLIENT_LOGINREPLY_H
#define VANDARO_CLIENT_LOGINREPLY_H

#include <cstdint>

namespace vandaro {

enum class LoginReplyToken { Ok, Error, Tmp, Upgrade, Unknown };

// Length of a token, and where the fields begin.
constexpr int kLoginTokenLength = 6;
constexpr int kLoginFieldsStart = 7;
// Fields of an accepted login, and the least length of the line after its token (eight
// one-character fields with their separators).
constexpr int kLoginOkFieldCount = 8;
constexpr int kLoginOkMinRest = 16;
constexpr int kLoginTextField = 256;

struct LoginReply {
    LoginReplyToken token;
    // "VDROK!": the line after the token is at least kLoginOkMinRest characters, so the fields
    // were parsed; fieldCount of them (0 to 8, in the order below) hold values.
    bool longEnough;
    int fieldCount;
    char uploadHost[kLoginTextField];
    char uploadPath[kLoginTextField];
    int32_t maxFiles;
    int32_t maxWidth;
    int32_t maxHeight;
    int32_t imageQuality;
    int32_t expiry;
    int32_t uploadPort;
    // "VDRERR", "VDRTMP", "VDRUPG": the line goes on after the token; message then holds at
    // most 255 characters of it from the eighth character on (empty when the line ends at the
    // separator).
    bool hasMessage;
    char message[kLoginTextField];
};

// Parses one NUL-terminated reply line into *reply, every field of which it writes (texts
// empty, numbers 0 where the line gives nothing). Never reads past the line's NUL, never
// writes past a field.
void ParseLoginReply(const char* line, LoginReply* reply);

}  // namespace vandaro

#endif
