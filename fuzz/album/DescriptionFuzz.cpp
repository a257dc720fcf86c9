// Description files as the client reads them: the input is a file name, a NUL, and the
// bytes of a "descript.ion" file; the reader must stay within its bounds whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "client/DescriptionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(text, '\0', size);
    if (!nul) return 0;
    std::string name(text, static_cast<const char*>(nul) - text);
    size_t skip = name.size() + 1;
    vandaro::DescriptionReader reader(text + skip, size - skip);
    std::string description;
    if (vandaro::FindDescription(reader, name.c_str(), &description) &&
        (description.size() > vandaro::kMaxDescription ||
         description.find('\4') != std::string::npos))
        __builtin_trap();
    return 0;
}
