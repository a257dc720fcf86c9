// Values of options that more than one command takes.
#ifndef VANDARO_TOOLS_VANDARO_OPTIONVALUES_H
#define VANDARO_TOOLS_VANDARO_OPTIONVALUES_H

#include <string>

namespace vandaro::cli {

// "WIDTHxHEIGHT" with both sides 1 to 65535 into *width and *height; false for anything else
// (nothing is written then).
bool ParseBox(const std::string& text, int* width, int* height);

}  // namespace vandaro::cli

#endif
