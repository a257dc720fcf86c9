// vandaro-publish: the command-line host. Logs in to an album service and prints the limits
// the service names for albums.
//
//   vandaro-publish [options] HOST PORT
//
// Exit status: 0 when the login was accepted, 1 when it ended any other way, 2 on a usage
// error. Uses the library only through its public header, as any host does.
#include <vandaro/Vandaro.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Options {
    std::string host;
    int port = 0;
    std::string loginPath = "/login";
    std::string clientId = "en";
    std::string agent = "vandaro-publish 1.0";
    int timeout = 30;
    bool debug = false;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: vandaro-publish [options] HOST PORT\n"
                 "  --login-path PATH   login resource of the service (/login)\n"
                 "  --client-id ID      client identification sent at login (en)\n"
                 "  --agent TEXT        agent text of the album (vandaro-publish 1.0)\n"
                 "  --timeout SECONDS   connect time-out; 0: no limit (30)\n"
                 "  --debug             trace lines of the library on stderr\n");
}

bool ParseInt(const char* text, long low, long high, int* out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

const char* StatusName(VANDARO_State s) {
    switch (s) {
    case VANDARO_OK: return "ok";
    case VANDARO_LOGIN_CONNECTING: return "connecting";
    case VANDARO_LOGIN_CONNECTED: return "connected";
    case VANDARO_LOGIN_OK: return "login accepted";
    case VANDARO_LOGIN_TIMEOUT: return "no connection within the time-out";
    case VANDARO_LOGIN_FAILURE: return "login failed";
    case VANDARO_LOGIN_TMP: return "service temporarily unavailable";
    case VANDARO_LOGIN_UPG: return "the service asks for a newer program";
    case VANDARO_LOGIN_ABORTED: return "login aborted";
    case VANDARO_LOGIN_TERMINATED: return "login stopped";
    case VANDARO_ERR_PLUGINS: return "the plug-in manager did not start";
    default: return "unexpected status";
    }
}

void TraceToStderr(void*, const char* line) { std::fputs(line, stderr); }

bool ParseArguments(int argc, char** argv, Options* o) {
    int positionals = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--debug") {
            o->debug = true;
        } else if (arg == "--login-path" && hasValue) {
            o->loginPath = argv[++i];
        } else if (arg == "--client-id" && hasValue) {
            o->clientId = argv[++i];
        } else if (arg == "--agent" && hasValue) {
            o->agent = argv[++i];
        } else if (arg == "--timeout" && hasValue) {
            if (!ParseInt(argv[++i], -1, 3600, &o->timeout)) return false;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return false;
        } else if (positionals == 0) {
            o->host = arg;
            ++positionals;
        } else if (positionals == 1) {
            if (!ParseInt(arg.c_str(), 1, 65535, &o->port)) return false;
            ++positionals;
        } else {
            return false;
        }
    }
    return positionals == 2 && o->host.size() < 256 && o->loginPath.size() < 256;
}

// Polls the login until it ends; the status it ended in.
VANDARO_State WaitForLogin(Vandaro& client) {
    for (;;) {
        VANDARO_State s = client.GetStatus();
        if (s != VANDARO_LOGIN_CONNECTING && s != VANDARO_LOGIN_CONNECTED) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArguments(argc, argv, &options)) {
        Usage();
        return 2;
    }
    if (options.debug) VANDARO_SetTraceSink(TraceToStderr, nullptr);

    Vandaro client(options.clientId.c_str(), options.agent.c_str(), nullptr, nullptr, nullptr,
                   nullptr);
    if (client.GetStatus() != VANDARO_OK) {
        std::fprintf(stderr, "vandaro-publish: %s\n", StatusName(client.GetStatus()));
        return 1;
    }
    client.SetDebug(options.debug);

    std::printf("login: %s:%d%s\n", options.host.c_str(), options.port, options.loginPath.c_str());
    if (!client.Login(options.host.c_str(), options.loginPath.c_str(), options.port,
                      options.timeout)) {
        std::fprintf(stderr, "vandaro-publish: the login did not start\n");
        return 1;
    }
    VANDARO_State s = WaitForLogin(client);
    if (s != VANDARO_LOGIN_OK) {
        std::fprintf(stderr, "vandaro-publish: %s", StatusName(s));
        if (*client.GetLoginResponse()) std::fprintf(stderr, ": %s", client.GetLoginResponse());
        std::fprintf(stderr, "\n");
        return 1;
    }
    std::printf("login: accepted\n");
    std::printf("service limits:\n");
    std::printf("  files per album: %d\n", client.UploadGetMaxFiles());
    std::printf("  picture width:   %d\n", client.UploadGetMaxWidth());
    std::printf("  picture height:  %d\n", client.UploadGetMaxHeight());
    std::printf("  JPEG quality:    %d\n", client.UploadGetImageQuality());
    std::printf("  album expiry:    %d\n", client.UploadGetExpiry());
    return 0;
}
