// Text from outside the program (a service's messages, file names, plug-in descriptions, trace
// lines that quote them) made safe to print on a terminal: nothing in it can move the cursor,
// retitle or clear the window, or turn the order of what follows.
#ifndef VANDARO_TOOLS_VANDARO_VISIBLETEXT_H
#define VANDARO_TOOLS_VANDARO_VISIBLETEXT_H

#include <string>
#include <string_view>

namespace vandaro::cli {

// text with every control character made visible: C0 controls and DEL as "\xNN" (tab, line
// feed and carriage return as "\t", "\n", "\r"), C1 controls (U+0080..U+009F), the
// bidirectional embeddings, overrides, isolates and marks (U+200E, U+200F, U+202A..U+202E,
// U+2066..U+2069) and the line and paragraph separators (U+2028, U+2029) as "\uNNNN", every
// byte that is not part of a well-formed UTF-8 sequence as "\xNN", and a backslash as "\\" so
// that an escape in the output always comes from this function. Other characters are kept.
std::string Visible(std::string_view text);

// The same rule for JSON text written by a JSON writer (which escapes C0 controls already but
// leaves every other character raw): DEL, the C1 controls, the bidirectional controls and the
// separators that Visible shows as codes become JSON escapes ("\u202e") wherever they are;
// everything else is kept. A JSON reader reads the same strings back.
std::string JsonVisible(std::string_view json);

}  // namespace vandaro::cli

#endif
