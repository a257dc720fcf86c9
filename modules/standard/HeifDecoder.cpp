// HEIC and AVIF decoding through libheif (Debian's build carries libde265 for HEVC and dav1d /
// libaom for AV1): the primary picture of the file.
//
// Orientation: a HEIF file turns and mirrors its picture with the irot and imir properties,
// which libheif applies while decoding. The EXIF orientation that cameras also store there only
// describes the same turn again (the HEIF rule makes the properties the normative ones), so
// applying it on top would turn such pictures twice; it is not applied. Whether a turn was
// made is read from the item properties ("ipco" in "iprp" in "meta", ISO/IEC 23008-12, 9.3),
// walked here with every box length checked against its parent.
//
// Samples of more than 8 bits are reduced to 8 by libheif; alpha is composed over white.
#include <libheif/heif.h>

#include <cstring>

#include "LoadedLibrary.h"
#include "Picture.h"

namespace vandaro::standard {

namespace {

// The longest side libheif may allocate for a picture (its own default is 32768).
constexpr int kMaxHeifSide = 16384;

struct Box {
    const uint8_t* body;
    size_t size;
};

// The first child box of the given type within [data, data + size); false when there is none
// or a length is damaged.
bool FindBox(const uint8_t* data, size_t size, const char* type, Box* box) {
    size_t at = 0;
    while (size - at >= 8) {
        const uint8_t* p = data + at;
        uint64_t length = uint64_t(p[0]) << 24 | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 8 | p[3];
        size_t header = 8;
        if (length == 1) {
            if (size - at < 16) return false;
            length = 0;
            for (int i = 8; i < 16; ++i) length = length << 8 | p[i];
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (length < header || length > size - at) return false;
        if (std::memcmp(p + 4, type, 4) == 0) {
            *box = Box{p + header, static_cast<size_t>(length - header)};
            return true;
        }
        at += static_cast<size_t>(length);
    }
    return false;
}

// True when the item properties hold a rotation other than 0 or a mirror.
bool HasTransform(Span bytes) {
    Box meta, iprp, ipco;
    if (!FindBox(bytes.data, bytes.size, "meta", &meta) || meta.size < 4) return false;
    if (!FindBox(meta.body + 4, meta.size - 4, "iprp", &iprp)) return false;  // full box
    if (!FindBox(iprp.body, iprp.size, "ipco", &ipco)) return false;
    Box property;
    if (FindBox(ipco.body, ipco.size, "imir", &property)) return true;
    return FindBox(ipco.body, ipco.size, "irot", &property) && property.size >= 1 &&
           (property.body[0] & 0x03) != 0;
}

class HeifPicture : public Picture {
public:
    explicit HeifPicture(Span bytes) : Picture(Format::Heif), bytes_(bytes) {}
    ~HeifPicture() override {
        if (handle_) heif_image_handle_release(handle_);
        if (context_) heif_context_free(context_);
    }

    int Open() {
        context_ = heif_context_alloc();
        if (!context_) return kNoMemory;
        // A damaged grid can declare a canvas far larger than its items' ispe (which the size
        // check below sees); libheif allocates the canvas, so its sides are capped here too.
        heif_context_set_maximum_image_size_limit(context_, kMaxHeifSide);
        heif_error error = heif_context_read_from_memory_without_copy(
            context_, bytes_.data, bytes_.size, nullptr);
        if (error.code != heif_error_Ok) return kCorrupt;
        error = heif_context_get_primary_image_handle(context_, &handle_);
        if (error.code != heif_error_Ok) return kCorrupt;
        const int w = heif_image_handle_get_width(handle_), h = heif_image_handle_get_height(handle_);
        const int iw = heif_image_handle_get_ispe_width(handle_);
        const int ih = heif_image_handle_get_ispe_height(handle_);
        if (w <= 0 || h <= 0) return kCorrupt;
        if (!PixelsAllowed(static_cast<uint64_t>(w), static_cast<uint64_t>(h)) ||
            (iw > 0 && ih > 0 && !PixelsAllowed(static_cast<uint64_t>(iw), static_cast<uint64_t>(ih))))
            return kTooLarge;
        width_ = w;
        height_ = h;
        return kOk;
    }

    int Decode(int page, int32_t, int32_t, Dib* out) override {
        if (page != 0) return kNoPage;
        int rc = DecodePrimary(out);
        if (rc != kOk) {
            *out = Dib();
            return rc;
        }
        turned_ = HasTransform(bytes_);
        return kOk;
    }

private:
    int DecodePrimary(Dib* out) {
        const bool alpha = heif_image_handle_has_alpha_channel(handle_) != 0;
        const bool premultiplied = heif_image_handle_is_premultiplied_alpha(handle_) != 0;
        heif_decoding_options* options = heif_decoding_options_alloc();
        if (!options) return kNoMemory;
        options->convert_hdr_to_8bit = 1;
        heif_image* image = nullptr;
        heif_error error = heif_decode_image(
            handle_, &image, heif_colorspace_RGB,
            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options);
        heif_decoding_options_free(options);
        if (error.code != heif_error_Ok || !image) {
            if (image) heif_image_release(image);
            if (error.subcode == heif_suberror_Security_limit_exceeded) return kTooLarge;
            return error.code == heif_error_Memory_allocation_error ? kNoMemory : kCorrupt;
        }
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        const int w = heif_image_get_width(image, heif_channel_interleaved);
        const int h = heif_image_get_height(image, heif_channel_interleaved);
        int rc = plane && w > 0 && h > 0 && stride >= w * (alpha ? 4 : 3) ? out->Create(w, h, 24)
                                                                       : kCorrupt;
        for (int y = 0; rc == kOk && y < h; ++y) {
            const uint8_t* src = plane + static_cast<size_t>(stride) * y;
            uint8_t* dst = out->Row(y);
            if (!alpha) {
                for (int x = 0; x < w; ++x, src += 3, dst += 3) {
                    dst[0] = src[2];
                    dst[1] = src[1];
                    dst[2] = src[0];
                }
            } else if (premultiplied) {
                PremultipliedRgbaRowOverWhite(src, dst, w);
            } else {
                RgbaRowOverWhite(src, dst, w, true);
            }
        }
        heif_image_release(image);
        return rc;
    }

    Span bytes_;
    heif_context* context_ = nullptr;
    heif_image_handle* handle_ = nullptr;
};

}  // namespace

int OpenHeif(Span bytes, std::unique_ptr<Picture>* out) {
    if (bytes.size < 16 || bytes.size > 0x7fffffff) return bytes.size < 16 ? kUnknownFormat : kTooLarge;
    // libheif is loaded and started by the first HEIF picture, not with the module.
    if (!HeifLibraryReady()) return kUnsupported;
    const heif_filetype_result type = heif_check_filetype(bytes.data, static_cast<int>(bytes.size));
    if (type == heif_filetype_no) return kUnknownFormat;
    if (type == heif_filetype_yes_unsupported) return kUnsupported;
    std::unique_ptr<HeifPicture> picture(new HeifPicture(bytes));
    int rc = picture->Open();
    if (rc != kOk) return rc;
    *out = std::move(picture);
    return kOk;
}

}  // namespace vandaro::standard
