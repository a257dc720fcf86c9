/*
 * Connects the command line to the library's host hooks and finds the folder of the plug-in
 * modules. Parsed values land in a HostOptions; InstallHostHooks turns them into a trace sink and
 * a prompt handler that the library calls later. Trace lines and questions both go out through the
 * error stream, so they share its lock with the progress line.
 */
#include "tools/vandaro/ClientSetup.h"

#include <vandaro/Host.h>
#include <vandaro/Vandaro.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <map>
#include <system_error>

#include "tools/vandaro/ErrorStream.h"
#include "tools/vandaro/Terminal.h"
#include "tools/vandaro/VisibleText.h"

#ifndef VANDARO_CLI_INSTALLED_MODULE_DIR
#define VANDARO_CLI_INSTALLED_MODULE_DIR "../lib"
#endif

namespace vandaro::cli {

namespace {

// The answer to the library's quarantine question.
enum class QuarantineAnswer { kAsk, kYes, kNo };

void TraceToStderr(void*, const char* line) { TraceLine(line); }

int AnswerQuarantine(void* data, const char* caption, const char* text) {
    switch (*static_cast<const QuarantineAnswer*>(data)) {
    case QuarantineAnswer::kYes:
        return 1;
    case QuarantineAnswer::kNo:
        return 0;
    case QuarantineAnswer::kAsk:
        break;
    }
    // The question is shown on standard error and the reply typed on standard input, so one
    // redirected stream is enough to answer no.
    if (!IsTerminal(stdin) || !IsTerminal(stderr)) return 0;
    return Ask(Visible(caption ? caption : "") + ": " + Visible(text ? text : "")) ? 1 : 0;
}

}  // namespace

void AddHostOptions(CLI::App& command, HostOptions* options) {
    command.add_flag("--debug", options->debug, "send the library's trace lines to standard error");
    command
        .add_option("--quarantine", options->quarantine,
                    "a picture that keeps making a decoder fail: ask on the terminal (no "
                    "terminal: no), or always yes or no (ask)")
        ->type_name("ask|yes|no")
        ->check(CLI::IsMember({"ask", "yes", "no"}).description(""));
    // A vector option would otherwise take every word that follows: in "--plugin-folder A x.jpg"
    // x.jpg would become a folder instead of a picture. The option can be repeated.
    command
        .add_option("--plugin-folder", options->plugInFolders,
                    "a further folder of plug-in modules (decoders and encoders)")
        ->allow_extra_args(false);
}

void AddScalingOption(CLI::App& command, int* scaling) {
    *scaling = VANDARO_SCALING_FAITHFUL;
    // The transformer replaces the typed name by its number before it is stored in the int.
    const std::map<std::string, int> roads = {{"specified", VANDARO_SCALING_SPECIFIED},
                                              {"faithful", VANDARO_SCALING_FAITHFUL}};
    command
        .add_option("--scaling", *scaling,
                    "how pictures are reduced to the box: faithful (a filtered reduction "
                    "close to the whole picture's) or specified (faster, softer) (faithful)")
        ->type_name("specified|faithful")
        ->transform(CLI::CheckedTransformer(roads).description(""));
}

std::string ModuleFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path bin = program.parent_path();
    // For a program at /opt/v/bin/vandaro this gives /opt/v/lib, with the ".." folded away.
    const std::filesystem::path buildTree = (bin / ".." / "lib").lexically_normal();
    const std::filesystem::path installed =
        (bin / VANDARO_CLI_INSTALLED_MODULE_DIR).lexically_normal();
    // The installed folder is tried first. Both spellings are tested because file names here are
    // case-sensitive.
    for (const auto& folder : {installed, buildTree})
        if (std::filesystem::exists(folder / "IDE_Standard.tpi", error) ||
            std::filesystem::exists(folder / "ide_standard.tpi", error))
            return folder.string();
    return buildTree.string();
}

void InstallHostHooks(const HostOptions& options) {
    // Static because the library keeps a pointer to it beyond this call; a local would be gone
    // when a question comes. A second call changes the answer for the handler already installed.
    static QuarantineAnswer answer;
    answer = options.quarantine == "yes"  ? QuarantineAnswer::kYes
             : options.quarantine == "no" ? QuarantineAnswer::kNo
                                          : QuarantineAnswer::kAsk;
    if (options.debug) VANDARO_SetTraceSink(TraceToStderr, nullptr);
    VANDARO_SetPromptHandler(AnswerQuarantine, &answer);
}

}  // namespace vandaro::cli
