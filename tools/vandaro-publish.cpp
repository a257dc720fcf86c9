// vandaro-publish: the command-line host. Logs in to an album service and prints the limits
// the service names for albums; given files (or a title), it then builds an album of them,
// uploads it with a progress display and prints the album's address.
//
//   vandaro-publish [options] HOST PORT [FILE...]
//
// A file's description is the --describe text given before it, else its entry in the
// "descript.ion" file of its folder, else its file name.
//
// Exit status: 0 when the login (and the upload, if any) was accepted, 1 when it ended any
// other way, 2 on a usage error. Uses the library only through its public header, as any host
// does.
#include <unistd.h>
#include <vandaro/Vandaro.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The defaults here are repeated in the text of Usage, so change both together. Host and port have
// no usable default; ParseArguments fails unless both are given.
struct Options {
    std::string host;
    int port = 0;
    std::string loginPath = "/login";
    std::string clientId = "en";
    std::string agent = "vandaro-publish 1.0";
    int timeout = 30;
    int uploadTimeout = 30;
    bool debug = false;
    // The album: its texts, its e-mail fields (empty: not sent), its files with their
    // descriptions (empty: looked up).
    std::string style, title, comment;
    std::string fromEmail, fromName, toEmail, toName, subject, message;
    std::vector<std::pair<std::string, std::string>> files;
    // A title alone is enough for an album without files. A comment, style or e-mail field alone
    // is not: the program then stops after printing the limits.
    bool HasAlbum() const { return !files.empty() || !title.empty(); }
};

void Usage() {
    std::fprintf(stderr,
                 "usage: vandaro-publish [options] HOST PORT [FILE...]\n"
                 "  --login-path PATH   login resource of the service (/login)\n"
                 "  --client-id ID      client identification sent at login (en)\n"
                 "  --agent TEXT        agent text of the album (vandaro-publish 1.0)\n"
                 "  --timeout SECONDS   connect time-out; 0: no limit (30)\n"
                 "  --upload-timeout SECONDS   upload time-out; 0: no limit (30)\n"
                 "  --title TEXT --comment TEXT --style TEXT   the album's texts\n"
                 "  --from-email ADDR --from-name NAME --to-email ADDR --to-name NAME\n"
                 "  --subject TEXT --message TEXT              the notification e-mail\n"
                 "  --describe TEXT     description of the next FILE (else descript.ion)\n"
                 "  --debug             trace lines of the library on stderr\n");
}

// Accepts a decimal number only if it fills the whole text and lies in low to high; *out stays
// untouched otherwise. A number too large for long is clamped by strtol and then fails the range
// check, as long as the bounds are narrower than long. The bounds must also fit an int for the
// cast below.
bool ParseInt(const char* text, long low, long high, int* out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // end == text means no digits were read, as with an empty text; a character left at end
    // refuses input such as "30s".
    if (end == text || *end != '\0' || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

// Answers string literals, so the result needs no freeing and stays valid. The words follow
// "vandaro-publish: " or a colon in the messages, hence the small letters and the missing full
// stop.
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
    case VANDARO_UPLOAD_CONNECTING: return "connecting for the upload";
    case VANDARO_UPLOAD_CONNECTED: return "connected for the upload";
    case VANDARO_UPLOAD_SENDING: return "sending the album";
    case VANDARO_UPLOAD_WAITING: return "waiting for the service's answer";
    case VANDARO_UPLOAD_OK: return "album stored";
    case VANDARO_UPLOAD_TIMEOUT: return "the upload timed out";
    case VANDARO_UPLOAD_FAILURE: return "the service refused the album";
    case VANDARO_UPLOAD_BADREPLY: return "the service's answer could not be read";
    case VANDARO_UPLOAD_ABORTED: return "upload aborted";
    case VANDARO_UPLOAD_TERMINATED: return "upload stopped";
    case VANDARO_ALBUM_NOT_OPEN: return "the album is not open";
    case VANDARO_ERR_FILE: return "an album file could not be made, written or read";
    case VANDARO_ERR_PLUGINS: return "the plug-in manager did not start";
    // Catches states without words of their own, so the callers can hand the result to printf
    // without a null check.
    default: return "unexpected status";
    }
}

// Writes the line as it comes and adds no newline. The unused first parameter is the data pointer,
// which main sets to null.
void TraceToStderr(void*, const char* line) { std::fputs(line, stderr); }

// Options may stand before, between or after the positionals, which are told apart by their count:
// host, then port, then files. False means a usage error, and o may by then be partly filled.
bool ParseArguments(int argc, char** argv, Options* o) {
    int positionals = 0;
    std::string describe;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option that is the last argument has no value; it then falls through to the branch
        // for unknown options and ends in a usage error.
        bool hasValue = i + 1 < argc;
        // Picks the string that a plain text option fills, or null for every other argument.
        // --describe goes into a local because it belongs to the next file and not to the options
        // as a whole.
        std::string* text = arg == "--title"        ? &o->title
                            : arg == "--comment"    ? &o->comment
                            : arg == "--style"      ? &o->style
                            : arg == "--from-email" ? &o->fromEmail
                            : arg == "--from-name"  ? &o->fromName
                            : arg == "--to-email"   ? &o->toEmail
                            : arg == "--to-name"    ? &o->toName
                            : arg == "--subject"    ? &o->subject
                            : arg == "--message"    ? &o->message
                            : arg == "--describe"   ? &describe
                                                    : nullptr;
        // The next argument is taken whatever it looks like: "--title --debug" sets the title to
        // "--debug" and does not turn tracing on.
        if (text && hasValue) {
            *text = argv[++i];
        } else if (arg == "--upload-timeout" && hasValue) {
            if (!ParseInt(argv[++i], -1, 3600, &o->uploadTimeout)) return false;
        } else if (arg == "--debug") {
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
            // Reached by unknown options and by options whose value is missing. A single "-" has
            // size 1 and so counts as a positional.
            return false;
        } else if (positionals == 0) {
            o->host = arg;
            ++positionals;
        } else if (positionals == 1) {
            // A port outside 1 to 65535, or one with trailing text, is a usage error and is not
            // taken as a file.
            if (!ParseInt(arg.c_str(), 1, 65535, &o->port)) return false;
            ++positionals;
        } else {
            // The pending description is used up here. With "--describe Dawn a.jpg b.jpg", a.jpg
            // gets "Dawn" and b.jpg gets an empty text, which leaves the lookup to the library.
            o->files.emplace_back(arg, describe);
            describe.clear();
        }
    }
    // Both HOST and PORT are required, files are not. Host and login path must each stay below 256
    // characters.
    return positionals == 2 && o->host.size() < 256 && o->loginPath.size() < 256;
}

// Polls the login until it ends; the status it ended in.
VANDARO_State WaitForLogin(Vandaro& client) {
    // The loop has no limit of its own; it relies on the library to leave the two connecting
    // states, for which Login was given the time-out.
    for (;;) {
        VANDARO_State s = client.GetStatus();
        if (s != VANDARO_LOGIN_CONNECTING && s != VANDARO_LOGIN_CONNECTED) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Builds the album from the options; false (with the reason printed) when an operation failed.
bool BuildAlbum(Vandaro& client, const Options& o) {
    // Reads the status straight after the failed call, before another call on the client can
    // change it, and turns the library's int result into a bool.
    auto check = [&](int ok, const std::string& what) {
        if (!ok)
            std::fprintf(stderr, "vandaro-publish: %s: %s\n", what.c_str(),
                         StatusName(client.GetStatus()));
        return ok != 0;
    };
    // The album must be opened before anything is set or added, and closed before its size is read
    // and it is uploaded. The first failure ends the build without a call to AlbumClose.
    if (!check(client.AlbumOpen(), "cannot open the album")) return false;
    if (!o.style.empty() && !check(client.AlbumSetStyle(o.style.c_str()), "style")) return false;
    if (!o.title.empty() && !check(client.AlbumSetTitle(o.title.c_str()), "title")) return false;
    if (!o.comment.empty() && !check(client.AlbumSetComment(o.comment.c_str()), "comment"))
        return false;
    // Files go in one by one in command-line order; one that cannot be added stops the build, and
    // the later ones are not tried.
    for (const auto& [path, description] : o.files) {
        if (!check(client.AlbumAddFile(path.c_str(), description.c_str(), 1), path)) return false;
        std::printf("album: added %s\n", path.c_str());
    }
    // Called even when all six fields are empty, unlike the texts above, which are skipped when
    // empty.
    if (!check(client.AlbumEMail(o.fromEmail.c_str(), o.fromName.c_str(), o.toEmail.c_str(),
                                 o.toName.c_str(), o.subject.c_str(), o.message.c_str()),
               "e-mail fields"))
        return false;
    if (!check(client.AlbumClose(), "cannot close the album")) return false;
    std::printf("album: %lu bytes\n", client.GetUploadSize());
    return true;
}

// Uploads the closed album, showing the percentage sent; the status it ended in.
VANDARO_State UploadAlbum(Vandaro& client, int timeout) {
    // When the upload does not start there is nothing to poll, and the status at once says why.
    if (!client.Upload(timeout)) return client.GetStatus();
    bool tty = isatty(STDOUT_FILENO);
    // No percentage is -1, so the first round prints even a progress of 0.
    int shown = -1;
    for (;;) {
        // The status is read before the progress, so in the last round the percentage printed was
        // fetched after the end state was seen.
        VANDARO_State s = client.GetStatus();
        int progress = client.GetUploadProgress();
        if (progress != shown) {
            // On a terminal the carriage return rewrites one line, and the width of 3 makes each
            // number cover the one before. Elsewhere each change gets its own line, which keeps a
            // log readable. Without the flush the terminal line could stay in the buffer, as it
            // has no newline.
            std::printf(tty ? "\rupload: %3d%%" : "upload: %d%%\n", progress);
            std::fflush(stdout);
            shown = progress;
        }
        // These four are the states of a running upload; any other, success or error, ends the
        // loop.
        if (s != VANDARO_UPLOAD_CONNECTING && s != VANDARO_UPLOAD_CONNECTED &&
            s != VANDARO_UPLOAD_SENDING && s != VANDARO_UPLOAD_WAITING) {
            // Moves off the line being rewritten, so that the next message does not land on top of
            // the percentage.
            if (tty) std::printf("\n");
            return s;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArguments(argc, argv, &options)) {
        Usage();
        return 2;
    }
    // Installed before the client is made, so that trace lines from its construction are shown
    // too.
    if (options.debug) VANDARO_SetTraceSink(TraceToStderr, nullptr);

    Vandaro client(options.clientId.c_str(), options.agent.c_str(), nullptr, nullptr, nullptr,
                   nullptr);
    // The constructor cannot return an error, so its outcome is read from the status before the
    // client is used.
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
        // The service's own words are added only when there are some; otherwise the line ends
        // after the status.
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
    // Without files or a title the run was only a login and a look at the limits, which counts as
    // success.
    if (!options.HasAlbum()) return 0;

    // BuildAlbum has already printed the reason, so nothing more is said here.
    if (!BuildAlbum(client, options)) return 1;
    s = UploadAlbum(client, options.uploadTimeout);
    if (s != VANDARO_UPLOAD_OK) {
        std::fprintf(stderr, "vandaro-publish: %s", StatusName(s));
        // The failure text is added only when the service refused the album; for other ends, such
        // as a time-out, the status words stand alone.
        if (s == VANDARO_UPLOAD_FAILURE && *client.GetUploadFailureMesg())
            std::fprintf(stderr, ": %s", client.GetUploadFailureMesg());
        std::fprintf(stderr, "\n");
        return 1;
    }
    std::printf("album: key %s, expiry %d\n", client.GetAlbumKey(), client.GetAlbumExpiry());
    std::printf("album address: %s\n", client.GetAlbumURL());
    return 0;
}
