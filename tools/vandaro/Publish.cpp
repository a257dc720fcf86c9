// vandaro publish: the main job of a host, through the public header (the program's helpers
// look at the plug-ins and the quarantine). Logs in, opens an album, sets its texts, adds
// plain files and pictures, closes it, uploads it and prints its address; every picture is
// checked with IsSupportedImage before anything is sent, and one that fails later does not
// stop the others.
#include <vandaro/Vandaro.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/HostTools.h"
#include "tools/vandaro/AddPictures.h"
#include "tools/vandaro/ClientSetup.h"
#include "tools/vandaro/Commands.h"
#include "tools/vandaro/ConfigFile.h"
#include "tools/vandaro/ErrorStream.h"
#include "tools/vandaro/ExitCode.h"
#include "tools/vandaro/JsonOutput.h"
#include "tools/vandaro/OptionValues.h"
#include "tools/vandaro/PictureList.h"
#include "tools/vandaro/PlugIns.h"
#include "tools/vandaro/ProgressBars.h"
#include "tools/vandaro/ServiceExchange.h"
#include "tools/vandaro/StatusWords.h"
#include "tools/vandaro/Terminal.h"
#include "tools/vandaro/VisibleText.h"

namespace vandaro::cli {

namespace {

// Values bound to the command line by AddPublishCommand, with the defaults that stand when neither
// it nor the configuration file gives one. The structure keeps changing during a run: ApplyConfig
// fills the gaps and Run stores the parsed rate.
struct PublishOptions {
    HostOptions host;
    std::string service, loginPath = "/login";
    int port = 80, timeout = 30, uploadTimeout = 60, threads = 0;
    int scaling = VANDARO_SCALING_FAITHFUL;
    std::string title, comment, style, userIdType, userId;
    std::string fromEmail, fromName, toEmail, toName, subject, message;
    std::vector<std::string> rotate, describe, files, pictures;
    std::string box;  // WIDTHxHEIGHT, at most the service's; empty: the service's
    int quality = 0;  // at most the service's; 0: the service's
    bool levels = false, dryRun = false, quiet = false, json = false;
    int retries = 3;
    std::string bandwidth = "off";  // --bwlimit
    // Parsed from bandwidth by ParseBandwidth in Run; 0 is no limit.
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
    // Whether the user gave an option is told by its count, not by comparing the field with its
    // default: --port 80 beside service.port = 8080 keeps 80. An option that is not in given
    // counts as not given.
    auto it = o.given.find(option);
    if (value && (it == o.given.end() || it->second->count() == 0)) *field = *value;
}

// Merges the configuration into o, numbers first, then texts, then the quarantine answer. On false
// *error says why, and fields merged before the bad key keep their new values; Run ends there.
bool ApplyConfig(const Config& config, PublishOptions& o, std::string* error) {
    // The bounds repeat the CLI::Range checks of the options, which see only the command line.
    // They are tested before FromConfig decides who wins, so a number out of range in the file
    // ends the run even when the option is given.
    auto number = [&](const char* section, const char* key, const char* option, int* field,
                      int64_t low, int64_t high) {
        auto value = config.Number(section, key);
        if (value && (*value < low || *value > high)) {
            *error = std::string("the configuration key ") + section + "." + key + " must be " +
                     std::to_string(low) + " to " + std::to_string(high);
            return false;
        }
        // The cast comes after the range check, so a large number in the file cannot be cut to a
        // valid-looking int.
        FromConfig<int>(o, option,
                        value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt, field);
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
    // Unlike the numbers, this value is looked at only when the command line gave no --quarantine.
    // The pointer in given must be set for this, which AddPublishCommand does.
    if (auto answer = config.Text("publish", "quarantine");
        answer && o.given["--quarantine"]->count() == 0) {
        if (*answer != "ask" && *answer != "yes" && *answer != "no") {
            *error = "the configuration key publish.quarantine must be \"ask\", \"yes\" or \"no\"";
            return false;
        }
        o.host.quarantine = *answer;
    }
    // Tested only after the merge, since either the option or the file may have named the host.
    if (o.service.empty()) {
        *error =
            "no service named: give --service HOST or set service.host in " + Config::DefaultPath();
        return false;
    }
    return true;
}

// Parses "DEGREES" (every picture) or "NAME=DEGREES" (the picture whose path or file name is
// NAME) into *all or *byName; false for anything else.
bool ParseRotations(const std::vector<std::string>& specs, int* all,
                    std::map<std::string, int>* byName, std::string* error) {
    for (const std::string& spec : specs) {
        // The last '=' splits, so a picture name may hold '=' itself: "a=b.jpg=90" turns "a=b.jpg"
        // by 90.
        const size_t equals = spec.rfind('=');
        const std::string degrees = equals == std::string::npos ? spec : spec.substr(equals + 1);
        // Compared as text, so "090" or "90x" is refused and std::stoi below gets nothing it could
        // throw on.
        if (degrees != "0" && degrees != "90" && degrees != "180" && degrees != "270") {
            *error = "--rotate " + spec + ": the turn must be 0, 90, 180 or 270";
            return false;
        }
        // A later spec replaces an earlier one for the same target: "90" followed by "180" turns
        // every picture by 180.
        if (equals == std::string::npos)
            *all = std::stoi(degrees);
        else
            (*byName)[spec.substr(0, equals)] = std::stoi(degrees);
    }
    return true;
}

// Splits each spec at its first '=', so the text may hold more of them: "a.jpg=x=1" describes
// "a.jpg" as "x=1". An empty text is accepted, an empty name is not, and the last text for a name
// wins.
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

// Finds the entry for a picture or file, by its whole path first and then by its file name. With
// entries for "x/a.jpg" and "a.jpg", the path "x/a.jpg" takes the first and "y/a.jpg" the second.
// The answer points into byName, or is null when neither matches.
template <typename V>
const V* Lookup(const std::map<std::string, V>& byName, const std::string& path) {
    auto it = byName.find(path);
    if (it == byName.end()) it = byName.find(FileNameOf(path));
    return it == byName.end() ? nullptr : &it->second;
}

// Warns about every NAME of "option NAME=..." that names none of paths (by path or file name):
// a misspelt name would otherwise leave its picture as it is without a word.
template <typename V>
void WarnUnmatched(const char* option, const std::map<std::string, V>& byName,
                   const std::vector<std::string>& paths) {
    for (const auto& [name, value] : byName) {
        // The same two comparisons as in Lookup, so a name warned about is one that Lookup would
        // find for none of these paths.
        bool found = false;
        for (const std::string& path : paths)
            found = found || path == name || FileNameOf(path) == name;
        if (!found)
            Message(std::string(option) + " " + Visible(name) +
                    "=...: no picture or file of the album is "
                    "named so; it is not used");
    }
}

// "1 picture", "2 files", "0 pictures".
std::string Counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One publish, from the merged options to the exit code. Run drives the steps in order and each of
// them leaves its outcome in the members: lists of what goes in or was left out, counters, and the
// JSON object. Finish turns these into the result, so a step that changes a list also changes what
// --json prints. An object is meant for one Run, as nothing is reset.
class Publisher {
public:
    explicit Publisher(PublishOptions& o) : o_(o) {}

    int Run(const Config& config);

private:
    int Finish(int code, const std::string& error);
    // A line about the run on standard output; none with --json or --quiet.
    void Say(const std::string& text) {
        if (!o_.json && !o_.quiet) std::printf("%s\n", text.c_str());
    }
    // A line of the result (the album's address, what a dry run would do): none with --json.
    void SayResult(const std::string& text) {
        if (!o_.json) std::printf("%s\n", text.c_str());
    }
    int DryRun();
    bool FitToService(Vandaro& client, std::string* error);
    bool BuildAlbum(Vandaro& client);
    void AddPicturesUpTo(Vandaro& client, size_t limit);
    int Upload(Vandaro& client);
    std::string Summary() const;

    // A reference: values merged from the configuration land in the caller's structure, which must
    // outlive the Publisher.
    PublishOptions& o_;
    // Pictures that passed the check, in album order. The conversion sets each status, and
    // AddPicturesUpTo cuts the list to the pictures that were tried.
    std::vector<PictureJob> jobs_;
    // At first the files that passed FileProblem; once BuildAlbum has gone through them, only
    // those the album took.
    std::vector<std::string> files_;
    // Entries left out without an attempt to add them: a failed check, an unreadable folder or the
    // service's file limit. One entry is enough to make a completed run end with kExitSomeFailed.
    std::vector<Skipped> skipped_;
    // All --describe entries. Pictures get their text copied into the job, but plain files are
    // looked up here later, in BuildAlbum.
    std::map<std::string, std::string> fileDescriptions_;
    // Gathers keys along the way (login, upload, address) and is printed once, by Finish.
    nlohmann::json result_ = nlohmann::json::object();
    // Set together with failed_ when a picture or file was tried and could not be added.
    bool failures_ = false;
    size_t filesAdded_ = 0, picturesAdded_ = 0, failed_ = 0;
    int boxWidth_ = 0, boxHeight_ = 0;  // --box
    bool dryRunResult_ = false;         // result_ holds the pictures a dry run would convert
    bool nothingAdded_ = false;         // every picture and file failed: nothing is sent
};

// The single way out of Run: each of its returns passes through here once, so --json prints one
// object whether the run succeeded, failed or was stopped. An empty error means there is no
// further text to report, as when the step has already shown its own message.
int Publisher::Finish(int code, const std::string& error) {
    if (!error.empty()) Message(error);
    if (code == kExitStopped) Message("stopped; nothing was left in the temporary folder");
    if (o_.json) {
        result_["exit"] = code;
        if (!error.empty()) result_["error"] = error;
        // DryRun has stored its own list under "pictures", with decoder and size; writing the
        // jobs' statuses here would replace it.
        if (!dryRunResult_) {
            // Started as an array so that an empty list prints as [] and not as null.
            nlohmann::json pictures = nlohmann::json::array();
            for (const PictureJob& job : jobs_)
                pictures.push_back({{"path", job.path},
                                    {"status", static_cast<int>(job.status)},
                                    {"result", StatusWords(job.status)}});
            result_["pictures"] = pictures;
        }
        nlohmann::json files = nlohmann::json::array();
        for (const std::string& f : files_) files.push_back(f);
        result_["files"] = files;
        nlohmann::json skipped = nlohmann::json::array();
        for (const Skipped& s : skipped_)
            skipped.push_back({{"path", s.path}, {"reason", s.reason}});
        result_["skipped"] = skipped;
        PrintJson(result_);
    }
    return code;
}

// Goes through the run in an order that puts the local checks before the network: options, client,
// pictures and files, then login, fitting to the service, album and upload. Whatever fails before
// LogIn has sent nothing.
int Publisher::Run(const Config& config) {
    std::string error;
    if (!ApplyConfig(config, o_, &error)) return Finish(kExitUsage, error);
    int rotateAll = 0;
    std::map<std::string, int> rotations;
    // An alias of the member, because BuildAlbum needs the texts for plain files after this
    // method's locals are out of reach. Rotations stay local, as they are copied into the picture
    // jobs.
    std::map<std::string, std::string>& descriptions = fileDescriptions_;
    if (!ParseRotations(o_.rotate, &rotateAll, &rotations, &error) ||
        !ParseDescriptions(o_.describe, &descriptions, &error) ||
        !ParseBandwidth(o_.bandwidth, &o_.bytesPerSecond, &error))
        return Finish(kExitUsage, error);
    // Without --box both sides stay 0, which FitToService and DryRun take as no box asked for.
    if (!o_.box.empty() && !ParseBox(o_.box, &boxWidth_, &boxHeight_))
        return Finish(kExitUsage, "--box " + Visible(o_.box) + ": give WIDTHxHEIGHT");

    // With --json the progress line is off whatever --quiet says.
    SetProgressStyle(o_.json ? ProgressStyle::kNone : ChooseProgressStyle(o_.quiet));
    int code = kExitDone;
    std::unique_ptr<Vandaro> started = StartClient(o_.host, &code);
    if (!started) return Finish(code, "");
    Vandaro& client = *started;

    // Check everything before anything is sent. A file given with --file is added as it is,
    // also when a folder of pictures holds it.
    // Two names of one file are told by their paths as the quarantine compares them.
    const auto same = [](const std::string& path) {
        // The result is a C string in a 4096 byte buffer, so it is rebuilt through c_str() to drop
        // the zeros behind it; comparing the whole buffer with a plain path would never match.
        // When the call answers 0, the path is compared as it was given.
        std::string text(4096, '\0');
        return VANDARO_QuarantinePath(path.c_str(), text.data(), static_cast<int>(text.size()))
                   ? std::string(text.c_str())
                   : path;
    };
    std::set<std::string> plainFiles;
    for (const std::string& path : o_.files) plainFiles.insert(same(path));
    std::vector<std::string> problems, paths;
    // A picture that is also given with --file is dropped here, or it would enter the album twice,
    // once converted and once as it is.
    for (const std::string& path : ExpandPictures(o_.pictures, &problems))
        if (!plainFiles.count(same(path))) paths.push_back(path);
    // The check decodes every picture (small): on as many threads as the conversion.
    const std::vector<std::string> whys = PictureProblems(client, paths, o_.threads);
    // Comes before the answers are used, so a run stopped during the check ends without reporting
    // pictures as skipped.
    if (StopRequested()) return Finish(kExitStopped, "");
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        if (!whys[i].empty()) {
            skipped_.push_back({path, whys[i]});
            continue;
        }
        PictureJob job;
        job.path = path;
        const int* turn = Lookup(rotations, path);
        // The pointer tells "no entry" from a turn of 0: with "90" and "a.jpg=0", a.jpg stays as
        // it is while the others turn by 90.
        job.rotation = turn ? *turn : rotateAll;
        job.autoLevels = o_.levels ? 1 : 0;
        if (const std::string* text = Lookup(descriptions, path)) job.description = *text;
        jobs_.push_back(job);
    }
    for (const std::string& p : problems) skipped_.push_back({p, "the folder cannot be read"});
    for (const std::string& path : o_.files) {
        std::string why = FileProblem(path);
        if (why.empty())
            files_.push_back(path);
        else
            skipped_.push_back({path, why});
    }
    for (const Skipped& s : skipped_) Message("skipping " + Visible(s.path) + ": " + s.reason);
    {
        // Only entries that passed the checks are named, so a NAME that fits nothing but a skipped
        // picture is warned about too.
        std::vector<std::string> named = files_;
        for (const PictureJob& job : jobs_) named.push_back(job.path);
        WarnUnmatched("--rotate", rotations, named);
        WarnUnmatched("--describe", descriptions, named);
    }
    // An album with nothing in it is never sent.
    if (jobs_.empty() && files_.empty())
        return Finish(kExitSomeFailed,
                      skipped_.empty()
                          ? "nothing to publish: give pictures, folders of pictures or --file FILE"
                          : "nothing to publish: no picture or file can be added (see above)");
    // Leaves before the first exchange with the service, but after all checks, so a dry run
    // reports the same skipped entries as a real one up to this point.
    if (o_.dryRun) return DryRun();

    Say("login: " + Visible(o_.service) + ":" + std::to_string(o_.port) + Visible(o_.loginPath));
    if (o_.service.size() > 255 || o_.loginPath.size() > 255)
        return Finish(kExitUsage, "the service's host name or login path is too long");
    const ExchangeResult login =
        LogIn(client, o_.service, o_.loginPath, o_.port, o_.timeout, o_.retries);
    // A stop is tested before the status: an aborted login does not end as accepted either, and
    // would otherwise be reported as a login failure.
    if (login.stopped || StopRequested()) return Finish(kExitStopped, "");
    if (login.status != VANDARO_LOGIN_OK) {
        result_["login"] = login.words;
        return Finish(kExitLogin, "login to " + Visible(o_.service) + ":" +
                                      std::to_string(o_.port) + ": " + login.words);
    }
    Say("login: accepted; the service takes " + std::to_string(client.UploadGetMaxFiles()) +
        " files of at most " + std::to_string(client.UploadGetMaxWidth()) + "x" +
        std::to_string(client.UploadGetMaxHeight()) + " at quality " +
        std::to_string(client.UploadGetImageQuality()) + ", kept " +
        std::to_string(client.UploadGetExpiry()) + " days");
    // Has to follow the login, since the limits it compares with are those the service gave there.
    if (!FitToService(client, &error)) return Finish(kExitUpload, error);

    // False has three causes, told apart here: the user stopped, nothing could be added, or an
    // album call failed. The message is already out in the last two cases, hence the empty error.
    if (!BuildAlbum(client)) {
        if (StopRequested()) return Finish(kExitStopped, "");
        return Finish(nothingAdded_ ? kExitSomeFailed : kExitUpload, "");
    }
    const int uploaded = Upload(client);
    if (uploaded != kExitDone) return Finish(uploaded, "");
    // The album is online in both cases; the exit code only tells whether something was left out
    // of it.
    const bool partial = failures_ || !skipped_.empty();
    return Finish(partial ? kExitSomeFailed : kExitDone, "");
}

// Reports what the checked lists would lead to, converting and sending nothing. The exit code is
// kExitSomeFailed as soon as one entry was skipped.
int Publisher::DryRun() {
    // No login: the pictures are fitted into --box, else kept at their own size (the
    // service's box may make them smaller).
    nlohmann::json pictures = nlohmann::json::array();
    for (const PictureJob& job : jobs_) {
        const std::string decoder = DecoderFor(job.path);
        int width = 0, height = 0;
        const bool sized =
            FittedPictureSize(job.path, boxWidth_, boxHeight_, job.rotation, &width, &height);
        // A size that cannot be found does not stop the dry run: the line says so and the JSON
        // entry has no "size" key.
        const std::string size =
            sized ? std::to_string(width) + "x" + std::to_string(height) : "size unknown";
        SayResult("would convert " + Visible(job.path) + " with " + Visible(decoder) + " to " +
                  size);
        // Pairs that start with a string make a JSON object, while the two plain numbers given to
        // "size" below make an array such as [1024,768].
        nlohmann::json entry = {
            {"path", job.path}, {"result", "would convert"}, {"decoder", decoder}};
        if (sized) entry["size"] = {width, height};
        pictures.push_back(entry);
    }
    for (const std::string& f : files_) SayResult("would add the file " + Visible(f));
    result_["pictures"] = pictures;
    // Tells Finish to keep the pictures stored above.
    dryRunResult_ = true;
    return Finish(skipped_.empty() ? kExitDone : kExitSomeFailed, "");
}

// Lowers the box and the quality to what the service takes and sets them on the client, with a
// message when the user's wish was cut. An option that was not given sets nothing. False, with
// *error filled, when the client refuses a value.
bool Publisher::FitToService(Vandaro& client, std::string* error) {
    // --box and --quality can ask for less than the service takes, never for more.
    if (boxWidth_ > 0) {
        // Each side is limited on its own: a box of 2000x600 at a service of 1024x768 becomes
        // 1024x600. A service limit of 0 or less is taken as none, since std::min would otherwise
        // give a useless box.
        const int width = client.UploadGetMaxWidth() > 0
                              ? std::min(boxWidth_, client.UploadGetMaxWidth())
                              : boxWidth_;
        const int height = client.UploadGetMaxHeight() > 0
                               ? std::min(boxHeight_, client.UploadGetMaxHeight())
                               : boxHeight_;
        if (!client.AlbumSetImageSize(width, height)) {
            *error = "--box: the album cannot take " + std::to_string(width) + "x" +
                     std::to_string(height);
            return false;
        }
        if (width != boxWidth_ || height != boxHeight_)
            Message("--box " + o_.box + ": the service takes at most " +
                    std::to_string(client.UploadGetMaxWidth()) + "x" +
                    std::to_string(client.UploadGetMaxHeight()) +
                    "; the pictures are fitted into " + std::to_string(width) + "x" +
                    std::to_string(height));
    }
    if (o_.quality > 0) {
        const int service = client.UploadGetImageQuality();
        // The same rule as for the box: asked 90 where the service has 80 gives 80, asked 70 stays
        // 70, and a service value of 0 leaves the wish unchanged.
        const int quality = service > 0 ? std::min(o_.quality, service) : o_.quality;
        if (!client.AlbumSetImageQuality(quality)) {
            *error = "--quality: the album cannot take " + std::to_string(quality);
            return false;
        }
        if (quality != o_.quality)
            Message("--quality " + std::to_string(o_.quality) + ": the service takes at most " +
                    std::to_string(service) + "; the pictures are written at " +
                    std::to_string(quality));
    }
    return true;
}

// Opens the album, sets its texts, adds files and pictures and closes it, so that Upload finds it
// complete. A failed album setting ends the build, while a failed picture or file is only counted,
// as long as at least one entry gets in.
bool Publisher::BuildAlbum(Vandaro& client) {
    // Reads the status straight after the failed call, before another call on the client can
    // change it.
    auto check = [&](int ok, const std::string& what) {
        if (!ok) Message(what + ": " + StatusWords(client.GetStatus()));
        return ok != 0;
    };
    if (!check(client.AlbumOpen(), "cannot open the album")) return false;
    client.AlbumSetScaling(o_.scaling);
    if (!o_.style.empty() && !check(client.AlbumSetStyle(o_.style.c_str()), "style")) return false;
    if (!o_.title.empty() && !check(client.AlbumSetTitle(o_.title.c_str()), "title")) return false;
    if (!o_.comment.empty() && !check(client.AlbumSetComment(o_.comment.c_str()), "comment"))
        return false;
    // The type is sent only along with an id; a type alone is ignored.
    if (!o_.userId.empty() &&
        !check(client.AlbumSetUserid(o_.userIdType.c_str(), o_.userId.c_str()), "user id"))
        return false;
    // The service's file limit counts what the album holds: plain files first, then pictures
    // in order until the limit is reached; a picture that fails leaves its place to the next.
    const size_t limit =
        client.UploadGetMaxFiles() > 0 ? static_cast<size_t>(client.UploadGetMaxFiles()) : SIZE_MAX;
    const std::string overLimit =
        "the service takes at most " + std::to_string(limit) + " files per album";
    std::vector<std::string> added;
    for (const std::string& path : files_) {
        // Counts files added, not files tried, so a file that fails leaves its place free for the
        // next one.
        if (filesAdded_ >= limit) {
            Message("skipping " + Visible(path) + ": " + overLimit);
            skipped_.push_back({path, overLimit});
            continue;
        }
        // Null when no --describe names the file, which is passed on as no text given.
        const std::string* text = Lookup(fileDescriptions_, path);
        if (!check(client.AlbumAddFile(path.c_str(), text ? text->c_str() : nullptr, 1),
                   Visible(path))) {
            failures_ = true;
            ++failed_;
            continue;
        }
        added.push_back(path);
        ++filesAdded_;
        Say("album: added " + Visible(path));
    }
    // From here on files_ is what the album holds, and that is what Finish lists under "files".
    files_ = added;
    // Cannot wrap below zero, because the loop above stops adding at limit. With a limit of 10 and
    // 3 files added, 7 places are left for pictures.
    AddPicturesUpTo(client, limit - filesAdded_);
    // After a stop jobs_ may still hold pictures that were never tried; going on would report them
    // as failed.
    if (StopRequested()) return false;
    // Reported only now, when the conversion is over, so the lines come in album order and do not
    // break into the progress line.
    for (const PictureJob& job : jobs_) {
        if (job.status == VANDARO_OK) {
            Say("album: added " + Visible(job.path));
        } else {
            failures_ = true;
            ++failed_;
            Message(Visible(job.path) + ": " + StatusWords(job.status));
        }
    }
    // Ends before AlbumClose and Upload; the flag makes Run answer kExitSomeFailed instead of
    // kExitUpload.
    if (filesAdded_ == 0 && picturesAdded_ == 0) {
        nothingAdded_ = true;
        Message(
            "nothing to publish: no picture or file could be added (see above); nothing was sent");
        return false;
    }
    if (!check(client.AlbumEMail(o_.fromEmail.c_str(), o_.fromName.c_str(), o_.toEmail.c_str(),
                                 o_.toName.c_str(), o_.subject.c_str(), o_.message.c_str()),
               "e-mail fields"))
        return false;
    // Closed last, after everything has been added; the size printed next is that of the finished
    // album.
    if (!check(client.AlbumClose(), "cannot close the album")) return false;
    Say("album: " + std::to_string(client.GetUploadSize()) + " bytes");
    return true;
}

// Converts pictures in order until slots of them are in the album, the list ends or the user
// stops. With 9 slots and 12 pictures, the first batch takes 0 to 8; if two fail, 2 slots remain
// and the second batch takes 9 and 10. If both succeed, picture 11 is left out as over the limit.
void Publisher::AddPicturesUpTo(Vandaro& client, size_t slots) {
    // One progress over all jobs, not one per batch, so the position shown runs through the whole
    // list; Batch tells it which part is being converted.
    PictureProgress progress([&] {
        std::vector<std::string> names;
        for (const PictureJob& job : jobs_) names.push_back(job.path);
        return names;
    }());
    // Batches of as many pictures as places are left: each batch that loses pictures to
    // failures is followed by one for the places they left.
    size_t next = 0;
    while (next < jobs_.size() && slots > 0 && !StopRequested()) {
        const size_t count = std::min(slots, jobs_.size() - next);
        // The batch is a copy, so AddPictures sees just the pictures that have places.
        std::vector<PictureJob> batch(jobs_.begin() + static_cast<std::ptrdiff_t>(next),
                                      jobs_.begin() + static_cast<std::ptrdiff_t>(next + count));
        progress.Batch(next, count);
        const size_t appended =
            static_cast<size_t>(AddPictures(client, batch, o_.threads, progress));
        // Brings the statuses back from the copy; without this BuildAlbum and Finish would not see
        // how the pictures ended.
        std::copy(batch.begin(), batch.end(), jobs_.begin() + static_cast<std::ptrdiff_t>(next));
        picturesAdded_ += appended;
        // Only pictures that got in use up places, while next moves past the failed ones too, so
        // none is tried twice and the loop comes to an end.
        slots -= appended;
        next += count;
    }
    size_t failed = 0;
    for (size_t i = 0; i < next; ++i) failed += jobs_[i].status != VANDARO_OK;
    // After a stop the failures are given as 0, since pictures cut off by the stop would be
    // counted among them.
    progress.Finish(picturesAdded_, StopRequested() ? 0 : failed);
    if (StopRequested()) return;
    // The pictures the limit leaves out were never tried.
    const std::string why = "the service takes at most " +
                            std::to_string(client.UploadGetMaxFiles()) + " files per album";
    for (size_t i = next; i < jobs_.size(); ++i) {
        Message("skipping " + Visible(jobs_[i].path) + ": " + why);
        skipped_.push_back({jobs_[i].path, why});
    }
    // Untried pictures now stand in skipped_ alone; left in jobs_ they would be counted as failed
    // as well.
    jobs_.resize(next);
}

// The closing line, such as "12 pictures and 1 file published, 2 failed, 1 skipped (see above)".
// Failed entries were tried, skipped ones were not, so nothing is counted in both.
std::string Publisher::Summary() const {
    std::string text = Counted(picturesAdded_, "picture", "pictures") + " and " +
                       Counted(filesAdded_, "file", "files") + " published";
    if (failed_ > 0) text += ", " + std::to_string(failed_) + " failed";
    if (!skipped_.empty()) text += ", " + std::to_string(skipped_.size()) + " skipped";
    if (failed_ > 0 || !skipped_.empty()) text += " (see above)";
    return text;
}

// Sends the closed album and answers the exit code. Failures are shown here and kept under
// "upload", so Run passes no error text to Finish. Address, key, expiry and summary enter the
// result only after an accepted upload.
int Publisher::Upload(Vandaro& client) {
    const ExchangeResult upload =
        SendAlbum(client, o_.uploadTimeout, o_.retries, o_.bytesPerSecond);
    if (upload.stopped || StopRequested()) return kExitStopped;
    if (upload.status != VANDARO_UPLOAD_OK) {
        Message("upload: " + upload.words);
        result_["upload"] = upload.words;
        return kExitUpload;
    }
    result_["address"] = client.GetAlbumURL();
    result_["key"] = client.GetAlbumKey();
    result_["expiry"] = client.GetAlbumExpiry();
    Say("album: key " + Visible(client.GetAlbumKey()) + ", expiry " +
        std::to_string(client.GetAlbumExpiry()));
    // Goes through SayResult, so the address is printed with --quiet too, unlike the lines around
    // it.
    SayResult("album address: " + Visible(client.GetAlbumURL()));
    result_["summary"] = Summary();
    Say(Summary());
    return kExitDone;
}

}  // namespace

// Registers the command and answers the function that runs it. CLI11 writes the parsed values into
// the fields of o later, during parsing, so o is shared: the answered function keeps it alive
// after this one has returned.
CommandRun AddPublishCommand(CLI::App& program) {
    auto o = std::make_shared<PublishOptions>();
    CLI::App* c = program.add_subcommand(
        "publish", "log in, build an album of pictures and files, upload it, print its address");
    // Remembers the options that the configuration file can also set. The key is the option's long
    // name, so "-j,--jobs" is stored as "--jobs", the name ApplyConfig asks for. The pointers
    // belong to program, which must still exist when the command runs.
    auto given = [&](CLI::Option* option) {
        o->given[option->get_name()] = option;
        return option;
    };
    given(c->add_option("--service", o->service,
                        "host name of the album service (config: service.host)"));
    given(c->add_option("--port", o->port, "its port (config: service.port; 80)")
              ->check(CLI::Range(1, 65535)));
    given(c->add_option("--login-path", o->loginPath,
                        "its login resource (config: service.login_path; /login)"));
    given(c->add_option("--timeout", o->timeout,
                        "seconds the login may take, connection and answer; 0: no limit (30)")
              ->check(CLI::Range(-1, 3600)));
    c->add_option("--retries", o->retries,
                  "tries again after a transient failure (busy login, connection lost before the "
                  "album was sent whole), with growing pauses (3)")
        ->check(CLI::Range(0, 100));
    c->add_option(
        "--bwlimit", o->bandwidth,
        "RATE|off: at most RATE bytes a second for the upload (k, M, G: 1000s), or no limit (off)");
    given(c->add_option("--upload-timeout", o->uploadTimeout,
                        "seconds to wait for the upload's connection and answer; 0: no limit (60)")
              ->check(CLI::Range(-1, 3600)));
    given(c->add_option("-j,--jobs", o->threads,
                        "pictures converted at once; 0: the machine's threads (0)")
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
    // Without allow_extra_args(false) a list option would take the arguments after its value as
    // well: in "--rotate 90 a.jpg" the picture would be read as a second turn. The same holds for
    // --describe and --file.
    c->add_option("--rotate", o->rotate,
                  "DEGREES for every picture, or NAME=DEGREES for one (0, 90, 180, 270 clockwise, "
                  "after the picture is upright)")
        ->allow_extra_args(false);
    c->add_flag("--levels", o->levels, "stretch the levels of every picture");
    c->add_option("--box", o->box,
                  "WIDTHxHEIGHT the pictures are fitted into, within the service's box");
    // The range is checked only on a value the user gives, so the default 0 can still stand for
    // the service's quality.
    c->add_option("--quality", o->quality, "JPEG quality of the pictures, at most the service's")
        ->check(CLI::Range(1, 100));
    c->add_option("--describe", o->describe,
                  "NAME=TEXT: the description of a picture or file (else its descript.ion entry, "
                  "else its name)")
        ->allow_extra_args(false);
    c->add_option("--file", o->files, "a plain file to add as it is")->allow_extra_args(false);
    c->add_flag("--dry-run", o->dryRun,
                "check the pictures and files, say what would be sent, stop");
    c->add_flag("-q,--quiet", o->quiet,
                "print only the result: the album's address, or the errors");
    c->add_flag("--json", o->json, "print one JSON result object on standard output, nothing else");
    AddScalingOption(*c, &o->scaling);
    AddHostOptions(*c, &o->host);
    // Must follow AddHostOptions, which adds the option; CLI11's get_option throws for a name it
    // does not know.
    o->given["--quarantine"] = c->get_option("--quarantine");
    c->add_option("pictures", o->pictures,
                  "pictures, or folders of pictures (taken recursively in name order)");
    // Captures the shared pointer by value; the Publisher lives for this one call and refers to
    // the options behind it.
    return [o](const Config& config) { return Publisher(*o).Run(config); };
}

}  // namespace vandaro::cli
