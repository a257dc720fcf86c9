// What the encoders share: reading the encode record, the formats each file format takes, and
// writing a finished file.
#include <cstdio>

#include "modules/standard/Encoder.h"

namespace vandaro::standard {

namespace {

// The bit count and the compression mark a pixel-format code stands for.
bool LayoutOf(int32_t format, int* bits, uint32_t* compression) {
    *compression = BI_RGB;
    switch (format) {
    case TPI_PF_GREY1:
    case TPI_PF_INDEX1:
        *bits = 1;
        return true;
    case TPI_PF_GREY4:
    case TPI_PF_INDEX4:
        *bits = 4;
        return true;
    case TPI_PF_GREY8:
    case TPI_PF_INDEX8:
        *bits = 8;
        return true;
    case TPI_PF_RGB555:
        *bits = 16;
        return true;
    case TPI_PF_RGB24:
        *bits = 24;
        return true;
    case TPI_PF_RGB32:
        *bits = 32;
        return true;
    // Shares its 16 bits with TPI_PF_RGB555, so the compression mark is the only thing that tells
    // the two layouts apart.
    case TPI_PF_GREY16:
        *bits = 16;
        *compression = TPI_BI_GREY16;
        return true;
    case TPI_PF_RGB64:
        *bits = 64;
        *compression = 1001u;
        return true;
    // bits stays unset here, so a caller may use it only after a true answer.
    default:
        return false;
    }
}

// The lengths of these three lists are repeated as plain numbers in PixelFormatsOf; adding or
// dropping an entry means changing the count there too.
const int32_t kJpegFormats[] = {TPI_PF_RGB24, TPI_PF_GREY8};
const int32_t kPngFormats[] = {TPI_PF_RGB24,  TPI_PF_RGB64,  TPI_PF_GREY16,
                               TPI_PF_INDEX8, TPI_PF_GREY8,  TPI_PF_INDEX4,
                               TPI_PF_GREY4,  TPI_PF_INDEX1, TPI_PF_GREY1};
const int32_t kBmpFormats[] = {TPI_PF_RGB24,  TPI_PF_RGB32,  TPI_PF_RGB555,
                               TPI_PF_INDEX8, TPI_PF_GREY8,  TPI_PF_INDEX4,
                               TPI_PF_GREY4,  TPI_PF_INDEX1, TPI_PF_GREY1};

}  // namespace

// The answer points into a static list that the caller must not free; an unknown code gives null
// with a count of 0.
const int32_t* PixelFormatsOf(uint32_t formatCode, int* count) {
    switch (formatCode) {
    case kJpegCode:
        *count = 2;
        return kJpegFormats;
    case kPngCode:
        *count = 9;
        return kPngFormats;
    case kBmpCode:
        *count = 9;
        return kBmpFormats;
    default:
        *count = 0;
        return nullptr;
    }
}

// Checks the whole record before writing to in, so a refused image leaves in as it was. Pixels and
// palette are borrowed, not copied: the caller's image must outlive in.
int ReadEncodeInput(const TPI_EncodeImage* image, EncodeInput* in) {
    if (!image || !image->header || !image->pixels) return kBadArgument;
    const BITMAPINFOHEADER* h = image->header;
    int bits = 0;
    uint32_t compression = 0;
    if (h->biSize < sizeof(BITMAPINFOHEADER) || !LayoutOf(image->pixelFormat, &bits, &compression))
        return kBadArgument;
    // 64-bit colour may carry its mark or plain BI_RGB; every other layout must match exactly.
    const bool compressionOk = h->biCompression == compression ||
                               (image->pixelFormat == TPI_PF_RGB64 && h->biCompression == BI_RGB);
    // INT32_MIN is refused because its negation below would overflow int32_t.
    if (h->biBitCount != bits || !compressionOk || h->biWidth <= 0 || h->biHeight == 0 ||
        h->biHeight == INT32_MIN)
        return kBadArgument;
    // The sign carries only the row order: -600 becomes height 600 with topDown set.
    const int32_t height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    if (!PixelsAllowed(static_cast<uint64_t>(h->biWidth), static_cast<uint64_t>(height)))
        return kBadArgument;
    in->width = h->biWidth;
    in->height = height;
    in->topDown = h->biHeight < 0;
    in->bitCount = bits;
    in->pixelFormat = image->pixelFormat;
    in->pixels = static_cast<const uint8_t*>(image->pixels);
    in->stride = TPI_DibStride(h->biWidth, bits);
    in->colours = 0;
    in->palette = nullptr;
    // A biClrUsed of 0 means the full palette, 16 colours at 4 bits. The cap is applied while the
    // value is still unsigned, so a huge count becomes 256 and not a negative int.
    if (bits <= 8) {
        const int most = 1 << bits;
        in->colours =
            h->biClrUsed == 0 ? most : static_cast<int>(h->biClrUsed > 256 ? 256 : h->biClrUsed);
        // The palette follows the header at biSize, not at sizeof, because longer headers are
        // accepted too.
        in->palette =
            reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(h) + h->biSize);
    }
    return kOk;
}

int WriteWholeFile(const char* path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return kWriteFailed;
    // In the two lines below, the call stands before "&& ok" so that it runs even after an earlier
    // failure; otherwise a short write would leave the file open.
    bool ok = std::fwrite(data, 1, size, file) == size;
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        // Buffered data may fail to reach the disk as late as the close, so the partial file is
        // removed only after it.
        std::remove(path);
        return kWriteFailed;
    }
    return kOk;
}

}  // namespace vandaro::standard
