// A shortcut file of any bytes: its target path read from the Shell Link format, or refused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/ShellLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string target;
    if (vandaro::ParseShellLink(data, size, &target) &&
        (target.empty() || target.size() > vandaro::kMaxShellLinkPath))
        __builtin_trap();
    return 0;
}
