// The exit codes of the vandaro program, the same for every command (the manual lists them).
#ifndef VANDARO_TOOLS_VANDARO_EXITCODE_H
#define VANDARO_TOOLS_VANDARO_EXITCODE_H

namespace vandaro::cli {

enum ExitCode : int {
    kExitDone = 0,        // everything asked for was done
    kExitSomeFailed = 1,  // some pictures or files failed; the rest was done
    kExitUsage = 2,       // the command line or the configuration file is wrong
    kExitLogin = 3,       // the login was refused, or the service could not be reached
    kExitUpload = 4,      // the album could not be built or uploaded
    kExitStopped = 130    // stopped by the user (Ctrl-C)
};

}  // namespace vandaro::cli

#endif
