// Internal contract of the standard module: the limits every decoder and encoder of the module
// shares, over the frame's result codes. Written against the plug-in header alone.
#ifndef VANDARO_MODULES_STANDARD_CODEC_H
#define VANDARO_MODULES_STANDARD_CODEC_H

#include <cstddef>
#include <cstdint>

#include "modules/frame/FaultRelease.h"
#include "modules/frame/Frame.h"
#include "vandaro/tpi.h"

namespace vandaro::standard {

// The result codes, their texts and the byte spans are the frame's (modules/frame/Frame.h).
using frame::Result;
using enum frame::Result;
using frame::ResultText;
using frame::Span;
// What a call holds for a fault's release (modules/frame/FaultRelease.h).
using frame::DeleteObject;
using frame::DropForFault;
using frame::Held;
using frame::HeldForFaultCount;
using frame::HoldForFault;
using frame::ReleaseStranded;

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
