// The commands of the vandaro program. Each Add...Command adds its subcommand with its options
// to the program's parser and answers the function that runs it once the command line has been
// parsed; the function answers the program's exit code (ExitCode.h).
#ifndef VANDARO_TOOLS_VANDARO_COMMANDS_H
#define VANDARO_TOOLS_VANDARO_COMMANDS_H

#include <functional>

namespace CLI {
class App;
}

namespace vandaro::cli {

class Config;

using CommandRun = std::function<int(const Config& config)>;

CommandRun AddPublishCommand(CLI::App& program);
CommandRun AddCheckCommand(CLI::App& program);
CommandRun AddPlugInsCommand(CLI::App& program);
CommandRun AddQuarantineCommand(CLI::App& program);
CommandRun AddConvertCommand(CLI::App& program);
CommandRun AddFilterCommand(CLI::App& program);

}  // namespace vandaro::cli

#endif
