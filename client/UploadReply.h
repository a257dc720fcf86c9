// The lines of the upload reply and their parser.
//
// The service answers with an HTTP response; of its lines only those that begin with one of
// two tokens (compared case-sensitively) count. As in the login reply the seventh character is
// a separator, skipped whatever it is, and the fields begin at the eighth:
//   "VDRURL"  expiry key url   (read as "%d %s %s"; at least 5 characters after the token)
//   "VDRERR"  a message up to the end of the line
// The key must fit albumKey (32 characters) and the address albumURL (255). A longer key is
// refused rather than cut: a cut key would name another album, so the line counts as one that
// does not parse (the expiry before it keeps its value).
#ifndef VANDARO_CLIENT_UPLOADREPLY_H
#define VANDARO_CLIENT_UPLOADREPLY_H

#include <cstdint>

namespace vandaro {

enum class UploadReplyToken { Url, Error, Other };

constexpr int kUploadUrlMinRest = 5;
constexpr int kUploadUrlFieldCount = 3;
constexpr int kAlbumKeyField = 33;
constexpr int kAlbumUrlField = 256;
constexpr int kUploadMessageField = 256;

struct UploadReply {
    UploadReplyToken token;
    // "VDRURL": the line is long enough to parse, and fieldCount fields (0 to 3, in the order
    // below) hold values.
    bool longEnough;
    int fieldCount;
    int32_t expiry;
    char key[kAlbumKeyField];
    char url[kAlbumUrlField];
    // "VDRERR": the line goes on after the token; message holds at most 255 characters of it
    // from the eighth on.
    bool hasMessage;
    char message[kUploadMessageField];
};

// Parses one NUL-terminated line into *reply, writing every field of it. Never reads past the
// line's NUL, never writes past a field.
void ParseUploadReply(const char* line, UploadReply* reply);

}  // namespace vandaro

#endif
