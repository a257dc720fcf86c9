// PNG encoding through libpng: lossless, for every pixel format a PNG holds.
//
// Indexed pictures keep their depth: a palette that is the plain grey ramp of its depth is
// written as a grey PNG, any other as a palette PNG (padded to the full depth, so no index can
// point past it). 24-bit BGR rows go through png_set_bgr; 16-bit grey and 64-bit colour hold
// little-endian words, swapped to PNG's big-endian order by png_set_swap, and the fourth word
// of a 64-bit pixel is stripped as filler. The file is assembled in memory and written once
// complete, so a stop or an error leaves no file. libpng's error longjmp lands in EncodePng.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "modules/standard/Encoder.h"

namespace vandaro::standard {

namespace {

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    unsigned char* buffer = nullptr;
    size_t capacity = 0;
    size_t size = 0;
    int colourType = 0;  // kept here, not in locals, as they must survive libpng's longjmp
    int depth = 0;
    ~PngWriter() {
        png_destroy_write_struct(&png, &info);
        std::free(buffer);
    }
};

void WriteData(png_structp png, png_bytep data, size_t length) {
    auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
    if (w->capacity - w->size < length) {
        size_t capacity = w->capacity ? w->capacity : 64 * 1024;
        while (capacity - w->size < length) {
            if (capacity > SIZE_MAX / 2) png_error(png, "output too large");
            capacity *= 2;
        }
        auto* grown = static_cast<unsigned char*>(std::realloc(w->buffer, capacity));
        if (!grown) png_error(png, "out of memory");
        w->buffer = grown;
        w->capacity = capacity;
    }
    std::memcpy(w->buffer + w->size, data, length);
    w->size += length;
}

void FlushData(png_structp) {}
void Quiet(png_structp, png_const_charp) {}
[[noreturn]] void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// True when the palette is the evenly spaced grey ramp of its depth (0 and 255 at the ends).
bool IsGreyRamp(const RGBQUAD* palette, int colours, int bits) {
    const int most = 1 << bits;
    if (colours != most) return false;
    for (int i = 0; i < most; ++i) {
        const int v = i * 255 / (most - 1);
        if (palette[i].rgbRed != v || palette[i].rgbGreen != v || palette[i].rgbBlue != v)
            return false;
    }
    return true;
}

}  // namespace

int EncodePng(const EncodeInput& in, Progress* progress, const char* path) {
    std::unique_ptr<PngWriter> w(new (std::nothrow) PngWriter);
    if (!w) return kNoMemory;
    int& colourType = w->colourType;
    int& depth = w->depth;
    switch (in.pixelFormat) {
    case TPI_PF_GREY1:
    case TPI_PF_GREY4:
    case TPI_PF_GREY8:
    case TPI_PF_INDEX1:
    case TPI_PF_INDEX4:
    case TPI_PF_INDEX8:
        depth = in.bitCount;
        colourType = IsGreyRamp(in.palette, in.colours, in.bitCount) ? PNG_COLOR_TYPE_GRAY
                                                                     : PNG_COLOR_TYPE_PALETTE;
        break;
    case TPI_PF_RGB24:
        depth = 8;
        colourType = PNG_COLOR_TYPE_RGB;
        break;
    case TPI_PF_GREY16:
        depth = 16;
        colourType = PNG_COLOR_TYPE_GRAY;
        break;
    case TPI_PF_RGB64:
        depth = 16;
        colourType = PNG_COLOR_TYPE_RGB;
        break;
    default:
        return kBadPixelFormat;
    }
    w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Quiet);
    if (!w->png) return kNoMemory;
    w->info = png_create_info_struct(w->png);
    if (!w->info) return kNoMemory;
    if (setjmp(png_jmpbuf(w->png))) return kNoMemory;
    png_set_write_fn(w->png, w.get(), WriteData, FlushData);
    png_set_IHDR(w->png, w->info, static_cast<png_uint_32>(in.width),
                 static_cast<png_uint_32>(in.height), w->depth, w->colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (w->colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[256] = {};
        for (int i = 0; i < in.colours && i < 256; ++i)
            palette[i] =
                png_color{in.palette[i].rgbRed, in.palette[i].rgbGreen, in.palette[i].rgbBlue};
        png_set_PLTE(w->png, w->info, palette, 1 << in.bitCount);
    }
    png_write_info(w->png, w->info);
    if (in.pixelFormat == TPI_PF_RGB24) png_set_bgr(w->png);
    if (w->depth == 16) png_set_swap(w->png);
    if (in.pixelFormat == TPI_PF_RGB64) png_set_filler(w->png, 0, PNG_FILLER_AFTER);
    for (int32_t y = 0; y < in.height; ++y) {
        png_write_row(w->png, in.Row(y));
        if (((y + 1) % kProgressBand == 0 || y + 1 == in.height) &&
            !progress->Report(y + 1, in.height))
            return kStopped;
    }
    png_write_end(w->png, nullptr);
    return WriteWholeFile(path, w->buffer, w->size);
}

}  // namespace vandaro::standard
