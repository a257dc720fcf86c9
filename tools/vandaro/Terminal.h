// What the program needs of its terminal and of the process: whether a stream is a terminal,
// its width, a yes/no question on it, and the Ctrl-C flag.
#ifndef VANDARO_TOOLS_VANDARO_TERMINAL_H
#define VANDARO_TOOLS_VANDARO_TERMINAL_H

#include <cstdio>
#include <string>

namespace vandaro::cli {

// True when stream is connected to a terminal.
bool IsTerminal(std::FILE* stream);

// Columns of the terminal behind stream; 80 when it does not say.
int TerminalWidth(std::FILE* stream);

// Asks question on the controlling terminal and reads a line: true for an answer that starts
// with y or Y; false for anything else, or when there is no terminal to ask on.
bool AskOnTerminal(const std::string& question);

// Makes SIGINT and SIGTERM set the stop flag; a later one only says that the program is
// cleaning up (it still ends with 130 once its temporary files are gone).
// Call before any other thread is started.
void InstallStopHandler();

// True once the user asked the program to stop.
bool StopRequested();

}  // namespace vandaro::cli

#endif
