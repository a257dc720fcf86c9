// The login exchange of the album service: one request line without an HTTP version,
// "GET <path>?ver=<n>&langid=<id>", answered with one reply line.
#ifndef VANDARO_SERVICE_LOGINANSWER_H
#define VANDARO_SERVICE_LOGINANSWER_H

#include <string>
#include <string_view>

#include "service/Config.h"

namespace vandaro::service {

struct LoginRequest {
    std::string path;
    int version = 0;
    std::string langId;
};

// Parses a login request line (its line end already removed). Answers false, leaving
// *request partly filled, when the line is not "GET /path?..." with a decimal "ver" value.
bool ParseLoginRequest(std::string_view line, LoginRequest* request);

// The reply line, CR LF included, for a request line: "VDROK! <host> <path> <maxFiles>
// <maxWidth> <maxHeight> <quality> <expiry> <port>" when the login is accepted, else
// "VDRUPG", "VDRTMP" or "VDRERR" with a message, as the configuration says. port is the port
// the service listens on, which also takes the uploads.
std::string AnswerLogin(const Config& config, int port, std::string_view line);

}  // namespace vandaro::service

#endif
