/* The states of a Vandaro client (GetStatus) and the causes of its exchanges (GetExchangeCause),
 * with their texts: the one list of each. A host that only reads them (a log reader, a language
 * binding) needs this header alone. */
#ifndef VANDARO_STATE_H
#define VANDARO_STATE_H

#include <cstdint>

#include "vandaro/Host.h"

/* The client's one status value: the progress of a worker and the result of the host's last
 * operation; whoever writes last wins. VANDARO_STATE_LIST holds every state once, with its
 * value and its text: the enum below and VANDARO_StateText are both made from it, so a state
 * and its text cannot drift apart. X(name, value, text). */
#define VANDARO_STATE_LIST(X)                                                                  \
    X(VANDARO_OK, 0, "nothing running; the last operation succeeded")                          \
    X(VANDARO_LOGIN_CONNECTING, 1, "login worker started and connecting")                      \
    X(VANDARO_LOGIN_CONNECTED, 2, "connected; login request sent, reply awaited")              \
    X(VANDARO_LOGIN_OK, 3, "login accepted; limits and upload target stored")                  \
    X(VANDARO_LOGIN_TIMEOUT, 4, "no connection or no reply line within the login time-out")    \
    X(VANDARO_LOGIN_FAILURE, 5, "login request not sent, no or unknown reply, or refused")     \
    X(VANDARO_LOGIN_TMP, 6, "login refused for now; GetLoginResponse() may say why")           \
    X(VANDARO_LOGIN_UPG, 7, "login refused: the client must be upgraded")                      \
    X(VANDARO_LOGIN_ABORTED, 8, "login aborted")                                               \
    X(VANDARO_LOGIN_TERMINATED, 9, "the login worker did not stop in time and was stopped")    \
    X(VANDARO_UPLOAD_CONNECTING, 10, "upload worker started and connecting")                   \
    X(VANDARO_UPLOAD_CONNECTED, 11, "connected; upload request head being sent")               \
    X(VANDARO_UPLOAD_SENDING, 12, "upload request head sent; album body being sent")           \
    X(VANDARO_UPLOAD_WAITING, 13, "album body sent; reply awaited")                            \
    X(VANDARO_UPLOAD_OK, 14, "album stored; expiry, key and address read")                     \
    X(VANDARO_UPLOAD_TIMEOUT, 15, "no connection, a chunk not taken, or no reply in time")     \
    X(VANDARO_UPLOAD_FAILURE, 16, "upload request head not accepted, or upload refused")       \
    X(VANDARO_UPLOAD_BADREPLY, 17, "the upload reply names an album but does not parse")       \
    X(VANDARO_UPLOAD_ABORTED, 18, "upload aborted")                                            \
    X(VANDARO_UPLOAD_TERMINATED, 19, "the upload worker did not stop in time and was stopped") \
    X(VANDARO_ALBUM_NOT_OPEN, 20, "refused because the album is not open")                     \
    X(VANDARO_ERR_PLUGINS, -1, "the plug-in manager did not start; the object is unusable")    \
    X(VANDARO_ERR_IMAGE, -2, "the picture could not be opened, decoded or scaled")             \
    X(VANDARO_ERR_ENCODE, -3, "the encoder plug-in failed")                                    \
    X(VANDARO_ERR_FILE, -4, "a temporary folder or the album body failed")                     \
    X(VANDARO_ERR_STOPPED, -5, "a picture of a batch not converted: the host stopped it")      \
    X(VANDARO_ERR_ARGUMENT, -6, "refused: a list is missing or a count is negative")

enum VANDARO_State : int32_t {
#define VANDARO_STATE_ENUM(name, value, text) name = value,
    VANDARO_STATE_LIST(VANDARO_STATE_ENUM)
#undef VANDARO_STATE_ENUM
};

/* What happened on the connection of the last login or upload (GetExchangeCause): the status
 * says how the exchange ended, the cause says why, so a host can tell a service that refused
 * from one that never answered. VANDARO_CAUSE_LIST holds every cause once, with its value and
 * text, as VANDARO_STATE_LIST does for the states; X(name, value, text). */
#define VANDARO_CAUSE_LIST(X)                                                                 \
    X(VANDARO_CAUSE_NONE, 0, "nothing went wrong on the connection")                          \
    X(VANDARO_CAUSE_NO_SUCH_HOST, 1, "the host name does not exist")                          \
    X(VANDARO_CAUSE_LOOKUP_FAILED, 2, "the host name could not be looked up")                 \
    X(VANDARO_CAUSE_REFUSED, 3, "the connection was refused: nothing listens at that port")   \
    X(VANDARO_CAUSE_UNREACHABLE, 4, "the host cannot be reached")                             \
    X(VANDARO_CAUSE_CONNECT_TIMEOUT, 5, "no connection within the time-out")                  \
    X(VANDARO_CAUSE_SEND_TIMEOUT, 6, "the peer did not take the request within its time-out") \
    X(VANDARO_CAUSE_CLOSED, 7, "the peer closed the connection")                              \
    X(VANDARO_CAUSE_RESET, 8, "the peer reset the connection")                                \
    X(VANDARO_CAUSE_REPLY_TIMEOUT, 9, "no reply line within the time-out")                    \
    X(VANDARO_CAUSE_BAD_REPLY, 10, "the reply is not an album service's")

enum VANDARO_Cause : int32_t {
#define VANDARO_CAUSE_ENUM(name, value, text) name = value,
    VANDARO_CAUSE_LIST(VANDARO_CAUSE_ENUM)
#undef VANDARO_CAUSE_ENUM
};

extern "C" {
/* The text of state (a VANDARO_State value) from VANDARO_STATE_LIST: a static English text
 * that stays valid for the life of the process; "unknown state" for any other value. */
VANDARO_API const char* VANDARO_StateText(int state);

/* The text of cause (a VANDARO_Cause value) from VANDARO_CAUSE_LIST, as VANDARO_StateText;
 * "unknown cause" for any other value. */
VANDARO_API const char* VANDARO_CauseText(int cause);
}

#endif
