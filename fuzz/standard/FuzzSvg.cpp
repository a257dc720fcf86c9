// The standard module's SVG decoder over arbitrary bytes: the limits walk, the helper's parse,
// the vector picture drawn at a small size, and the DIB drawn to cover a small target. librsvg
// runs in the helper of this build, not in this process.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "modules/standard/Picture.h"
#include "modules/standard/SvgHelperClient.h"

using namespace vandaro::standard;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetSvgHelperPath(VANDARO_SVG_HELPER);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<Picture> picture;
    if (OpenSvg(Span{data, size}, &picture) != kOk) return 0;
    int32_t width = 0, height = 0;
    if (picture->PageSize(0, &width, &height) != kOk || width <= 0 || height <= 0) __builtin_trap();
    HENHMETAFILE vector = nullptr;
    if (picture->DecodeVector(0, &vector) == kOk) {
        if (!vector || !vector->draw || !vector->destroy) __builtin_trap();
        std::vector<uint8_t> pixels(48 * 3 * 32, 0xFF);
        vector->draw(vector, pixels.data(), 48, 32, 48 * 3);
        vector->destroy(vector);
    }
    Dib small;
    if (picture->Decode(0, 24, 16, &small) == kOk && (small.Width() < 24 && small.Height() < 16))
        __builtin_trap();
    return 0;
}
