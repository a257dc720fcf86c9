// PNG decoding through libpng.
//
// Most pictures go through the simplified reading interface, which reads from memory, expands
// palettes, grey depths, tRNS and 16-bit samples to the 8-bit layout asked for, handles
// interlacing, and keeps libpng's error jumps inside libpng (a failure is an answer of 0, never
// a jump through this module or the host). 16-bit files without colour-space chunks are taken
// as sRGB-encoded, as every writer of such files means them, not as linear light.
//
// Interlaced (Adam7) 16-bit pictures are the exception: libpng 1.6's simplified interface puts
// their rows out of place, so they are read through the full interface, with the same
// reductions asked for explicitly (16 to 8 bits by rounding, palettes and tRNS expanded). Its
// error handler longjmps back into the function of this file that called libpng; between that
// setjmp and the calls live only plain values and vectors allocated before it.
//
// Opaque pictures are read straight into the DIB's rows (a negative row stride is libpng's way
// of writing bottom-up). Pictures with alpha (an alpha channel or tRNS) are read with alpha and
// composed over white row by row in the encoded values, as a browser shows them on a white page.
// An iCCP profile, read with the header at open, is applied to the decoded pixels before that.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "modules/frame/FaultRelease.h"
#include "modules/standard/ColourProfile.h"
#include "modules/standard/Picture.h"

namespace vandaro::standard {

namespace {

struct MemoryReader {
    Span bytes;
    size_t position;
};

void ReadFromMemory(png_structp png, png_bytep data, size_t length) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > r->bytes.size - r->position) png_error(png, "read past the end");
    std::memcpy(data, r->bytes.data + r->position, length);
    r->position += length;
}

void Quiet(png_structp, png_const_charp) {}

[[noreturn]] void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// What the header of a file says, read through the full interface (IHDR and the chunks
// before the first IDAT).
struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int depth = 0;
    int colourType = 0;
    bool interlaced = false;
    std::vector<uint8_t> profile;  // iCCP, uncompressed
};

// A read structure over the bytes, with the error handlers of this file.
class PngReader {
public:
    explicit PngReader(Span bytes) : reader_{bytes, 0} {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Quiet);
        if (png) info = png_create_info_struct(png);
        if (info) png_set_read_fn(png, &reader_, ReadFromMemory);
    }
    ~PngReader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;

private:
    MemoryReader reader_;
};

// The simplified interface's record, released by png_image_free. During a read, libpng's
// control record names the read's jump buffer, and png_image_free leaves a record that names
// one alone (it is in use); a fault inside the read leaves it named, on a stack that is gone.
// The control record (libpng 1.6's png_control) starts with the read and information
// structures and that buffer, which is forgotten before the record is freed.
struct PngImage {
    struct ControlStart {
        png_structp png;
        png_infop info;
        void* errorBuffer;
    };
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() {
        if (image.opaque) reinterpret_cast<ControlStart*>(image.opaque)->errorBuffer = nullptr;
        png_image_free(&image);
    }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
    png_image image{};
};

// Reads the chunks up to the first IDAT; answers kOk or kCorrupt.
int ReadHeader(PngReader* r, PngHeader* header) {
    if (!r->info) return kNoMemory;
    if (setjmp(png_jmpbuf(r->png))) return kCorrupt;
    png_set_user_limits(r->png, 0x7fffffff, 0x7fffffff);
    png_read_info(r->png, r->info);
    header->width = png_get_image_width(r->png, r->info);
    header->height = png_get_image_height(r->png, r->info);
    header->depth = png_get_bit_depth(r->png, r->info);
    header->colourType = png_get_color_type(r->png, r->info);
    header->interlaced = png_get_interlace_type(r->png, r->info) != PNG_INTERLACE_NONE;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(r->png, r->info, &name, &compression, &profile, &length) && profile &&
        length <= kMaxProfileBytes)
        header->profile.assign(profile, profile + length);
    return kOk;
}

// Reads every row, 8 bits a sample, after ReadHeader; answers kOk, kCorrupt, or kUnsupported
// when the rows would not have the width expected.
int ReadImage(PngReader* r, png_bytepp rows, size_t rowBytes) {
    if (setjmp(png_jmpbuf(r->png))) return kCorrupt;
    png_set_scale_16(r->png);
    png_set_expand(r->png);  // palettes to RGB, tRNS to alpha
    png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    if (png_get_rowbytes(r->png, r->info) != rowBytes) return kUnsupported;
    png_read_image(r->png, rows);
    return kOk;
}

class PngPicture : public Picture {
public:
    PngPicture(Span bytes, const PngHeader& header)
        : Picture(Format::Png), bytes_(bytes), header_(header) {
        width_ = static_cast<int32_t>(header.width);
        height_ = static_cast<int32_t>(header.height);
    }

protected:
    int DecodeStored(int page, int32_t, int32_t, Dib* out) override {
        if (page != 0) return kNoPage;
        if (header_.interlaced && header_.depth == 16) return DecodeFull(out);
        return DecodeSimplified(out);
    }

private:
    int DecodeSimplified(Dib* out);
    int DecodeFull(Dib* out);
    ColourTransform Transform(PixelLayout in, PixelLayout out) const {
        return ColourTransform::FromIcc(header_.profile.data(), header_.profile.size(), in, out);
    }

    Span bytes_;
    PngHeader header_;
};

// What the decode holds lives on the heap, for a fault's release (FaultRelease.h).
int PngPicture::DecodeSimplified(Dib* out) {
    Held<PngImage> held;
    png_image& image = held->image;
    if (!png_image_begin_read_from_memory(&image, bytes_.data, bytes_.size)) {
        png_image_free(&image);
        return kCorrupt;
    }
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    int rc = out->Create(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height),
                         colour ? 24 : 8);
    if (rc != kOk) {
        png_image_free(&image);
        return rc;
    }
    bool ok;
    if (!alpha) {
        image.format = colour ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
        // Bottom-up: the buffer starts with the last row, the stride is negative.
        ok = png_image_finish_read(&image, nullptr, out->Row(out->Height() - 1),
                                   -static_cast<png_int_32>(out->Stride()), nullptr) != 0;
        if (ok && !header_.profile.empty())
            Transform(colour ? PixelLayout::Bgr : PixelLayout::Grey,
                      colour ? PixelLayout::Bgr : PixelLayout::Grey)
                .Apply(out);
    } else {
        image.format = colour ? PNG_FORMAT_RGBA : PNG_FORMAT_GA;
        const size_t rowBytes = PNG_IMAGE_ROW_STRIDE(image);
        Held<std::vector<uint8_t>> heldBuffer;
        std::vector<uint8_t>& buffer = *heldBuffer;
        try {
            buffer.resize(rowBytes * image.height);
        } catch (...) {
            png_image_free(&image);
            return kNoMemory;
        }
        ok = png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr) != 0;
        if (ok && !header_.profile.empty()) {
            const PixelLayout layout = colour ? PixelLayout::Rgba : PixelLayout::GreyAlpha;
            Transform(layout, layout)
                .Rows(buffer.data(), rowBytes, buffer.data(), rowBytes,
                      static_cast<int32_t>(image.width), static_cast<int32_t>(image.height));
        }
        for (uint32_t y = 0; ok && y < image.height; ++y) {
            const uint8_t* row = buffer.data() + rowBytes * y;
            if (colour)
                RgbaRowOverWhite(row, out->Row(static_cast<int32_t>(y)), out->Width(), true);
            else
                GreyAlphaRowOverWhite(row, out->Row(static_cast<int32_t>(y)), out->Width());
        }
    }
    png_image_free(&image);
    return ok ? kOk : kCorrupt;
}

// The full interface, for the pictures the simplified one misplaces. The whole picture is read
// at once (libpng merges the seven passes into the rows it is given) into 8-bit rows of grey,
// grey + alpha, RGB or RGBA, then laid into the DIB.
int PngPicture::DecodeFull(Dib* out) {
    Held<PngReader> r(bytes_);
    PngHeader header;
    int rc = ReadHeader(r.get(), &header);
    if (rc != kOk) return rc;
    const bool colour = (header.colourType & PNG_COLOR_MASK_COLOR) != 0;
    const bool alpha = (header.colourType & PNG_COLOR_MASK_ALPHA) != 0 ||
                       png_get_valid(r->png, r->info, PNG_INFO_tRNS) != 0;
    const int channels = (colour ? 3 : 1) + (alpha ? 1 : 0);
    const size_t rowBytes = static_cast<size_t>(header.width) * channels;
    Held<std::vector<uint8_t>> heldPixels;
    Held<std::vector<png_bytep>> heldRows;
    std::vector<uint8_t>& pixels = *heldPixels;
    std::vector<png_bytep>& rows = *heldRows;
    try {
        pixels.resize(rowBytes * header.height);
        rows.resize(header.height);
    } catch (...) {
        return kNoMemory;
    }
    for (uint32_t y = 0; y < header.height; ++y) rows[y] = pixels.data() + rowBytes * y;
    rc = ReadImage(r.get(), rows.data(), rowBytes);
    if (rc != kOk) return rc;
    if (!header_.profile.empty()) {
        static const PixelLayout kLayouts[4] = {PixelLayout::Grey, PixelLayout::GreyAlpha,
                                                PixelLayout::Rgb, PixelLayout::Rgba};
        const PixelLayout layout = kLayouts[(colour ? 2 : 0) + (alpha ? 1 : 0)];
        Transform(layout, layout)
            .Rows(pixels.data(), rowBytes, pixels.data(), rowBytes,
                  static_cast<int32_t>(header.width), static_cast<int32_t>(header.height));
    }
    rc = out->Create(static_cast<int32_t>(header.width), static_cast<int32_t>(header.height),
                     colour ? 24 : 8);
    if (rc != kOk) return rc;
    for (uint32_t y = 0; y < header.height; ++y) {
        const uint8_t* src = rows[y];
        uint8_t* dst = out->Row(static_cast<int32_t>(y));
        if (alpha && colour) {
            RgbaRowOverWhite(src, dst, out->Width(), true);
        } else if (alpha) {
            GreyAlphaRowOverWhite(src, dst, out->Width());
        } else if (colour) {
            for (uint32_t x = 0; x < header.width; ++x, src += 3, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
        } else {
            std::memcpy(dst, src, header.width);
        }
    }
    return kOk;
}

}  // namespace

int OpenPng(Span bytes, std::unique_ptr<Picture>* out) {
    if (bytes.size < 8) return kUnknownFormat;
    if (png_sig_cmp(bytes.data, 0, 8) != 0) return kUnknownFormat;
    PngHeader header;
    {
        Held<PngReader> r(bytes);
        int rc = ReadHeader(r.get(), &header);
        if (rc != kOk) return rc;
    }
    if (!PixelsAllowed(header.width, header.height)) return kTooLarge;
    out->reset(new PngPicture(bytes, header));
    return kOk;
}

}  // namespace vandaro::standard
