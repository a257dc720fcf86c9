// Fuzz target of the module version reader: the input is a module file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/Module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint16_t version[4];
    vandaro::ParseModuleVersion(
        [data, size](uint64_t offset, size_t n, void* buffer) {
            if (offset > size || n > size - offset) return false;
            std::memcpy(buffer, data + offset, n);
            return true;
        },
        size, version);
    return 0;
}
