/*
 * Turns a numeric status into a phrase for the user by searching a fixed table from the top, and
 * hands a status without a row to the library.
 */
#include "tools/vandaro/StatusWords.h"

#include <vandaro/Vandaro.h>

namespace vandaro::cli {

namespace {

struct Words {
    int state;
    // Points at a string literal, which lives as long as the program, so callers may keep the
    // pointer but must not free it.
    const char* text;
};

// Row order carries no meaning while each state appears once; of two rows with the same state, the
// lower would never be reached. Login and upload have separate rows for similar outcomes, so the
// phrase tells which step ended.
constexpr Words kWords[] = {
    {VANDARO_OK, "done"},
    {VANDARO_LOGIN_CONNECTING, "connecting"},
    {VANDARO_LOGIN_CONNECTED, "connected, waiting for the service"},
    {VANDARO_LOGIN_OK, "login accepted"},
    {VANDARO_LOGIN_TIMEOUT, "the service could not be reached in time"},
    {VANDARO_LOGIN_FAILURE, "login refused"},
    {VANDARO_LOGIN_TMP, "the service is temporarily unavailable"},
    {VANDARO_LOGIN_UPG, "the service asks for a newer program"},
    {VANDARO_LOGIN_ABORTED, "login stopped"},
    {VANDARO_LOGIN_TERMINATED, "login stopped by force"},
    {VANDARO_UPLOAD_CONNECTING, "connecting for the upload"},
    {VANDARO_UPLOAD_CONNECTED, "connected for the upload"},
    {VANDARO_UPLOAD_SENDING, "sending the album"},
    {VANDARO_UPLOAD_WAITING, "waiting for the service's answer"},
    {VANDARO_UPLOAD_OK, "album stored"},
    {VANDARO_UPLOAD_TIMEOUT, "the upload timed out"},
    {VANDARO_UPLOAD_FAILURE, "the service refused the album"},
    {VANDARO_UPLOAD_BADREPLY, "the service's answer could not be read"},
    {VANDARO_UPLOAD_ABORTED, "upload stopped"},
    {VANDARO_UPLOAD_TERMINATED, "upload stopped by force"},
    {VANDARO_ALBUM_NOT_OPEN, "the album is not open"},
    {VANDARO_ERR_PLUGINS, "the picture plug-ins did not start"},
    {VANDARO_ERR_IMAGE, "cannot read the picture"},
    {VANDARO_ERR_ENCODE, "cannot write the album picture"},
    {VANDARO_ERR_FILE, "cannot write the album's temporary files"},
    {VANDARO_ERR_STOPPED, "not converted: stopped"},
};

}  // namespace

const char* StatusWords(int state) {
    // Compares for equality only, so gaps, negative numbers and unknown values need no range
    // check.
    for (const Words& w : kWords)
        if (w.state == state) return w.text;
    return VANDARO_StateText(state);  // a status newer than this table: the library's own text
}

}  // namespace vandaro::cli
