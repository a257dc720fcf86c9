// Camera RAW decoding through LibRaw.
//
// Choice by content: the container signature is checked first (RawSignature.h), so JPEGs, PNGs
// and the like never reach LibRaw, and LibRaw's identification of headerless sensor dumps by
// file size alone never applies. A TIFF structure is a RAW only when LibRaw finds a mosaic in
// it or it says so itself (DNGVersion, the CR2 mark); one without a Make tag, or whose IFD0 is
// a plain picture, never reaches LibRaw. Plain TIFFs, even from a camera, are left to the
// standard module.
//
// Size: the picture is decoded by the cheapest path that still covers the target: the camera's
// embedded preview JPEG (the standard module's JPEG decoder with its scaled DCT), a half-size
// demosaic (one output pixel per 2 x 2 sensor block, about four times faster), or the full
// demosaic. Every decode opens its own LibRaw session over the bytes, so decodes of different
// pictures may run on different threads (libraw_r).
//
// Damage: LibRaw's messages go to no output. A data error reported while unpacking (a truncated
// or damaged file) fails the decode instead of delivering a picture with garbage in it; a
// session that runs longer than kDecodeSeconds is cancelled through the progress callback; the
// memory LibRaw may take for the raw data is capped.
#include "modules/camraw/RawPicture.h"

#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include <libraw/libraw.h>

#include "modules/camraw/RawSignature.h"
#include "modules/frame/FaultRelease.h"

namespace vandaro::camraw {

using namespace standard;

namespace {

constexpr int kDecodeSeconds = 60;
constexpr unsigned kMaxRawMegabytes = 1024;

// LibRaw's flip value (0..7, dcraw's bits) as the EXIF orientation that the module turns by.
constexpr int kOrientationOfFlip[8] = {1, 2, 4, 3, 5, 8, 6, 7};

class Session {
public:
    Session()
        : raw_(new (std::nothrow)
                   LibRaw(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK)) {
        if (!raw_) return;
        HoldForFault(&DeleteObject<LibRaw>, raw_);  // FaultRelease.h
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(kDecodeSeconds);
        raw_->set_dataerror_handler(&Session::DataError, this);
        raw_->set_progress_handler(&Session::Progress, this);
        raw_->imgdata.params.max_raw_memory_mb = kMaxRawMegabytes;
    }
    ~Session() {
        DropForFault(raw_);
        delete raw_;
        DropForFault(stream_);
        delete stream_;
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    LibRaw* operator->() { return raw_; }
    bool Ready() const { return raw_ != nullptr; }
    bool Damaged() const { return damaged_; }

    // LibRaw answer codes as the module's.
    static int ResultOf(int code) {
        switch (code) {
        case LIBRAW_SUCCESS:
            return kOk;
        case LIBRAW_FILE_UNSUPPORTED:
            return kUnknownFormat;
        case LIBRAW_UNSUFFICIENT_MEMORY:
            return kNoMemory;
        case LIBRAW_TOO_BIG:
            return kTooLarge;
        case LIBRAW_CANCELLED_BY_CALLBACK:
            return kCorrupt;
        case LIBRAW_NOT_IMPLEMENTED:
            return kUnsupported;
        default:
            return kCorrupt;
        }
    }

    // The stream is the session's, not one LibRaw makes for itself: a fault inside the opening
    // leaves LibRaw's own stream to nobody.
    int Open(Span bytes) {
        if (!raw_) return kNoMemory;
        // LibRaw's buffer stream only reads; the cast is its interface's.
        stream_ = new (std::nothrow)
            LibRaw_buffer_datastream(const_cast<uint8_t*>(bytes.data), bytes.size);
        if (!stream_) return kNoMemory;
        HoldForFault(&DeleteObject<LibRaw_buffer_datastream>, stream_);
        if (!stream_->valid()) return kCorrupt;
        return ResultOf(raw_->open_datastream(stream_));
    }

private:
    static void DataError(void* self, const char*, const int) {
        static_cast<Session*>(self)->damaged_ = true;
    }
    static int Progress(void* self, enum LibRaw_progress, int, int) {
        return std::chrono::steady_clock::now() > static_cast<Session*>(self)->deadline_ ? 1 : 0;
    }

    LibRaw* raw_;
    LibRaw_buffer_datastream* stream_ = nullptr;
    bool damaged_ = false;
    std::chrono::steady_clock::time_point deadline_;
};

// Packed 8-bit RGB rows, top row first, into the DIB's BGR rows.
void CopyRgbRows(const uint8_t* rgb, Dib* out) {
    for (int32_t y = 0; y < out->Height(); ++y) {
        uint8_t* bgr = out->Row(y);
        for (int32_t x = 0; x < out->Width(); ++x, rgb += 3, bgr += 3) {
            bgr[0] = rgb[2];
            bgr[1] = rgb[1];
            bgr[2] = rgb[0];
        }
    }
}

bool Covers(int64_t width, int64_t height, int32_t targetWidth, int32_t targetHeight) {
    return width >= targetWidth && height >= targetHeight;
}

}  // namespace

int RawPicture::Open(Span bytes, std::unique_ptr<RawPicture>* out) {
    if (!MayBeRaw(bytes.data, bytes.size)) return kUnknownFormat;
    const RawContainer container = SniffRawContainer(bytes.data, bytes.size);
    const TiffMarks marks = ReadTiffMarks(bytes.data, bytes.size);
    Session s;
    if (!s.Ready()) return kNoMemory;
    int rc = s.Open(bytes);
    // A TIFF structure LibRaw cannot read is a plain TIFF unless it says it is a RAW.
    if (rc != kOk) return container == RawContainer::Tiff && !marks.raw ? kUnknownFormat : rc;
    const libraw_iparams_t& id = s->imgdata.idata;
    if (container == RawContainer::Tiff && !marks.raw && id.filters == 0) return kUnknownFormat;
    const libraw_image_sizes_t& sz = s->imgdata.sizes;
    if (!PixelsAllowed(sz.width, sz.height) || !PixelsAllowed(sz.raw_width, sz.raw_height))
        return sz.width && sz.height ? kTooLarge : kCorrupt;
    std::unique_ptr<RawPicture> picture(new RawPicture(bytes));
    picture->storedWidth_ = sz.width;
    picture->storedHeight_ = sz.height;
    picture->orientation_ = kOrientationOfFlip[sz.flip & 7];
    const bool swap = OrientationSwaps(picture->orientation_);
    picture->width_ = swap ? sz.height : sz.width;
    picture->height_ = swap ? sz.width : sz.height;
    const libraw_thumbnail_t& thumb = s->imgdata.thumbnail;
    if (thumb.tlength > 0 && thumb.twidth > 0 && thumb.theight > 0) {
        picture->previewWidth_ = thumb.twidth;
        picture->previewHeight_ = thumb.theight;
    }
    *out = std::move(picture);
    return kOk;
}

int RawPicture::Decode(int32_t targetWidth, int32_t targetHeight, Dib* out) {
    *out = Dib();
    lastPath_ = RawPath::None;
    // The target as the sensor lies; a side of 0 asks for the full side.
    int32_t tw = targetWidth > 0 ? targetWidth : 0, th = targetHeight > 0 ? targetHeight : 0;
    if (OrientationSwaps(orientation_)) std::swap(tw, th);
    if (tw == 0) tw = storedWidth_;
    if (th == 0) th = storedHeight_;

    if (previewWidth_ > 0 && Covers(previewWidth_, previewHeight_, tw, th)) {
        if (DecodePreview(tw, th, out) == kOk) {
            lastPath_ = RawPath::Preview;
            return kOk;
        }
        *out = Dib();
    }
    const bool half = Covers(storedWidth_ / 2, storedHeight_ / 2, tw, th);
    int rc = Demosaic(half, out);
    if (rc != kOk) {
        *out = Dib();
        return rc;
    }
    lastPath_ = half ? RawPath::HalfSize : RawPath::Full;
    turned_ = orientation_ != 1;
    return kOk;
}

int RawPicture::Deliver(int, int32_t targetWidth, int32_t targetHeight, TPI_DecodeResult* result) {
    Dib dib;
    int rc = Decode(targetWidth, targetHeight, &dib);
    if (rc != kOk) return rc;
    result->own4 = static_cast<int32_t>(lastPath_);
    result->dib = dib.Release();
    return kOk;
}

int RawPicture::DecodePreview(int32_t tw, int32_t th, Dib* out) {
    Session s;
    int rc = s.Open(bytes_);
    if (rc != kOk) return rc;
    if (s->unpack_thumb() != LIBRAW_SUCCESS || s.Damaged()) return kCorrupt;
    const libraw_thumbnail_t& thumb = s->imgdata.thumbnail;
    if (!thumb.thumb || thumb.tlength == 0) return kCorrupt;
    const Span preview{reinterpret_cast<const uint8_t*>(thumb.thumb), thumb.tlength};
    bool alreadyUpright = false;
    if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG) {
        std::unique_ptr<standard::Picture> jpeg;
        rc = OpenJpeg(preview, &jpeg);
        if (rc != kOk) return rc;
        rc = jpeg->Decode(0, tw, th, out);
        if (rc != kOk) return rc;
        // A preview with an orientation of its own was turned by the JPEG decoder already.
        alreadyUpright = jpeg->Turned();
    } else if (thumb.tformat == LIBRAW_THUMBNAIL_BITMAP && thumb.tcolors == 3 &&
               uint64_t(thumb.twidth) * thumb.theight * 3 <= thumb.tlength) {
        rc = out->Create(thumb.twidth, thumb.theight, 24);
        if (rc != kOk) return rc;
        CopyRgbRows(preview.data, out);
    } else {
        return kUnsupported;
    }
    // The preview's real size decides, not the size the directory claimed.
    if (!Covers(out->Width(), out->Height(), tw, th)) return kUnsupported;
    if (!alreadyUpright) {
        rc = Orient(out, orientation_);
        if (rc != kOk) return rc;
    }
    turned_ = orientation_ != 1 || alreadyUpright;
    return kOk;
}

int RawPicture::Demosaic(bool halfSize, Dib* out) {
    Session s;
    int rc = s.Open(bytes_);
    if (rc != kOk) return rc;
    libraw_output_params_t& p = s->imgdata.params;
    p.half_size = halfSize ? 1 : 0;
    p.use_camera_wb = 1;
    p.output_color = 1;  // sRGB
    p.output_bps = 8;
    p.gamm[0] = 1 / 2.4;  // the sRGB curve, not LibRaw's default BT.709 one
    p.gamm[1] = 12.92;
    // The sensor's white level is the picture's white: no brightening by the histogram, so a
    // picture keeps the exposure it was taken with (and its preview's tones).
    p.no_auto_bright = 1;
    p.user_flip = -1;  // the file's orientation
    rc = Session::ResultOf(s->unpack());
    if (rc == kOk && s.Damaged()) rc = kCorrupt;
    if (rc != kOk) return rc == kUnknownFormat ? kCorrupt : rc;
    rc = Session::ResultOf(s->dcraw_process());
    if (rc != kOk) return rc == kUnknownFormat ? kCorrupt : rc;
    int error = 0;
    libraw_processed_image_t* image = s->dcraw_make_mem_image(&error);
    if (!image) return error == LIBRAW_UNSUFFICIENT_MEMORY ? kNoMemory : kCorrupt;
    struct Free {
        void operator()(libraw_processed_image_t* i) const { LibRaw::dcraw_clear_mem(i); }
    };
    std::unique_ptr<libraw_processed_image_t, Free> owned(image);
    if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8 ||
        uint64_t(image->width) * image->height * 3 > image->data_size)
        return kCorrupt;
    rc = out->Create(image->width, image->height, 24);
    if (rc != kOk) return rc;
    CopyRgbRows(image->data, out);
    return kOk;
}

}  // namespace vandaro::camraw
