// PNG decoding through libpng's simplified reading interface.
//
// The simplified interface reads from memory, expands palettes, grey depths, tRNS and 16-bit
// samples to the 8-bit layout asked for, handles interlacing, and keeps libpng's error jumps
// inside libpng (a failure is an answer of 0, never a jump through this module or the host).
// 16-bit files without colour-space chunks are taken as sRGB-encoded, as every writer of such
// files means them, not as linear light.
//
// Opaque pictures are read straight into the DIB's rows (a negative row stride is libpng's way
// of writing bottom-up). Pictures with alpha (an alpha channel or tRNS) are read with alpha and
// composed over white row by row in the encoded values, as a browser shows them on a white page.
#include <png.h>

#include <cstdlib>
#include <vector>

#include "Picture.h"

namespace vandaro::standard {

namespace {

class PngPicture : public Picture {
public:
    PngPicture(Span bytes, int32_t width, int32_t height)
        : Picture(Format::Png), bytes_(bytes) {
        width_ = width;
        height_ = height;
    }

    int Decode(int page, int32_t, int32_t, Dib* out) override {
        if (page != 0) return kNoPage;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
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
        } else {
            image.format = colour ? PNG_FORMAT_RGBA : PNG_FORMAT_GA;
            const size_t rowBytes = PNG_IMAGE_ROW_STRIDE(image);
            std::vector<uint8_t> buffer;
            try {
                buffer.resize(rowBytes * image.height);
            } catch (...) {
                png_image_free(&image);
                *out = Dib();
                return kNoMemory;
            }
            ok = png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr) != 0;
            for (uint32_t y = 0; ok && y < image.height; ++y) {
                const uint8_t* row = buffer.data() + rowBytes * y;
                if (colour)
                    RgbaRowOverWhite(row, out->Row(static_cast<int32_t>(y)), out->Width(), true);
                else
                    GreyAlphaRowOverWhite(row, out->Row(static_cast<int32_t>(y)), out->Width());
            }
        }
        png_image_free(&image);
        if (!ok) {
            *out = Dib();
            return kCorrupt;
        }
        return kOk;
    }

private:
    Span bytes_;
};

}  // namespace

int OpenPng(Span bytes, std::unique_ptr<Picture>* out) {
    if (bytes.size < 8 || png_sig_cmp(bytes.data, 0, 8) != 0) return kUnknownFormat;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data, bytes.size)) {
        png_image_free(&image);
        return kCorrupt;
    }
    const uint64_t width = image.width, height = image.height;
    png_image_free(&image);
    if (!PixelsAllowed(width, height)) return kTooLarge;
    out->reset(new PngPicture(bytes, static_cast<int32_t>(width), static_cast<int32_t>(height)));
    return kOk;
}

}  // namespace vandaro::standard
