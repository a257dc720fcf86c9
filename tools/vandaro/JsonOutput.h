// The JSON results of the commands (--json), written to standard output.
#ifndef VANDARO_TOOLS_VANDARO_JSONOUTPUT_H
#define VANDARO_TOOLS_VANDARO_JSONOUTPUT_H

#include <nlohmann/json.hpp>

namespace vandaro::cli {

// Prints value indented, with a line feed: text that is not UTF-8 (a file name) becomes
// U+FFFD, and the characters that could drive a terminal are escaped as in the text output
// (JsonVisible).
void PrintJson(const nlohmann::json& value);

}  // namespace vandaro::cli

#endif
