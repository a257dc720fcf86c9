// Fuzz target of the check a codec object file passes before it is loaded: the input is the
// file's bytes (its head as read, and its size).
#include <cstddef>
#include <cstdint>

#include "modules/frame/CodecObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t head = size < 64 * 1024 ? size : 64 * 1024;
    vandaro::frame::SegmentsWithin(data, head, size);
    // The same head for a file that would be longer than what was read.
    vandaro::frame::SegmentsWithin(data, head, uint64_t(size) + 4096);
    return 0;
}
