// The program's two exchanges with the album service, the login and the upload, as a host runs
// them: waiting no longer than what the library already knows calls for, retrying what is
// transient, and saying what happened in a photographer's words.
//
// What is waited for: a name that does not resolve ends the login at once (the library says
// so); a refused connect would have the library's worker wait out its time-out for a service
// that may be starting, and this program does not wait (SetRefusedConnectWait(0)): it says
// "nothing listening at HOST:PORT" at once. A service that hangs up while the answer to an
// upload is awaited ends the wait too (the worker is stopped).
//
// What is retried (up to retries times, after pauses of 0.5, 1, 2, 4, 8, 8 ... seconds, each
// retry said on the progress line): a login answered "temporarily unavailable", and an upload
// whose connection was refused, reset or closed before the whole album body was sent. The
// service keeps only complete bodies, so such an upload stored nothing; an album whose body
// went whole is never sent again, whatever came after.
#ifndef VANDARO_TOOLS_VANDARO_SERVICEEXCHANGE_H
#define VANDARO_TOOLS_VANDARO_SERVICEEXCHANGE_H

#include <cstdint>
#include <string>

class Vandaro;

namespace vandaro::cli {

// The words for how an exchange ended: from the cause when the connection met something (no
// such host, nothing listening at host:port, not answering in time, closed the connection, did
// not answer as an album service, ...), else from the status (StatusWords: "login refused" is
// said only when the service sent a refusal).
std::string ExchangeWords(int status, int cause, const std::string& host, int port);

// --bwlimit: "off" gives 0 (no limit); else a rate in bytes a second, a whole number with an
// optional suffix k, M or G (1000, 1000000, 1000000000: as the progress line counts), at least
// 1k and at most 1G. false with *error set for anything else.
bool ParseBandwidth(const std::string& text, int64_t* bytesPerSecond, std::string* error);

// The library's pause after each 4096-byte chunk, in microseconds, that keeps an upload at or
// below bytesPerSecond; 0 (no pause) for 0.
int ChunkPauseFor(int64_t bytesPerSecond);

// The pause before retry number attempt (1, 2, ...), in milliseconds.
int RetryPauseMs(int attempt);

struct ExchangeResult {
    int status = 0;        // the library's final VANDARO_State
    int cause = 0;         // the exchange's VANDARO_Cause
    std::string words;     // what to tell the user when it failed; empty on success
    bool stopped = false;  // the user stopped it (Ctrl-C)
};

// Logs client in to host:port path with timeoutSeconds for each try, retrying "temporarily
// unavailable" up to retries times.
ExchangeResult LogIn(Vandaro& client, const std::string& host, const std::string& path, int port,
                     int timeoutSeconds, int retries);

// Uploads client's closed album with timeoutSeconds for each try and at most bytesPerSecond
// (0: no limit), retrying up to retries times an upload that cannot have been stored. Shows
// the upload's progress (and each retry) on the progress line.
ExchangeResult SendAlbum(Vandaro& client, int timeoutSeconds, int retries, int64_t bytesPerSecond);

}  // namespace vandaro::cli

#endif
