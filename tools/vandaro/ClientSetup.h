// The program as a host of the library: where its plug-in modules are, the hooks it installs
// (trace lines to standard error, the quarantine question) and the options every command that
// starts a client shares.
#ifndef VANDARO_TOOLS_VANDARO_CLIENTSETUP_H
#define VANDARO_TOOLS_VANDARO_CLIENTSETUP_H

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vandaro::cli {

struct HostOptions {
    bool debug = false;                      // --debug
    std::string quarantine = "ask";          // --quarantine=ask|yes|no
    std::vector<std::string> plugInFolders;  // --plugin-folder
};

// Adds --debug, --quarantine and --plugin-folder to a command.
void AddHostOptions(CLI::App& command, HostOptions* options);

// Adds --scaling=specified|faithful (faithful when not given) to a command that converts
// pictures: the value is a VANDARO_Scaling (AlbumSetScaling, ConvertAlbumPicture).
void AddScalingOption(CLI::App& command, int* scaling);

// The folder of the plug-in modules: beside the program's own build (bin/../lib) or installed
// (bindir/../libdir), the first of them that holds the standard module; the build-tree folder
// when neither does.
std::string ModuleFolder();

// Installs the trace sink (with debug) and the prompt handler: "ask" puts the question on the
// terminal when standard input and standard error are one, else answers No; "yes" and "no"
// answer at once. Call before the first client is made.
void InstallHostHooks(const HostOptions& options);

// The program's version (the project's, from the build).
inline constexpr const char* kVersion = VANDARO_CLI_VERSION;

// The client identification and agent text this program logs in with.
inline constexpr const char* kClientId = "en";
inline constexpr const char* kAgent = "vandaro " VANDARO_CLI_VERSION;

}  // namespace vandaro::cli

#endif
