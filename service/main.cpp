// vandaro-service: the reference album service. Takes logins and album uploads on one TCP
// port, keeps each album in a folder of the data folder, and shows it as a web page.
//
//   vandaro-service [options] DATA_DIR PORT      (PORT 0: pick a free port)
//
// Prints the port it listens on as the first line of its output, then stays quiet unless
// --log is given. Stops on SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "service/Server.h"

namespace {

void Usage() {
    std::fprintf(
        stderr,
        "usage: vandaro-service [options] DATA_DIR PORT\n"
        "  --bind ADDR          IPv4 address to listen on (127.0.0.1)\n"
        "  --public-host NAME   host named in the login reply and album addresses\n"
        "  --upload-path PATH   path that takes uploads (/upload)\n"
        "  --max-files N --max-width N --max-height N --quality N --expiry N\n"
        "                       values of the login reply (50 1024 768 85 30)\n"
        "  --min-version N      ask older clients to upgrade (VDRUPG)\n"
        "  --refuse TEXT        refuse every login with TEXT (VDRERR)\n"
        "  --busy TEXT          ask every login to come back later with TEXT (VDRTMP)\n"
        "  --max-body BYTES --max-part BYTES --max-field BYTES --max-texts BYTES\n"
        "                       upload limits: body, one file, one text, all texts\n"
        "                       (the expiry counts days; 0: albums never expire)\n"
        "  --idle-timeout MS    drop a connection silent for this long (10000)\n"
        "  --head-timeout MS    drop a connection whose request head takes longer (10000)\n"
        "  --body-pace BYTES MS after its head, a request must move BYTES every MS either\n"
        "                       way (16384 10000)\n"
        "  --max-connections N  connections open at once (4096)\n"
        "  --max-workers N      requests worked on at once (32)\n"
        "  --expiry-sweep MS    look for expired albums this often (60000)\n"
        "  --log                one line per request on stderr\n");
}

// Takes the text only when strtoll consumed all of it and the value lies in low..high, ends
// included; out stays untouched on failure. "80x" stops at the x and "" converts nothing, so both
// are refused.
bool ParseInt(const char* text, long long low, long long high, long long* out) {
    char* end = nullptr;
    // strtoll reports overflow through errno and never clears it, so a leftover error would make a
    // good number look bad.
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    vandaro::service::Config config;
    std::string positional[2];
    int positionals = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Steps i past the value, so the loop does not read it again as an option. The next
        // argument is taken whatever it looks like: --refuse --log refuses logins with the text
        // "--log". A missing value ends the process with status 2, before any server exists.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vandaro-service: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        // The bounds given by the callers below keep the casts lossless: the int options stay at
        // or under 86400000, and the byte limits, which go up to 1ll << 40, are cast to uint64_t.
        auto number = [&](long long low, long long high) -> long long {
            const char* text = value();
            long long v = 0;
            if (!ParseInt(text, low, high, &v)) {
                std::fprintf(stderr, "vandaro-service: bad value for %s: %s\n", arg.c_str(), text);
                std::exit(2);
            }
            return v;
        };
        if (arg == "--log")
            config.log = true;
        else if (arg == "--bind")
            config.bindAddress = value();
        else if (arg == "--public-host")
            config.publicHost = value();
        else if (arg == "--upload-path")
            config.uploadPath = value();
        else if (arg == "--max-files")
            config.maxFiles = static_cast<int>(number(1, 100000));
        else if (arg == "--max-width")
            config.maxWidth = static_cast<int>(number(1, 100000));
        else if (arg == "--max-height")
            config.maxHeight = static_cast<int>(number(1, 100000));
        else if (arg == "--quality")
            config.imageQuality = static_cast<int>(number(0, 100));
        else if (arg == "--expiry")
            config.expiry = static_cast<int>(number(0, 100000));
        else if (arg == "--min-version")
            config.minVersion = static_cast<int>(number(0, 1000000));
        else if (arg == "--refuse")
            config.refuseMessage = value();
        else if (arg == "--busy")
            config.busyMessage = value();
        else if (arg == "--max-body")
            config.maxBody = static_cast<uint64_t>(number(1, 1ll << 40));
        else if (arg == "--max-part")
            config.maxPart = static_cast<uint64_t>(number(1, 1ll << 40));
        else if (arg == "--max-field")
            config.maxField = static_cast<uint64_t>(number(1, 1ll << 30));
        else if (arg == "--max-texts")
            config.maxTexts = static_cast<uint64_t>(number(1, 1ll << 30));
        else if (arg == "--idle-timeout")
            config.idleTimeoutMs = static_cast<int>(number(1, 3600000));
        else if (arg == "--head-timeout")
            config.headTimeoutMs = static_cast<int>(number(1, 3600000));
        else if (arg == "--body-pace") {
            // Two values follow this option and each number call takes one, so these statements
            // must keep their order: bytes first, then milliseconds.
            config.bodyPaceBytes = static_cast<uint64_t>(number(1, 1ll << 30));
            config.bodyPaceMs = static_cast<int>(number(1, 3600000));
        } else if (arg == "--max-connections")
            config.maxConnections = static_cast<int>(number(1, 1000000));
        else if (arg == "--max-workers")
            config.maxWorkers = static_cast<int>(number(1, 10000));
        else if (arg == "--expiry-sweep")
            config.expirySweepMs = static_cast<int>(number(1, 86400000));
        else if (arg == "-h" || arg == "--help") {
            // Help ends the run at once, so arguments after it are not looked at, while a bad one
            // before it has already stopped the program with status 2.
            Usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            // A lone "-" does not get here but counts as a positional argument. A port of -1 does,
            // and so is reported as an unknown option.
            std::fprintf(stderr, "vandaro-service: unknown option %s\n", arg.c_str());
            Usage();
            return 2;
        } else if (positionals < 2)
            positional[positionals++] = arg;
        else {
            Usage();
            return 2;
        }
    }
    long long port = 0;
    if (positionals != 2 || !ParseInt(positional[1].c_str(), 0, 65535, &port)) {
        Usage();
        return 2;
    }
    config.dataDir = positional[0];
    config.port = static_cast<int>(port);

    // Signals are taken by sigwait on this thread alone; the server's threads never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit the mask of the thread that makes them, so this must come before the
    // server starts any. A signal that arrives during Start stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the peer has closed would otherwise kill the process by SIGPIPE;
    // with the signal ignored, the write fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);

    // Each open connection takes a descriptor: allow as many as the system lets this process.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        // A process may raise its soft limit as far as the hard one without privileges. If the
        // call fails, the service goes on with the limit it had.
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    vandaro::service::Server server(config);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "vandaro-service: %s\n", error.c_str());
        return 1;
    }
    std::printf("%d\n", server.Port());
    // Into a pipe or file stdout is buffered in blocks, and sigwait below blocks for the whole
    // run: without the flush a reader waiting for the port would not get it.
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    // The two signals remain blocked here, so a second one does not cut Stop short.
    server.Stop();
    return 0;
}
