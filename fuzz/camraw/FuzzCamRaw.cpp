// The camera RAW decoder over arbitrary bytes: the signature check, LibRaw's identification,
// and decodes for a small box (the preview or half-size path) and, for small sensors, at full
// size.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "modules/camraw/RawPicture.h"

using namespace vandaro::camraw;
using namespace vandaro::standard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<RawPicture> picture;
    if (RawPicture::Open(Span{data, size}, &picture) != kOk) return 0;
    if (picture->Width() <= 0 || picture->Height() <= 0) __builtin_trap();
    Dib small;
    if (picture->Decode(32, 24, &small) == kOk && (small.Width() < 32 || small.Height() < 24) &&
        small.Width() < picture->Width())
        __builtin_trap();
    if (int64_t(picture->Width()) * picture->Height() <= 4000000) {
        Dib full;
        picture->Decode(0, 0, &full);
    }
    return 0;
}
