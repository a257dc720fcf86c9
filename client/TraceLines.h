// The client's trace points: every line the client object, the login and the upload workers
// write when the debug switch is on, as printf formats. Hosts and tests read these lines, so
// their texts are part of the behaviour; change them here or not at all.
#ifndef VANDARO_CLIENT_TRACELINES_H
#define VANDARO_CLIENT_TRACELINES_H

#include "platform/Trace.h"

// Writes a trace line when the debug switch of the client object self is on.
#define VANDARO_CLIENT_TRACE(self, ...)                   \
    do {                                                  \
        if ((self)->debug) ::vandaro::Trace(__VA_ARGS__); \
    } while (0)

namespace vandaro::trace {

// The client object.
constexpr char kInit[] = "VDRLIB %s: Init, (Compiled: %s, %s)\n";  // version, date, time
constexpr char kAlbumClose[] = "AlbumClose():UploadSize=%lu\n";
constexpr char kAlbumAddImage[] = "AlbumAddImage(%s):%d\n";  // picture path, conversion status

// The login worker.
constexpr char kLoginAborted[] = "LoginThread():VANDARO_LOGIN_ABORTED:%d\n";  // abort point
constexpr char kLoginConnecting[] = "Vandaro_LoginThread():VANDARO_LOGIN_CONNECTING: %d\n";
constexpr char kLoginTimeout[] = "Vandaro_LoginThread():VANDARO_LOGIN_TIMEOUT\n";
constexpr char kLoginConnected[] = "Vandaro_LoginThread():VANDARO_LOGIN_CONNECTED\n";
constexpr char kLoginFailure[] = "Vandaro_LoginThread():VANDARO_LOGIN_FAILURE\n";
constexpr char kLoginResponse[] = "Vandaro_LoginThread():Response=[%s]\n";
// upload host and path, files, width, height, quality, expiry, upload port
constexpr char kLoginLimits[] = "*Vandaro_LoginThread():%s %s %d %d %d %d %d %d\n";
constexpr char kLoginOk[] = "Vandaro_LoginThread():VANDARO_LOGIN_OK\n";
constexpr char kLoginRefused[] = "LoginThread():ERROR:{%s}\n";

// The upload worker.
constexpr char kUploadTarget[] = "UploadThread():%d:%s\n";                       // port, host
constexpr char kUploadAborted[] = "UploadThread():VANDARO_UPLOAD_ABORTED:%d\n";  // abort point
constexpr char kUploadTimeout[] = "UploadThread():VANDARO_UPLOAD_TIMEOUT\n";
constexpr char kUploadConnecting[] = "UploadThread():VANDARO_UPLOAD_CONNECTING: %d\n";
constexpr char kUploadConnected[] = "UploadThread():VANDARO_UPLOAD_CONNECTED\n";
constexpr char kUploadFailure[] = "UploadThread():VANDARO_UPLOAD_FAILURE\n";
constexpr char kUploadHead[] = "UploadThread():\n\n%s\n\n";
constexpr char kUploadChunkRead[] = "UploadThread():dwBytesDone=%lu, dwRead=%lu\n";
constexpr char kUploadChunkSent[] = "UploadThread(%d):%lu,%lu\n";  // point, read, sent
constexpr char kUploadSendTimeout[] = "UploadThread():VANDARO_UPLOAD_TIMEOUT:BUFFER\n";
constexpr char kUploadBodySent[] = "UploadThread(%d):\n";  // point
constexpr char kUploadPadding[] = "UploadThread():Padding 2 LF\n";
constexpr char kUploadReplyLine[] = "UploadThread():R=[%s]\n";
constexpr char kUploadRefused[] = "UploadThread():ERROR:{%s}\n";

}  // namespace vandaro::trace

#endif
