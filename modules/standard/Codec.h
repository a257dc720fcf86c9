// Internal contract of the standard module: result codes, byte spans and the limits every
// decoder and encoder of the module shares. Written against the plug-in header alone.
#ifndef VANDARO_MODULES_STANDARD_CODEC_H
#define VANDARO_MODULES_STANDARD_CODEC_H

#include <cstddef>
#include <cstdint>

#include "vandaro/tpi.h"

namespace vandaro::standard {

// The module's result codes and their texts, one list. They stay clear of the codes the host
// answers for its guarded calls (-4, -7, -11, -12, -14), so a caller can tell them apart.
#define VANDARO_STANDARD_RESULTS(X)                                                   \
    X(kBadArgument, -20, "invalid argument or record")                               \
    X(kUnknownFormat, -21, "not a picture this module reads")                        \
    X(kCorrupt, -22, "the picture is damaged or truncated")                          \
    X(kTooLarge, -23, "the picture has more pixels than the module decodes")         \
    X(kNoMemory, -24, "out of memory")                                               \
    X(kNoPage, -25, "the page does not exist")                                       \
    X(kStopped, -26, "stopped by the progress callback")                             \
    X(kWriteFailed, -27, "the file could not be written")                            \
    X(kBadPixelFormat, -28, "the format cannot hold this pixel format")              \
    X(kUnsupported, -29, "the picture uses a feature this module does not decode")

enum Result : int {
    kOk = 0,
#define VANDARO_STANDARD_RESULT_ENUM(name, value, text) name = value,
    VANDARO_STANDARD_RESULTS(VANDARO_STANDARD_RESULT_ENUM)
#undef VANDARO_STANDARD_RESULT_ENUM
};

// The text of a result code; null for a code that is not the module's.
const char* ResultText(int code);

// Bytes owned by someone else (the host's mapping of the picture file).
struct Span {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Decompression-bomb guard: pictures whose full size has more pixels than this are refused at
// open, before anything is allocated for them.
constexpr uint64_t kMaxPixels = 100000000ull;

// The picture's side lengths are positive and their product stays under the limit.
inline bool PixelsAllowed(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= 0x7fffffffull && height <= 0x7fffffffull &&
           width * height <= kMaxPixels;
}

}  // namespace vandaro::standard

#endif
