// Everything the program writes to standard error goes through here: messages, the progress
// line, trace lines and questions, under one lock (the library may call in from its threads).
// On a terminal the progress line is redrawn in place and a message first clears it; otherwise
// each progress line is a line of its own.
#ifndef VANDARO_TOOLS_VANDARO_ERRORSTREAM_H
#define VANDARO_TOOLS_VANDARO_ERRORSTREAM_H

#include <string>

namespace vandaro::cli {

// How progress is shown.
enum class ProgressStyle { kTerminal, kLines, kNone };

// The style for standard error: a terminal redraws in place, else plain lines; quiet shows none.
ProgressStyle ChooseProgressStyle(bool quiet);

// Sets the style used by ShowProgress (kNone until set).
void SetProgressStyle(ProgressStyle style);
ProgressStyle CurrentProgressStyle();

// Shows text as the progress line: redrawn in place on a terminal (cut to its width), a line of
// its own with kLines, nothing with kNone.
void ShowProgress(const std::string& text);

// Ends the progress line (on a terminal the last state stays visible, and the cursor moves to
// the next line).
void EndProgress();

// Writes "vandaro: " and text and a line feed to standard error, above the progress line.
void Message(const std::string& text);

// Writes a trace line of the library (its control characters made visible, its line feed kept).
void TraceLine(const char* line);

// Asks a yes/no question on the terminal, above the progress line; false without a terminal.
bool Ask(const std::string& question);

}  // namespace vandaro::cli

#endif
