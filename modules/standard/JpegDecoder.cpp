// JPEG decoding through libjpeg-turbo.
//
// Size: libjpeg-turbo's scaled inverse DCT decodes at N/8 of the full size for N = 1..8 at a
// fraction of the cost of a full decode. The decoder picks the smallest N whose output still
// covers the requested target, so a 24-megapixel photo decoded for a 1024 x 768 box runs at 1/4
// or 1/2 and the library's area reduction only covers the remaining difference.
//
// Errors: libjpeg reports fatal errors through error_exit, which must not return. It longjmps
// back into the function of this file that called the library; between that setjmp and the
// library calls live only plain values, and the host's frames are never crossed. Warnings are
// silenced; a premature end of data (a truncated file) fails the decode instead of delivering a
// picture with a grey bottom. A progress monitor stops files with absurd numbers of
// progressive scans, which otherwise cost unbounded time on tiny inputs.
//
// Colour: grey files decode to 8-bit grey; YCbCr and RGB files straight into the DIB's BGR rows
// (JCS_EXT_BGR, SIMD colour conversion); CMYK and YCCK files as CMYK, then to BGR. Files with
// an Adobe APP14 marker store CMYK inverted (as Adobe applications write them). An ICC profile
// in APP2 chunks is applied to each band of rows as it is read, at the decoded (reduced) size;
// a CMYK file with a CMYK profile goes through it instead of the plain inversion.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <jerror.h>
#include <jpeglib.h>

#include "modules/frame/FaultRelease.h"
#include "modules/standard/ColourProfile.h"
#include "modules/standard/Exif.h"
#include "modules/standard/Picture.h"

namespace vandaro::standard {

namespace {

constexpr int kMaxScans = 500;

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    bool truncated;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0) {
        if (cinfo->err->msg_code == JWRN_JPEG_EOF)
            reinterpret_cast<ErrorManager*>(cinfo->err)->truncated = true;
        cinfo->err->num_warnings++;
    }
}

void OutputMessage(j_common_ptr) {}

void ProgressMonitor(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) ErrorExit(cinfo);
}

class JpegDecompressor {
public:
    JpegDecompressor() {
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = ErrorExit;
        err.pub.emit_message = EmitMessage;
        err.pub.output_message = OutputMessage;
        err.truncated = false;
        progress.progress_monitor = ProgressMonitor;
    }
    // Also what a fault leaves (FaultRelease.h): destroying twice, or before creating, is allowed.
    ~JpegDecompressor() { jpeg_destroy_decompress(&cinfo); }
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    jpeg_progress_mgr progress{};
};

// Reads the header into d->cinfo; the caller has set the jump point. APP1 segments are kept
// when saveExif is set, APP2 segments (ICC profile chunks) when saveIcc is.
void ReadHeader(JpegDecompressor* d, Span bytes, bool saveExif, bool saveIcc) {
    jpeg_create_decompress(&d->cinfo);
    d->cinfo.progress = &d->progress;
    jpeg_mem_src(&d->cinfo, bytes.data, static_cast<unsigned long>(bytes.size));
    if (saveExif) jpeg_save_markers(&d->cinfo, JPEG_APP0 + 1, 0xFFFF);
    if (saveIcc) jpeg_save_markers(&d->cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&d->cinfo, TRUE);
}

// The transform of the file's ICC profile for its decoded layout; none without a profile.
ColourTransform ProfileTransform(j_decompress_ptr c, PixelLayout in, PixelLayout out) {
    JOCTET* icc = nullptr;
    unsigned int size = 0;
    if (!jpeg_read_icc_profile(c, &icc, &size) || !icc) return {};
    ColourTransform t = ColourTransform::FromIcc(icc, size, in, out);
    std::free(icc);
    return t;
}

void CmykRowToBgr(const uint8_t* cmyk, uint8_t* bgr, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        uint32_t c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        bgr[0] = static_cast<uint8_t>((y * k + 127) / 255);
        bgr[1] = static_cast<uint8_t>((m * k + 127) / 255);
        bgr[2] = static_cast<uint8_t>((c * k + 127) / 255);
    }
}

class JpegPicture : public Picture {
public:
    JpegPicture(Span bytes, int32_t storedWidth, int32_t storedHeight, int orientation)
        : Picture(Format::Jpeg), bytes_(bytes), orientation_(orientation) {
        bool swap = OrientationSwaps(orientation);
        width_ = swap ? storedHeight : storedWidth;
        height_ = swap ? storedWidth : storedHeight;
    }

protected:
    int StoredOrientation(int) override { return orientation_; }
    int DecodeStored(int page, int32_t targetWidth, int32_t targetHeight, Dib* out) override;

private:
    // The decode proper; *colour lives in the caller, outside the jump's reach.
    int DecodeScaled(int32_t targetWidth, int32_t targetHeight, ColourTransform* colour, Dib* out);

    Span bytes_;
    int orientation_;
};

// The smallest N of N/8 whose output covers the target on both sides (a side of 0 asks for
// the full side).
unsigned ScaleNumerator(uint64_t width, uint64_t height, int32_t targetWidth,
                        int32_t targetHeight) {
    const uint64_t tw = targetWidth > 0 ? static_cast<uint64_t>(targetWidth) : width;
    const uint64_t th = targetHeight > 0 ? static_cast<uint64_t>(targetHeight) : height;
    for (unsigned n = 1; n < 8; ++n) {
        const uint64_t w = (width * n + 7) / 8, h = (height * n + 7) / 8;
        if (w >= tw && h >= th) return n;
    }
    return 8;
}

int JpegPicture::DecodeStored(int page, int32_t targetWidth, int32_t targetHeight, Dib* out) {
    if (page != 0) return kNoPage;
    ColourTransform colour;
    return DecodeScaled(targetWidth, targetHeight, &colour, out);
}

int JpegPicture::DecodeScaled(int32_t targetWidth, int32_t targetHeight, ColourTransform* colour,
                              Dib* out) {
    Held<JpegDecompressor> held;  // on the heap, for a fault's release
    JpegDecompressor& d = *held;
    if (setjmp(d.err.jump)) {
        jpeg_destroy_decompress(&d.cinfo);
        *out = Dib();
        return kCorrupt;
    }
    ReadHeader(&d, bytes_, false, true);
    jpeg_decompress_struct& c = d.cinfo;
    c.scale_num = ScaleNumerator(c.image_width, c.image_height, targetWidth, targetHeight);
    c.scale_denom = 8;
    const bool grey = c.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    c.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    const PixelLayout layout =
        grey   ? PixelLayout::Grey
        : cmyk ? (c.saw_Adobe_marker ? PixelLayout::InvertedCmyk : PixelLayout::Cmyk)
               : PixelLayout::Bgr;
    *colour = ProfileTransform(&c, layout, grey ? PixelLayout::Grey : PixelLayout::Bgr);
    jpeg_start_decompress(&c);
    int rc = out->Create(static_cast<int32_t>(c.output_width),
                         static_cast<int32_t>(c.output_height), grey ? 8 : 24);
    if (rc != kOk) {
        jpeg_destroy_decompress(&c);
        return rc;
    }
    if (cmyk) {
        JSAMPARRAY buffer = (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                                                   c.output_width * 4, 1);
        while (c.output_scanline < c.output_height) {
            JDIMENSION y = c.output_scanline;
            if (jpeg_read_scanlines(&c, buffer, 1) != 1) break;
            if (colour->Active())
                colour->Rows(buffer[0], 0, out->Row(static_cast<int32_t>(y)), 0,
                             static_cast<int32_t>(c.output_width), 1);
            else
                CmykRowToBgr(buffer[0], out->Row(static_cast<int32_t>(y)), c.output_width,
                             c.saw_Adobe_marker);
        }
    } else {
        constexpr int kBand = 16;
        JSAMPROW rows[kBand];
        while (c.output_scanline < c.output_height) {
            JDIMENSION y = c.output_scanline;
            JDIMENSION n = c.output_height - y < kBand ? c.output_height - y : kBand;
            for (JDIMENSION i = 0; i < n; ++i) rows[i] = out->Row(static_cast<int32_t>(y + i));
            const JDIMENSION read = jpeg_read_scanlines(&c, rows, n);
            if (read == 0) break;
            // The band's last row lies lowest in the bottom-up DIB.
            uint8_t* band = out->Row(static_cast<int32_t>(y + read - 1));
            colour->Rows(band, out->Stride(), band, out->Stride(), out->Width(),
                         static_cast<int32_t>(read));
        }
    }
    // The rows are all read; what follows them in the file (EOI, trailers) is not needed.
    const bool complete = c.output_scanline == c.output_height && !d.err.truncated;
    jpeg_destroy_decompress(&c);
    if (!complete) {
        *out = Dib();
        return kCorrupt;
    }
    return kOk;
}

}  // namespace

int OpenJpeg(Span bytes, std::unique_ptr<Picture>* out) {
    if (bytes.size < 4 || bytes.data[0] != 0xFF || bytes.data[1] != 0xD8) return kUnknownFormat;
    Held<JpegDecompressor> held;  // on the heap, for a fault's release
    JpegDecompressor& d = *held;
    if (setjmp(d.err.jump)) {
        jpeg_destroy_decompress(&d.cinfo);
        return kCorrupt;
    }
    ReadHeader(&d, bytes, true, false);
    const uint64_t width = d.cinfo.image_width, height = d.cinfo.image_height;
    int orientation = 1;
    for (jpeg_saved_marker_ptr m = d.cinfo.marker_list; m; m = m->next) {
        // The first APP1 segment that carries EXIF (others carry XMP).
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
            std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            orientation = ExifOrientation(m->data + 6, m->data_length - 6);
            break;
        }
    }
    jpeg_destroy_decompress(&d.cinfo);
    if (!PixelsAllowed(width, height)) return width && height ? kTooLarge : kCorrupt;
    out->reset(new JpegPicture(bytes, static_cast<int32_t>(width), static_cast<int32_t>(height),
                               orientation));
    return kOk;
}

}  // namespace vandaro::standard
