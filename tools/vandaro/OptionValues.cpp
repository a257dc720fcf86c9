/*
 * Parses a box size and checks its range.
 */
#include "tools/vandaro/OptionValues.h"

#include <cstdio>

namespace vandaro::cli {

bool ParseBox(const std::string& text, int* width, int* height) {
    int w = 0, h = 0;
    char rest = 0;
    // For "800x600px" the %c takes the p, so sscanf returns 3 and the text is refused.
    if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &rest) != 2 || w < 1 || h < 1 || w > 65535 ||
        h > 65535)
        return false;
    *width = w;
    *height = h;
    return true;
}

}  // namespace vandaro::cli
