// vandaro check: which files the installed plug-ins can convert, with the decoder that takes
// each, and why not for the rest.
#include <vandaro/Vandaro.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "tools/vandaro/ClientSetup.h"
#include "tools/vandaro/Commands.h"
#include "tools/vandaro/ErrorStream.h"
#include "tools/vandaro/ExitCode.h"
#include "tools/vandaro/PictureList.h"
#include "tools/vandaro/PlugIns.h"
#include "tools/vandaro/StatusWords.h"
#include "tools/vandaro/VisibleText.h"

namespace vandaro::cli {

namespace {

struct CheckOptions {
    HostOptions host;
    std::vector<std::string> files;
};

// Goes on after a refused file, so one run reports every path. An entry in problems counts as a
// failure too: two convertible files and one problem still end in kExitSomeFailed.
int RunCheck(const CheckOptions& o) {
    int code = kExitDone;
    // With no client, StartClient leaves the exit code to answer in code. The client has to
    // outlive the loop, which asks it about each path.
    std::unique_ptr<Vandaro> started = StartClient(o.host, &code);
    if (!started) return code;
    Vandaro& client = *started;
    std::vector<std::string> problems;
    const std::vector<std::string> files = ExpandPictures(o.files, &problems);
    for (const std::string& p : problems) Message(Visible(p));
    bool all = problems.empty();
    for (const std::string& path : files) {
        std::string decoder;
        // An empty reason stands for yes, so a refusal must come with words; decoder is printed
        // only on the yes branch.
        const std::string why = PictureProblem(client, path, &decoder);
        if (why.empty()) {
            std::printf("%s: yes, %s\n", Visible(path).c_str(), Visible(decoder).c_str());
        } else {
            all = false;
            std::printf("%s: no, %s\n", Visible(path).c_str(), why.c_str());
        }
    }
    return all ? kExitDone : kExitSomeFailed;
}

}  // namespace

CommandRun AddCheckCommand(CLI::App& program) {
    // The parser writes into this object after the function has returned, so the returned lambda
    // shares its ownership and keeps it alive until the command runs.
    auto o = std::make_shared<CheckOptions>();
    CLI::App* c = program.add_subcommand(
        "check", "say which files the plug-ins can convert, with the decoder that takes each");
    AddHostOptions(*c, &o->host);
    c->add_option("files", o->files, "pictures, or folders of pictures")->required();
    return [o](const Config&) { return RunCheck(*o); };
}

}  // namespace vandaro::cli
