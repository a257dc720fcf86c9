// A packed DIB of any bytes: attached to a buffer (or refused), then described, converted to
// every format code, reduced in depth, gamma-corrected and turned into drawing objects. The
// pixels of an accepted block lie inside it, so the work stays within the input's size.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/BitmapBuffer.h"
#include "image/Convert.h"
#include "image/ReduceDepth.h"

using namespace vandaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HGLOBAL block = TPI_GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return 0;
    std::memcpy(TPI_GlobalLock(block), data, size);
    TPI_GlobalUnlock(block);
    BitmapBuffer* b = BitmapBuffer::AttachPackedDib(block);
    if (!b) {
        TPI_GlobalFree(block);
        return 0;
    }
    const int code = b->FormatCode();
    (void)b->IsGrey();
    static const int kCodes[] = {37, 40, 48, 65, 68, 72, 80, 129, 132, 136, 296};
    const RGBQUAD palette[4] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 255, 0}, {9, 99, 199, 0}};
    for (int to : kCodes) {
        for (const RGBQUAD* p : {static_cast<const RGBQUAD*>(nullptr), palette}) {
            BitmapBuffer* c = ConvertTo(b, to, nullptr, nullptr, p, p ? 4 : 0);
            if (c && c != b) delete c;
        }
    }
    if (code != 0) {
        for (int mode = 0; mode < 4; ++mode) {
            delete ReduceDepth(b, mode, 8, 236, nullptr);
            delete ReduceDepth(b, mode, 16, 0, nullptr);
        }
    }
    if (HBITMAP s = b->MakeDibSection()) {
        BitmapBuffer* copy = BitmapBuffer::CreateFromDibSection(s);
        delete copy;
        DeleteObject(s);
    }
    if (HPALETTE p = b->MakePalette(2.2)) DeleteObject(p);
    b->ApplyGamma(0.5);
    delete b;
    return 0;
}
