// vandaro: the command-line host of the library. One program with a command for each job:
// publish an album, check pictures, list the plug-ins and the quarantine, convert pictures as
// an album would, run a filter of the engine.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/vandaro/ClientSetup.h"
#include "tools/vandaro/Commands.h"
#include "tools/vandaro/ConfigFile.h"
#include "tools/vandaro/ErrorStream.h"
#include "tools/vandaro/ExitCode.h"
#include "tools/vandaro/Terminal.h"
#include "tools/vandaro/VisibleText.h"

namespace {

constexpr const char* kDescription =
    "vandaro - publish photos to an on-line album service\n\n"
    "vandaro publish logs in to the album service, builds an album of pictures (converted to\n"
    "the service's size and quality by the picture plug-ins) and plain files, uploads it with\n"
    "a progress display and prints the album's address. The other commands check pictures,\n"
    "list the plug-ins and the quarantine, and run the picture conversion and the filters\n"
    "without a service. 'vandaro COMMAND --help' describes each command.";

// Several rules promised here are kept by code in this file: the last value wins through
// TakeLastValue, and main picks the usage and stop statuses. A change there needs the same change
// in this text.
constexpr const char* kFooter =
    "\nCONFIGURATION\n"
    "  ${XDG_CONFIG_HOME:-~/.config}/vandaro/config.toml (or --config FILE) sets defaults;\n"
    "  an option on the command line always wins; a key it does not know is warned about.\n"
    "  An option that takes one value and is given twice takes the last one. Keys:\n"
    "    [service] host, port, login_path, timeout, upload_timeout\n"
    "    [album]   style, user_id_type, user_id\n"
    "    [email]   from_email, from_name, to_email, to_name\n"
    "    [publish] threads, quarantine (\"ask\", \"yes\" or \"no\")\n"
    "\nEXIT STATUS\n"
    "  0    done\n"
    "  1    some pictures or files failed or were skipped; the others were done (with none\n"
    "       left to publish, nothing is sent)\n"
    "  2    usage: a wrong option, argument or configuration file\n"
    "  3    the login was refused, or the service could not be reached\n"
    "  4    the album could not be built or uploaded (the plug-ins did not start, the service\n"
    "       refused the album, the upload timed out)\n"
    "  130  stopped with Ctrl-C; temporary files are removed\n"
    "\nENVIRONMENT\n"
    "  VANDARO_USER_HIVE, VANDARO_MACHINE_HIVE  the registry hives of the plug-in settings,\n"
    "       the description cache and the quarantine\n"
    "  TMPDIR  where the album's temporary files are made\n"
    "\nTEXT FROM OUTSIDE\n"
    "  Messages of the service, file names and plug-in descriptions are printed with their\n"
    "  control characters made visible (\\x1b, \\u202e, ...), so they cannot drive the terminal.\n"
    "\nEXAMPLES\n"
    "  vandaro publish --service albums.example.net --title Trip -j 4 ~/Pictures/trip\n"
    "  vandaro check ~/Pictures/trip\n"
    "  vandaro convert --box 1024x768 -o out/ photo.jpg\n"
    "  vandaro filter gaussian-blur radius=3 in.png out.png\n";

// Every option that holds one value takes the last one given, so that "--port 1 --port 2"
// means port 2 (an alias can carry a default that the command line then changes); options
// that collect values (--file, --rotate, ...) keep all of them.
void TakeLastValue(CLI::App& app) {
    // An option whose maximum is not exactly one value is left alone, so lists keep everything
    // they were given.
    for (CLI::Option* option : app.get_options())
        if (option->get_items_expected_max() == 1)
            option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // The empty filter makes CLI11 return every registered subcommand; the call without an
    // argument would give only the parsed ones, which is none at this point. The recursion reaches
    // nested subcommands too.
    for (CLI::App* command : app.get_subcommands({})) TakeLastValue(*command);
}

}  // namespace

// Each Add function registers a subcommand and returns the function that runs it. Parsing fills
// the options, the configuration is loaded next, and only then does the chosen command run with
// it.
int main(int argc, char** argv) {
    using namespace vandaro::cli;
    InstallStopHandler();
    // Results go out line by line, in step with the messages on standard error.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    CLI::App program(kDescription, "vandaro");
    program.footer(kFooter);
    // Exactly one command is required: a bare call ends in a parse error and so in kExitUsage.
    program.require_subcommand(1);
    std::string configPath;
    program.add_option("--config", configPath, "the configuration file (else the default one)");
    program.set_version_flag("--version", std::string("vandaro ") + kVersion);

    std::vector<std::pair<CLI::App*, CommandRun>> commands;
    for (auto add : {AddPublishCommand, AddCheckCommand, AddPlugInsCommand, AddQuarantineCommand,
                     AddConvertCommand, AddFilterCommand}) {
        // The count taken before the call is the index of the subcommand that the call appends.
        // With two commands registered, before is 2 and the new one is found at index 2. An Add
        // function that registered nothing would make at() throw.
        const size_t before = program.get_subcommands({}).size();
        CommandRun run = add(program);
        commands.emplace_back(program.get_subcommands({}).at(before), run);
    }

    // This has to follow the registrations, because it changes only options that already exist,
    // and precede parsing, which applies the policy.
    TakeLastValue(program);
    try {
        program.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version as exceptions too. exit prints the text or the error
        // and returns 0 for those two; its various other codes all become kExitUsage.
        const int code = program.exit(e);
        return code == 0 ? kExitDone : kExitUsage;
    }

    Config config;
    std::string error;
    // The path is known only after parsing. The second argument tells Load whether the user named
    // the file with --config or the default path is used.
    if (!config.Load(configPath.empty() ? Config::DefaultPath() : configPath, !configPath.empty(),
                     &error)) {
        Message(Visible(error));
        return kExitUsage;
    }
    for (const std::string& warning : config.Warnings()) Message(Visible(warning));
    // This value would survive only if no command was parsed, which require_subcommand(1) rules
    // out.
    int code = kExitUsage;
    for (auto& [command, run] : commands)
        if (command->parsed()) code = run(config);
    std::fflush(stdout);
    // A stop request replaces only an unsuccessful code: if Ctrl-C arrives when the command has
    // already finished everything, the result is still kExitDone.
    return StopRequested() && code != kExitDone ? kExitStopped : code;
}
