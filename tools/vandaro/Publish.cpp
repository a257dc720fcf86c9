// vandaro publish: the main job of a host, through the public header alone. Logs in, opens an
// album, sets its texts, adds plain files and pictures, closes it, uploads it and prints its
// address; every picture is checked with IsSupportedImage before anything is sent, and one
// that fails later does not stop the others.
#include <vandaro/Vandaro.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/vandaro/AddPictures.h"
#include "tools/vandaro/Commands.h"
#include "tools/vandaro/ConfigFile.h"
#include "tools/vandaro/ExitCode.h"
#include "tools/vandaro/ClientSetup.h"
#include "tools/vandaro/ErrorStream.h"
#include "tools/vandaro/PictureList.h"
#include "tools/vandaro/PlugIns.h"
#include "tools/vandaro/ProgressBars.h"
#include "tools/vandaro/ServiceExchange.h"
#include "tools/vandaro/StatusWords.h"
#include "tools/vandaro/Terminal.h"
#include "tools/vandaro/VisibleText.h"

namespace vandaro::cli {

namespace {

struct PublishOptions {
    HostOptions host;
    std::string service, loginPath = "/login";
    int port = 80, timeout = 30, uploadTimeout = 60, threads = 0;
    std::string title, comment, style, userIdType, userId;
    std::string fromEmail, fromName, toEmail, toName, subject, message;
    std::vector<std::string> rotate, describe, files, pictures;
    bool levels = false, dryRun = false, quiet = false, json = false;
    int retries = 3;
    std::string bandwidth = "off";  // --bwlimit
    int64_t bytesPerSecond = 0;
    // The options given on the command line (they win over the configuration file).
    std::map<std::string, CLI::Option*> given;
};

// A skipped picture or file and why.
struct Skipped {
    std::string path;
    std::string reason;
};

// Takes a value from the configuration file where the command line gave none.
template <typename T>
void FromConfig(const PublishOptions& o, const char* option, std::optional<T> value, T* field) {
    auto it = o.given.find(option);
    if (value && (it == o.given.end() || it->second->count() == 0)) *field = *value;
}

bool ApplyConfig(const Config& config, PublishOptions& o, std::string* error) {
    auto number = [&](const char* section, const char* key, const char* option, int* field,
                      int64_t low, int64_t high) {
        auto value = config.Number(section, key);
        if (value && (*value < low || *value > high)) {
            *error = std::string("the configuration key ") + section + "." + key + " must be " +
                     std::to_string(low) + " to " + std::to_string(high);
            return false;
        }
        FromConfig<int>(o, option, value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt,
                        field);
        return true;
    };
    if (!number("service", "port", "--port", &o.port, 1, 65535) ||
        !number("service", "timeout", "--timeout", &o.timeout, -1, 3600) ||
        !number("service", "upload_timeout", "--upload-timeout", &o.uploadTimeout, -1, 3600) ||
        !number("publish", "threads", "--jobs", &o.threads, 0, 1024))
        return false;
    FromConfig(o, "--service", config.Text("service", "host"), &o.service);
    FromConfig(o, "--login-path", config.Text("service", "login_path"), &o.loginPath);
    FromConfig(o, "--style", config.Text("album", "style"), &o.style);
    FromConfig(o, "--user-id-type", config.Text("album", "user_id_type"), &o.userIdType);
    FromConfig(o, "--user-id", config.Text("album", "user_id"), &o.userId);
    FromConfig(o, "--from-email", config.Text("email", "from_email"), &o.fromEmail);
    FromConfig(o, "--from-name", config.Text("email", "from_name"), &o.fromName);
    FromConfig(o, "--to-email", config.Text("email", "to_email"), &o.toEmail);
    FromConfig(o, "--to-name", config.Text("email", "to_name"), &o.toName);
    if (auto answer = config.Text("publish", "quarantine"); answer && o.given["--quarantine"]->count() == 0) {
        if (*answer != "ask" && *answer != "yes" && *answer != "no") {
            *error = "the configuration key publish.quarantine must be \"ask\", \"yes\" or \"no\"";
            return false;
        }
        o.host.quarantine = *answer;
    }
    if (o.service.empty()) {
        *error = "no service named: give --service HOST or set service.host in " + Config::DefaultPath();
        return false;
    }
    return true;
}

// Parses "DEGREES" (every picture) or "NAME=DEGREES" (the picture whose path or file name is
// NAME) into *all or *byName; false for anything else.
bool ParseRotations(const std::vector<std::string>& specs, int* all,
                    std::map<std::string, int>* byName, std::string* error) {
    for (const std::string& spec : specs) {
        const size_t equals = spec.rfind('=');
        const std::string degrees = equals == std::string::npos ? spec : spec.substr(equals + 1);
        if (degrees != "0" && degrees != "90" && degrees != "180" && degrees != "270") {
            *error = "--rotate " + spec + ": the turn must be 0, 90, 180 or 270";
            return false;
        }
        if (equals == std::string::npos) *all = std::stoi(degrees);
        else (*byName)[spec.substr(0, equals)] = std::stoi(degrees);
    }
    return true;
}

bool ParseDescriptions(const std::vector<std::string>& specs,
                       std::map<std::string, std::string>* byName, std::string* error) {
    for (const std::string& spec : specs) {
        const size_t equals = spec.find('=');
        if (equals == std::string::npos || equals == 0) {
            *error = "--describe " + spec + ": give NAME=TEXT";
            return false;
        }
        (*byName)[spec.substr(0, equals)] = spec.substr(equals + 1);
    }
    return true;
}

template <typename V>
const V* Lookup(const std::map<std::string, V>& byName, const std::string& path) {
    auto it = byName.find(path);
    if (it == byName.end()) it = byName.find(FileNameOf(path));
    return it == byName.end() ? nullptr : &it->second;
}

class Publisher {
public:
    explicit Publisher(PublishOptions& o) : o_(o) {}

    int Run(const Config& config);

private:
    int Finish(int code, const std::string& error);
    void Say(const std::string& text) {
        if (!o_.json) std::printf("%s\n", text.c_str());
    }
    bool BuildAlbum(Vandaro& client);
    int Upload(Vandaro& client);

    PublishOptions& o_;
    std::vector<PictureJob> jobs_;
    std::vector<std::string> files_;
    std::vector<Skipped> skipped_;
    std::map<std::string, std::string> fileDescriptions_;
    nlohmann::json result_ = nlohmann::json::object();
    bool failures_ = false;
};

int Publisher::Finish(int code, const std::string& error) {
    if (!error.empty()) Message(error);
    if (code == kExitStopped) Message("stopped; nothing was left in the temporary folder");
    if (o_.json) {
        result_["exit"] = code;
        if (!error.empty()) result_["error"] = error;
        nlohmann::json pictures = nlohmann::json::array();
        for (const PictureJob& job : jobs_)
            pictures.push_back({{"path", job.path}, {"status", static_cast<int>(job.status)},
                                {"result", StatusWords(job.status)}});
        result_["pictures"] = pictures;
        nlohmann::json files = nlohmann::json::array();
        for (const std::string& f : files_) files.push_back(f);
        result_["files"] = files;
        nlohmann::json skipped = nlohmann::json::array();
        for (const Skipped& s : skipped_) skipped.push_back({{"path", s.path}, {"reason", s.reason}});
        result_["skipped"] = skipped;
        // Invalid UTF-8 in a file name becomes U+FFFD rather than ending the program.
        std::printf("%s\n", result_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    }
    return code;
}

int Publisher::Run(const Config& config) {
    std::string error;
    if (!ApplyConfig(config, o_, &error)) return Finish(kExitUsage, error);
    int rotateAll = 0;
    std::map<std::string, int> rotations;
    std::map<std::string, std::string>& descriptions = fileDescriptions_;
    if (!ParseRotations(o_.rotate, &rotateAll, &rotations, &error) ||
        !ParseDescriptions(o_.describe, &descriptions, &error) ||
        !ParseBandwidth(o_.bandwidth, &o_.bytesPerSecond, &error))
        return Finish(kExitUsage, error);

    SetProgressStyle(o_.json ? ProgressStyle::kNone : ChooseProgressStyle(o_.quiet));
    int code = kExitDone;
    std::unique_ptr<Vandaro> started = StartClient(o_.host, &code);
    if (!started) return Finish(code, "");
    Vandaro& client = *started;

    // Check everything before anything is sent.
    std::vector<std::string> problems;
    for (const std::string& path : ExpandPictures(o_.pictures, &problems)) {
        std::string why = FileProblem(path);
        if (why.empty() && !client.IsSupportedImage(path.c_str()))
            why = "no plug-in can read it as a picture";
        if (!why.empty()) {
            skipped_.push_back({path, why});
            continue;
        }
        PictureJob job;
        job.path = path;
        const int* turn = Lookup(rotations, path);
        job.rotation = turn ? *turn : rotateAll;
        job.autoLevels = o_.levels ? 1 : 0;
        if (const std::string* text = Lookup(descriptions, path)) job.description = *text;
        jobs_.push_back(job);
    }
    for (const std::string& p : problems) skipped_.push_back({p, "the folder cannot be read"});
    for (const std::string& path : o_.files) {
        std::string why = FileProblem(path);
        if (why.empty()) files_.push_back(path);
        else skipped_.push_back({path, why});
    }
    for (const Skipped& s : skipped_) Message("skipping " + Visible(s.path) + ": " + s.reason);
    if (jobs_.empty() && files_.empty() && o_.title.empty())
        return Finish(kExitUsage, "nothing to publish");
    if (o_.dryRun) {
        for (const PictureJob& job : jobs_) Say("picture " + Visible(job.path));
        for (const std::string& f : files_) Say("file " + Visible(f));
        return Finish(skipped_.empty() ? kExitDone : kExitSomeFailed, "");
    }

    Say("login: " + Visible(o_.service) + ":" + std::to_string(o_.port) + Visible(o_.loginPath));
    if (o_.service.size() > 255 || o_.loginPath.size() > 255)
        return Finish(kExitUsage, "the service's host name or login path is too long");
    const ExchangeResult login = LogIn(client, o_.service, o_.loginPath, o_.port, o_.timeout, o_.retries);
    if (login.stopped || StopRequested()) return Finish(kExitStopped, "");
    if (login.status != VANDARO_LOGIN_OK) {
        result_["login"] = login.words;
        return Finish(kExitLogin, "login to " + Visible(o_.service) + ":" + std::to_string(o_.port) +
                                      ": " + login.words);
    }
    Say("login: accepted; the service takes " + std::to_string(client.UploadGetMaxFiles()) +
        " files of at most " + std::to_string(client.UploadGetMaxWidth()) + "x" +
        std::to_string(client.UploadGetMaxHeight()) + " at quality " +
        std::to_string(client.UploadGetImageQuality()) + ", kept " +
        std::to_string(client.UploadGetExpiry()) + " days");

    // The service's file limit: plain files first, then pictures in order, the rest left out.
    const size_t limit = client.UploadGetMaxFiles() > 0 ? static_cast<size_t>(client.UploadGetMaxFiles()) : SIZE_MAX;
    while (files_.size() + jobs_.size() > limit) {
        std::string path;
        if (!jobs_.empty()) {
            path = jobs_.back().path;
            jobs_.pop_back();
        } else {
            path = files_.back();
            files_.pop_back();
        }
        const std::string why = "the service takes at most " + std::to_string(limit) + " files per album";
        Message("skipping " + Visible(path) + ": " + why);
        skipped_.push_back({path, why});
    }

    if (!BuildAlbum(client)) {
        if (StopRequested()) return Finish(kExitStopped, "");
        return Finish(kExitUpload, "");
    }
    const int uploaded = Upload(client);
    if (uploaded != kExitDone) return Finish(uploaded, "");
    const bool partial = failures_ || !skipped_.empty();
    return Finish(partial ? kExitSomeFailed : kExitDone, "");
}

bool Publisher::BuildAlbum(Vandaro& client) {
    auto check = [&](int ok, const std::string& what) {
        if (!ok) Message(what + ": " + StatusWords(client.GetStatus()));
        return ok != 0;
    };
    if (!check(client.AlbumOpen(), "cannot open the album")) return false;
    if (!o_.style.empty() && !check(client.AlbumSetStyle(o_.style.c_str()), "style")) return false;
    if (!o_.title.empty() && !check(client.AlbumSetTitle(o_.title.c_str()), "title")) return false;
    if (!o_.comment.empty() && !check(client.AlbumSetComment(o_.comment.c_str()), "comment"))
        return false;
    if (!o_.userId.empty() &&
        !check(client.AlbumSetUserid(o_.userIdType.c_str(), o_.userId.c_str()), "user id"))
        return false;
    for (const std::string& path : files_) {
        const std::string* text = Lookup(fileDescriptions_, path);
        if (!check(client.AlbumAddFile(path.c_str(), text ? text->c_str() : nullptr, 1), Visible(path))) {
            failures_ = true;
            continue;
        }
        Say("album: added " + Visible(path));
    }
    PictureProgress progress([&] {
        std::vector<std::string> names;
        for (const PictureJob& job : jobs_) names.push_back(job.path);
        return names;
    }());
    AddPictures(client, jobs_, o_.threads, progress);
    progress.Finish();
    if (StopRequested()) return false;
    for (const PictureJob& job : jobs_) {
        if (job.status == VANDARO_OK) {
            Say("album: added " + Visible(job.path));
        } else {
            failures_ = true;
            Message(Visible(job.path) + ": " + StatusWords(job.status));
        }
    }
    if (!check(client.AlbumEMail(o_.fromEmail.c_str(), o_.fromName.c_str(), o_.toEmail.c_str(),
                                 o_.toName.c_str(), o_.subject.c_str(), o_.message.c_str()),
               "e-mail fields"))
        return false;
    if (!check(client.AlbumClose(), "cannot close the album")) return false;
    Say("album: " + std::to_string(client.GetUploadSize()) + " bytes");
    return true;
}

int Publisher::Upload(Vandaro& client) {
    const ExchangeResult upload = SendAlbum(client, o_.uploadTimeout, o_.retries, o_.bytesPerSecond);
    if (upload.stopped || StopRequested()) return kExitStopped;
    if (upload.status != VANDARO_UPLOAD_OK) {
        Message("upload: " + upload.words);
        result_["upload"] = upload.words;
        return kExitUpload;
    }
    result_["address"] = client.GetAlbumURL();
    result_["key"] = client.GetAlbumKey();
    result_["expiry"] = client.GetAlbumExpiry();
    Say("album: key " + Visible(client.GetAlbumKey()) + ", expiry " + std::to_string(client.GetAlbumExpiry()));
    Say("album address: " + Visible(client.GetAlbumURL()));
    return kExitDone;
}

}  // namespace

CommandRun AddPublishCommand(CLI::App& program) {
    auto o = std::make_shared<PublishOptions>();
    CLI::App* c = program.add_subcommand(
        "publish", "log in, build an album of pictures and files, upload it, print its address");
    auto given = [&](CLI::Option* option) { o->given[option->get_name()] = option; return option; };
    given(c->add_option("--service", o->service, "host name of the album service (config: service.host)"));
    given(c->add_option("--port", o->port, "its port (config: service.port; 80)")->check(CLI::Range(1, 65535)));
    given(c->add_option("--login-path", o->loginPath, "its login resource (config: service.login_path; /login)"));
    given(c->add_option("--timeout", o->timeout,
                        "seconds the login may take, connection and answer; 0: no limit (30)")
              ->check(CLI::Range(-1, 3600)));
    c->add_option("--retries", o->retries,
                  "tries again after a transient failure (busy login, connection lost before the "
                  "album was sent whole), with growing pauses (3)")
        ->check(CLI::Range(0, 100));
    c->add_option("--bwlimit", o->bandwidth,
                  "RATE|off: at most RATE bytes a second for the upload (k, M, G: 1000s), or no limit (off)");
    given(c->add_option("--upload-timeout", o->uploadTimeout,
                        "seconds to wait for the upload's connection and answer; 0: no limit (60)")
              ->check(CLI::Range(-1, 3600)));
    given(c->add_option("-j,--jobs", o->threads, "pictures converted at once; 0: the machine's threads (0)")
              ->check(CLI::Range(0, 1024)));
    c->add_option("--title", o->title, "the album's title");
    c->add_option("--comment", o->comment, "the album's comment");
    given(c->add_option("--style", o->style, "the album's style (config: album.style)"));
    given(c->add_option("--user-id-type", o->userIdType, "kind of user id sent with the album"));
    given(c->add_option("--user-id", o->userId, "the user id sent with the album"));
    given(c->add_option("--from-email", o->fromEmail, "the notification's sender address"));
    given(c->add_option("--from-name", o->fromName, "the sender's name"));
    given(c->add_option("--to-email", o->toEmail, "the notification's recipient address"));
    given(c->add_option("--to-name", o->toName, "the recipient's name"));
    c->add_option("--subject", o->subject, "the notification's subject");
    c->add_option("--message", o->message, "the notification's text");
    c->add_option("--rotate", o->rotate,
                  "DEGREES for every picture, or NAME=DEGREES for one (0, 90, 180, 270 clockwise, "
                  "after the picture is upright)")
        ->allow_extra_args(false);
    c->add_flag("--levels", o->levels, "stretch the levels of every picture");
    c->add_option("--describe", o->describe,
                  "NAME=TEXT: the description of a picture or file (else its descript.ion entry, else its name)")
        ->allow_extra_args(false);
    c->add_option("--file", o->files, "a plain file to add as it is")
        ->allow_extra_args(false);
    c->add_flag("--dry-run", o->dryRun, "check the pictures and files, say what would be sent, stop");
    c->add_flag("-q,--quiet", o->quiet, "no progress display");
    c->add_flag("--json", o->json, "print one JSON result object on standard output, nothing else");
    AddHostOptions(*c, &o->host);
    o->given["--quarantine"] = c->get_option("--quarantine");
    c->add_option("pictures", o->pictures, "pictures, or folders of pictures (taken recursively in name order)");
    return [o](const Config& config) { return Publisher(*o).Run(config); };
}

}  // namespace vandaro::cli
