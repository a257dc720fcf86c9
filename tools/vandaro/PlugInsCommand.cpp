// vandaro plugins: the plug-in folders and every module with its kinds, version, formats and
// state; vandaro quarantine: the files kept away from the decoders, and taking them out.
#include <vandaro/Vandaro.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "tools/vandaro/ClientSetup.h"
#include "tools/vandaro/Commands.h"
#include "tools/vandaro/ErrorStream.h"
#include "tools/vandaro/ExitCode.h"
#include "tools/vandaro/JsonOutput.h"
#include "tools/vandaro/PlugIns.h"
#include "tools/vandaro/StatusWords.h"
#include "tools/vandaro/VisibleText.h"

namespace vandaro::cli {

namespace {

// Shared by both commands: json is set only by plugins, remove and clear only by quarantine; the
// others keep their defaults.
struct PlugInsOptions {
    HostOptions host;
    bool json = false;
    std::string remove;
    bool clear = false;
};

// The blank goes before every word but the first: JPG and TIF give "JPG TIF", with none at the
// end.
std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

// All three lists are collected before anything is printed, and the JSON and text forms are built
// from the same ones.
int RunPlugIns(const PlugInsOptions& o) {
    int code = kExitDone;
    if (!StartClient(o.host, &code)) return code;  // the manager outlives the client
    const auto folders = PlugInFolders();
    const auto modules = ListModules();
    const auto quarantined = QuarantinedFiles();
    if (o.json) {
        nlohmann::json out = {{"folders", folders}, {"quarantine", quarantined}};
        // Started as an explicit array, so that a run without modules prints [] and not null.
        nlohmann::json list = nlohmann::json::array();
        for (const ModuleRecord& m : modules)
            list.push_back({{"kind", m.kind},
                            {"file", m.file},
                            {"path", m.path},
                            {"name", m.name},
                            {"version", m.version},
                            {"formats", m.formats},
                            {"state", m.state}});
        out["modules"] = list;
        PrintJson(out);
        return kExitDone;
    }
    std::printf("plug-in folders:\n");
    for (const std::string& f : folders) std::printf("  %s\n", Visible(f).c_str());
    std::printf("modules:\n");
    // The state column is 11 wide, the length of "quarantined". The widths are minimums: a file
    // name over 20 characters is printed whole and shifts the rest of its line.
    for (const ModuleRecord& m : modules)
        std::printf("  %-8s %-20s %-11s version %d  %s  [%s]\n    %s\n", m.kind.c_str(),
                    Visible(m.file).c_str(), m.state.c_str(), m.version, Visible(m.name).c_str(),
                    Visible(Joined(m.formats)).c_str(), Visible(m.path).c_str());
    std::printf("quarantined files: %zu\n", quarantined.size());
    for (const std::string& f : quarantined) std::printf("  %s\n", Visible(f).c_str());
    return kExitDone;
}

// Clearing comes first, then removing, and with neither option the list is printed. The two
// changing forms print nothing on success and report a failure on standard error with
// kExitSomeFailed.
int RunQuarantine(const PlugInsOptions& o) {
    int code = kExitDone;
    if (!StartClient(o.host, &code)) return code;  // the manager outlives the client
    if (o.clear) {
        if (!ClearQuarantine()) {
            Message("the quarantine list could not be written");
            return kExitSomeFailed;
        }
        return kExitDone;
    }
    // An empty string stands for an option that was not given, so an empty --remove value falls
    // through to the listing.
    if (!o.remove.empty()) {
        if (!RemoveFromQuarantine(o.remove)) {
            Message(Visible(o.remove) + ": not in the quarantine");
            return kExitSomeFailed;
        }
        return kExitDone;
    }
    // One path to a line with no heading, so an empty quarantine prints nothing.
    for (const std::string& f : QuarantinedFiles()) std::printf("%s\n", Visible(f).c_str());
    return kExitDone;
}

}  // namespace

CommandRun AddPlugInsCommand(CLI::App& program) {
    // The options live on the heap because the parser writes into them after this function has
    // returned. The returned function shares ownership, which keeps them alive until the command
    // has run.
    auto o = std::make_shared<PlugInsOptions>();
    CLI::App* c = program.add_subcommand(
        "plugins", "list the plug-in folders, every module with its kinds, formats and state");
    AddHostOptions(*c, &o->host);
    c->add_flag("--json", o->json, "print one JSON object");
    return [o](const Config&) { return RunPlugIns(*o); };
}

CommandRun AddQuarantineCommand(CLI::App& program) {
    auto o = std::make_shared<PlugInsOptions>();
    CLI::App* c = program.add_subcommand(
        "quarantine", "list the files kept away from the decoders, or take them out");
    AddHostOptions(*c, &o->host);
    auto* remove =
        c->add_option("--remove", o->remove, "take FILE (its full path) out of the quarantine");
    // Giving both options is a parse error, which main turns into kExitUsage, so RunQuarantine
    // never has to choose between them.
    c->add_flag("--clear", o->clear, "empty the quarantine")->excludes(remove);
    // The options are read when the command runs, after parsing has filled them; the configuration
    // is not used.
    return [o](const Config&) { return RunQuarantine(*o); };
}

}  // namespace vandaro::cli
