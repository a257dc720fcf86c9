/*
 * Renders a decoder's vector picture into one global block, header first and pixels right behind
 * it, and destroys such pictures. The background is filled before the picture's own draw function
 * runs, and the rows are reversed afterwards when needed. A failure after the allocation unlocks
 * and frees the block, so the caller owns one only on a non-null return.
 */
#include "image/object/VectorPicture.h"

#include <cstring>
#include <new>

#include "platform/Dib.h"
#include "platform/FaultTrap.h"

namespace vandaro {

HGLOBAL DrawVectorPicture(HENHMETAFILE picture, int32_t width, int32_t height, bool topDown) {
    size_t image = 0;
    if (!picture || !picture->draw || width < 1 || height < 1 ||
        !DibImageBytes(width, height, 24, &image))
        return nullptr;
    const uint32_t stride = TPI_DibStride(width, 24);
    HGLOBAL block = TPI_GlobalAlloc(GMEM_FIXED, sizeof(BITMAPINFOHEADER) + image);
    if (!block) return nullptr;
    auto* header = static_cast<BITMAPINFOHEADER*>(TPI_GlobalLock(block));
    std::memset(header, 0, sizeof *header);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = topDown ? -height : height;
    header->biPlanes = 1;
    header->biBitCount = 24;
    uint8_t* pixels = reinterpret_cast<uint8_t*>(header + 1);
    // Paints only the top row pixel by pixel; the next loop copies it to the rows below.
    for (int32_t x = 0; x < width; ++x) std::memcpy(pixels + size_t(x) * 3, kWindowColour, 3);
    for (int32_t y = 1; y < height; ++y) std::memcpy(pixels + size_t(y) * stride, pixels, stride);
    // Starts as a failure, so only a draw that returns 0 counts as success.
    int answer = -1;
    FaultKind fault = RunInFaultTrap([&] {
        answer = picture->draw(picture, pixels, width, height, static_cast<int32_t>(stride));
    });
    if (fault != FaultKind::kNone || answer != 0) {
        TPI_GlobalUnlock(block);
        TPI_GlobalFree(block);
        return nullptr;
    }
    // The picture draws the top row first; a bottom-up DIB keeps the bottom row first.
    if (!topDown) {
        uint8_t* row = new (std::nothrow) uint8_t[stride];
        if (!row) {
            TPI_GlobalUnlock(block);
            TPI_GlobalFree(block);
            return nullptr;
        }
        // Swaps rows from the outside in: with height 5, rows 0 and 4, then 1 and 3, while row 2
        // stays.
        for (int32_t y = 0; y < height / 2; ++y) {
            uint8_t* a = pixels + size_t(y) * stride;
            uint8_t* b = pixels + size_t(height - 1 - y) * stride;
            std::memcpy(row, a, stride);
            std::memcpy(a, b, stride);
            std::memcpy(b, row, stride);
        }
        delete[] row;
    }
    TPI_GlobalUnlock(block);
    return block;
}

void DestroyVectorPicture(HENHMETAFILE picture) {
    if (!picture || !picture->destroy) return;
    // The trap's result is dropped, so a fault here goes unreported to the caller.
    RunInFaultTrap([&] { picture->destroy(picture); });
}

}  // namespace vandaro
