// JPEG encoding through libjpeg-turbo: baseline, 4:2:0 for colour, optimised Huffman tables.
//
// The compressed stream goes to memory and is written to the file only when it is complete, so
// a stop from the progress callback (reported after every band of rows) or an error leaves no
// file. Nothing but the pixels is written: no EXIF, no comment, so an album picture carries no
// location or camera data of its original. 24-bit input is handed over as BGR (JCS_EXT_BGR);
// 8-bit grey input whose palette is not the plain ramp is mapped through it first.
//
// Errors use the same longjmp discipline as the decoder: the jump lands in EncodeJpeg, which
// frees the compressor and the memory destination itself.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>

#include "modules/standard/Encoder.h"

namespace vandaro::standard {

namespace {

// The compressed stream in one growing malloc block that the Compressor alone owns (libjpeg's
// own memory destination frees blocks it has already handed out when it grows, which leaves a
// dangling pointer behind an error).
struct Compressor {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    jpeg_destination_mgr dest{};
    jmp_buf jump;
    unsigned char* buffer = nullptr;
    size_t capacity = 0;
    size_t size = 0;
    bool mapGrey = false;  // here, not in a local, as it must survive the longjmp
};

[[noreturn]] void CompressError(j_common_ptr cinfo) {
    auto* c = static_cast<Compressor*>(cinfo->client_data);
    std::longjmp(c->jump, 1);
}

Compressor* Owner(j_compress_ptr cinfo) { return static_cast<Compressor*>(cinfo->client_data); }

void InitDestination(j_compress_ptr cinfo) {
    Compressor* c = Owner(cinfo);
    if (!c->buffer) {
        c->capacity = 256 * 1024;
        c->buffer = static_cast<unsigned char*>(std::malloc(c->capacity));
        if (!c->buffer) CompressError(reinterpret_cast<j_common_ptr>(cinfo));
    }
    c->dest.next_output_byte = c->buffer;
    c->dest.free_in_buffer = c->capacity;
}

boolean EmptyDestination(j_compress_ptr cinfo) {
    Compressor* c = Owner(cinfo);
    auto* grown = static_cast<unsigned char*>(std::realloc(c->buffer, c->capacity * 2));
    if (!grown) CompressError(reinterpret_cast<j_common_ptr>(cinfo));
    c->buffer = grown;
    c->dest.next_output_byte = grown + c->capacity;
    c->dest.free_in_buffer = c->capacity;
    c->capacity *= 2;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    Compressor* c = Owner(cinfo);
    c->size = c->capacity - c->dest.free_in_buffer;
}

void Silent(j_common_ptr) {}

bool IsGreyRamp(const RGBQUAD* palette, int colours) {
    if (colours != 256) return false;
    for (int i = 0; i < 256; ++i)
        if (palette[i].rgbRed != i || palette[i].rgbGreen != i || palette[i].rgbBlue != i)
            return false;
    return true;
}

}  // namespace

int EncodeJpeg(const EncodeInput& in, int quality, Progress* progress, const char* path) {
    if (in.pixelFormat != TPI_PF_RGB24 && in.pixelFormat != TPI_PF_GREY8) return kBadPixelFormat;
    const bool grey = in.pixelFormat == TPI_PF_GREY8;
    std::unique_ptr<Compressor> c(new (std::nothrow) Compressor);
    if (!c) return kNoMemory;
    c->mapGrey = grey && !IsGreyRamp(in.palette, in.colours);
    uint8_t greyMap[256] = {};
    for (int i = 0; c->mapGrey && i < 256; ++i)
        greyMap[i] = i < in.colours ? in.palette[i].rgbRed : 0;
    std::vector<uint8_t> mapped;
    try {
        if (c->mapGrey) mapped.resize(static_cast<size_t>(in.width) * kProgressBand);
    } catch (...) {
        return kNoMemory;
    }
    jpeg_compress_struct& cinfo = c->cinfo;
    cinfo.err = jpeg_std_error(&c->err);
    c->err.error_exit = CompressError;
    c->err.output_message = Silent;
    cinfo.client_data = c.get();
    if (setjmp(c->jump)) {
        jpeg_destroy_compress(&c->cinfo);
        std::free(c->buffer);
        return kNoMemory;
    }
    jpeg_create_compress(&cinfo);
    c->dest.init_destination = InitDestination;
    c->dest.empty_output_buffer = EmptyDestination;
    c->dest.term_destination = TermDestination;
    cinfo.dest = &c->dest;
    cinfo.image_width = static_cast<JDIMENSION>(in.width);
    cinfo.image_height = static_cast<JDIMENSION>(in.height);
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW rows[kProgressBand];
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION y = cinfo.next_scanline;
        const JDIMENSION n = cinfo.image_height - y < JDIMENSION(kProgressBand)
                                 ? cinfo.image_height - y
                                 : kProgressBand;
        for (JDIMENSION i = 0; i < n; ++i) {
            const uint8_t* row = in.Row(static_cast<int32_t>(y + i));
            if (c->mapGrey) {
                uint8_t* dst = mapped.data() + static_cast<size_t>(in.width) * i;
                for (int32_t x = 0; x < in.width; ++x) dst[x] = greyMap[row[x]];
                row = dst;
            }
            rows[i] = const_cast<JSAMPROW>(row);
        }
        jpeg_write_scanlines(&cinfo, rows, n);
        if (!progress->Report(static_cast<int32_t>(cinfo.next_scanline), in.height)) {
            jpeg_destroy_compress(&cinfo);
            std::free(c->buffer);
            return kStopped;
        }
    }
    jpeg_finish_compress(&cinfo);
    const int rc = WriteWholeFile(path, c->buffer, c->size);
    jpeg_destroy_compress(&cinfo);
    std::free(c->buffer);
    return rc;
}

}  // namespace vandaro::standard
