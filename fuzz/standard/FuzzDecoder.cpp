// One decoder of the standard module over arbitrary bytes: open, page sizes, and decodes at
// full size and at a small target (the JPEG decoder then takes its scaled path). Built once per
// decoder with STANDARD_FUZZ_OPENER naming the opener.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "modules/standard/Picture.h"

using namespace vandaro::standard;

// libheif 1.15's AV1 path leaks a dav1d picture record when dav1d refuses damaged data.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libdav1d.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<Picture> picture;
    if (STANDARD_FUZZ_OPENER(Span{data, size}, &picture) != kOk) return 0;
    const int pages = picture->PageCount() < 3 ? picture->PageCount() : 3;
    for (int page = 0; page < pages; ++page) {
        int32_t width = 0, height = 0;
        if (picture->PageSize(page, &width, &height) != kOk) continue;
        Dib small;
        picture->Decode(page, 24, 16, &small);
        Dib full;
        if (picture->Decode(page, 0, 0, &full) == kOk && (full.Width() <= 0 || full.Height() <= 0))
            __builtin_trap();
    }
    return 0;
}
