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
// Samples of more than 8 bits are reduced to 8 by libheif; alpha is composed over white. The
// colour description (colr) is applied before that: an ICC profile, or the primaries and
// transfer of an nclx box (libheif has already used its matrix for YCbCr to RGB).
#include <libheif/heif.h>

#include <cstring>
#include <vector>

#include "modules/frame/FaultRelease.h"
#include "modules/standard/ColourProfile.h"
#include "modules/standard/Picture.h"

namespace vandaro::standard {

namespace {

// libheif's objects of a faulted call (FaultRelease.h).
void FreeOptions(void* options) {
    heif_decoding_options_free(static_cast<heif_decoding_options*>(options));
}
void ReleaseImage(void* image) { heif_image_release(static_cast<heif_image*>(image)); }

// The longest side libheif may allocate for a picture. The pixel limit is what bounds a
// picture (the item sizes and a derived canvas are counted below before anything is decoded),
// so the side alone refuses nothing the limit allows.
constexpr int kMaxHeifSide = static_cast<int>(kMaxPixels);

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

// Big-endian reads within a box body, failing (ok false) past its end.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool ok = true;

    uint64_t Read(size_t bytes) {
        if (bytes > size - at || size < at) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < bytes; ++i) v = v << 8 | data[at + i];
        at += bytes;
        return v;
    }
    void Skip(size_t bytes) {
        if (bytes > size - at)
            ok = false;
        else
            at += bytes;
    }
};

// The primary item's type, read from pitm and iinf of the meta box (ISO/IEC 23008-12 and
// 14496-12 8.11), and where its data lies, from iloc: a single extent within the file or
// within idat (data stays empty for anything else). False when the type cannot be read.
bool PrimaryItem(Span bytes, char type[4], Span* data) {
    Box meta, pitm, iinf, iloc;
    if (!FindBox(bytes.data, bytes.size, "meta", &meta) || meta.size < 4) return false;
    const uint8_t* body = meta.body + 4;
    const size_t size = meta.size - 4;
    if (!FindBox(body, size, "pitm", &pitm) || !FindBox(body, size, "iinf", &iinf) ||
        !FindBox(body, size, "iloc", &iloc))
        return false;
    Cursor p{pitm.body, pitm.size};
    const uint64_t pitmVersion = p.Read(1);
    p.Skip(3);
    const uint64_t primary = p.Read(pitmVersion == 0 ? 2 : 4);
    if (!p.ok) return false;

    Cursor i{iinf.body, iinf.size};
    const uint64_t iinfVersion = i.Read(1);
    i.Skip(3);
    i.Skip(iinfVersion == 0 ? 2 : 4);
    if (!i.ok) return false;
    bool found = false;
    for (size_t at = i.at; !found;) {
        Box infe;
        if (!FindBox(iinf.body + at, iinf.size - at, "infe", &infe)) return false;
        at = static_cast<size_t>(infe.body + infe.size - iinf.body);
        Cursor e{infe.body, infe.size};
        const uint64_t version = e.Read(1);
        e.Skip(3);
        if (version < 2) continue;
        const uint64_t id = e.Read(version == 2 ? 2 : 4);
        e.Skip(2);  // protection index
        if (!e.ok || e.size - e.at < 4) return false;
        if (id == primary) {
            std::memcpy(type, e.data + e.at, 4);
            found = true;
        }
    }

    *data = Span{};
    Cursor l{iloc.body, iloc.size};
    const uint64_t version = l.Read(1);
    l.Skip(3);
    const uint64_t sizes = l.Read(1), sizes2 = l.Read(1);
    const size_t offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = sizes2 >> 4;
    const size_t indexSize = version >= 1 ? (sizes2 & 15) : 0;
    const uint64_t count = l.Read(version < 2 ? 2 : 4);
    for (uint64_t n = 0; l.ok && n < count; ++n) {
        const uint64_t id = l.Read(version < 2 ? 2 : 4);
        const uint64_t method = version >= 1 ? (l.Read(2) & 15) : 0;
        l.Skip(2);  // data reference index
        const uint64_t base = l.Read(baseSize);
        const uint64_t extents = l.Read(2);
        uint64_t offset = 0, length = 0;
        for (uint64_t x = 0; l.ok && x < extents; ++x) {
            l.Skip(indexSize);
            offset = l.Read(offsetSize);
            length = l.Read(lengthSize);
        }
        if (!l.ok) return true;
        if (id != primary) continue;
        if (extents != 1 || method > 1) return true;
        Span source = bytes;
        if (method == 1) {
            Box idat;
            if (!FindBox(body, size, "idat", &idat)) return true;
            source = Span{idat.body, idat.size};
        }
        if (base > source.size || offset > source.size - base) return true;
        const uint64_t start = base + offset;
        if (length == 0) length = source.size - start;  // to the end
        if (length > source.size - start) return true;
        *data = Span{source.data + start, static_cast<size_t>(length)};
        return true;
    }
    return true;
}

// The canvas a derived primary picture (a grid or an overlay) declares, which libheif
// allocates before it decodes a tile; false when the primary item is not derived. A derived
// item whose description does not lie whole within its box (libheif would read past it) gives
// a canvas of 0 x 0.
bool DerivedCanvas(Span bytes, uint64_t* width, uint64_t* height) {
    char type[4] = {};
    Span data;
    *width = *height = 0;
    if (!PrimaryItem(bytes, type, &data)) return false;
    const bool grid = std::memcmp(type, "grid", 4) == 0,
               overlay = std::memcmp(type, "iovl", 4) == 0;
    if (!grid && !overlay) return false;
    Cursor c{data.data, data.size};
    c.Skip(1);  // version
    const uint64_t flags = c.Read(1);
    c.Skip(grid ? 2 : 8);  // rows and columns less one; an overlay's fill colour
    const size_t field = (flags & 1) ? 4 : 2;
    const uint64_t w = c.Read(field), h = c.Read(field);
    if (c.ok) {
        *width = w;
        *height = h;
    }
    return true;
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
        // A grid or an overlay declares a canvas of its own, which can be far larger than
        // its items' ispe: libheif allocates it before decoding a tile, so it is counted first.
        uint64_t canvasWidth = 0, canvasHeight = 0;
        if (DerivedCanvas(bytes_, &canvasWidth, &canvasHeight) &&
            !PixelsAllowed(canvasWidth, canvasHeight))
            return canvasWidth && canvasHeight ? kTooLarge : kCorrupt;
        context_ = heif_context_alloc();
        if (!context_) return kNoMemory;
        heif_context_set_maximum_image_size_limit(context_, kMaxHeifSide);
        heif_error error =
            heif_context_read_from_memory_without_copy(context_, bytes_.data, bytes_.size, nullptr);
        if (error.code != heif_error_Ok)
            return error.subcode == heif_suberror_Security_limit_exceeded ? kTooLarge : kCorrupt;
        error = heif_context_get_primary_image_handle(context_, &handle_);
        if (error.code != heif_error_Ok) return kCorrupt;
        const int w = heif_image_handle_get_width(handle_),
                  h = heif_image_handle_get_height(handle_);
        const int iw = heif_image_handle_get_ispe_width(handle_);
        const int ih = heif_image_handle_get_ispe_height(handle_);
        if (w <= 0 || h <= 0) return kCorrupt;
        if (!PixelsAllowed(static_cast<uint64_t>(w), static_cast<uint64_t>(h)) ||
            (iw > 0 && ih > 0 &&
             !PixelsAllowed(static_cast<uint64_t>(iw), static_cast<uint64_t>(ih))))
            return kTooLarge;
        width_ = w;
        height_ = h;
        return kOk;
    }

protected:
    // libheif applies irot and imir itself; the stored orientation left to turn is 1.
    int DecodeStored(int page, int32_t, int32_t, Dib* out) override {
        if (page != 0) return kNoPage;
        int rc = DecodePrimary(out);
        if (rc == kOk) turned_ = HasTransform(bytes_);
        return rc;
    }

private:
    int DecodePrimary(Dib* out) {
        const bool alpha = heif_image_handle_has_alpha_channel(handle_) != 0;
        const bool premultiplied = heif_image_handle_is_premultiplied_alpha(handle_) != 0;
        heif_decoding_options* options = heif_decoding_options_alloc();
        if (!options) return kNoMemory;
        HoldForFault(&FreeOptions, options);  // FaultRelease.h
        options->convert_hdr_to_8bit = 1;
        heif_image* image = nullptr;
        heif_error error = heif_decode_image(
            handle_, &image, heif_colorspace_RGB,
            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options);
        DropForFault(options);
        heif_decoding_options_free(options);
        HoldForFault(&ReleaseImage, image);
        if (error.code != heif_error_Ok || !image) {
            DropForFault(image);
            if (image) heif_image_release(image);
            if (error.subcode == heif_suberror_Security_limit_exceeded) return kTooLarge;
            return error.code == heif_error_Memory_allocation_error ? kNoMemory : kCorrupt;
        }
        int stride = 0;
        const uint8_t* plane =
            heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        const int w = heif_image_get_width(image, heif_channel_interleaved);
        const int h = heif_image_get_height(image, heif_channel_interleaved);
        int rc = plane && w > 0 && h > 0 && stride >= w * (alpha ? 4 : 3) ? out->Create(w, h, 24)
                                                                          : kCorrupt;
        const ColourTransform colour = rc == kOk ? Transform(alpha) : ColourTransform();
        Held<std::vector<uint8_t>> heldRow(colour.Active() && alpha ? 4 * static_cast<size_t>(w)
                                                                    : 0);
        std::vector<uint8_t>& row = *heldRow;
        for (int y = 0; rc == kOk && y < h; ++y) {
            const uint8_t* src = plane + static_cast<size_t>(stride) * y;
            uint8_t* dst = out->Row(y);
            if (colour.Active() && !alpha) {
                colour.Rows(src, 0, dst, 0, w, 1);  // RGB in, BGR out
                continue;
            }
            if (colour.Active()) {
                colour.Rows(src, 0, row.data(), 0, w, 1);
                src = row.data();
            }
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
        DropForFault(image);
        heif_image_release(image);
        return rc;
    }

    // The transform of the primary picture's colour description to sRGB, for interleaved RGB
    // (to BGR) or RGBA rows; none without one.
    ColourTransform Transform(bool alpha) const {
        const PixelLayout in = alpha ? PixelLayout::Rgba : PixelLayout::Rgb;
        const PixelLayout out = alpha ? PixelLayout::Rgba : PixelLayout::Bgr;
        const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle_);
        if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
            const size_t size = heif_image_handle_get_raw_color_profile_size(handle_);
            if (size == 0 || size > kMaxProfileBytes) return {};
            std::vector<uint8_t> profile(size);
            if (heif_image_handle_get_raw_color_profile(handle_, profile.data()).code !=
                heif_error_Ok)
                return {};
            return ColourTransform::FromIcc(profile.data(), profile.size(), in, out);
        }
        if (type == heif_color_profile_type_nclx) {
            heif_color_profile_nclx* nclx = nullptr;
            if (heif_image_handle_get_nclx_color_profile(handle_, &nclx).code != heif_error_Ok ||
                !nclx)
                return {};
            const int primaries = nclx->color_primaries, transfer = nclx->transfer_characteristics;
            heif_nclx_color_profile_free(nclx);
            return ColourTransform::FromNclx(primaries, transfer, in, out);
        }
        return {};
    }

    Span bytes_;
    heif_context* context_ = nullptr;
    heif_image_handle* handle_ = nullptr;
};

}  // namespace

int OpenHeif(Span bytes, std::unique_ptr<Picture>* out) {
    if (bytes.size < 16 || bytes.size > 0x7fffffff)
        return bytes.size < 16 ? kUnknownFormat : kTooLarge;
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
