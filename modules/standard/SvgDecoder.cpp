// SVG pictures through librsvg, delivered as vector pictures (tpi_vector.h) that the image
// object draws at the size it needs, and drawn into a DIB for callers that want pixels.
//
// Outside resources: the document is loaded from the mapped bytes with no base location, so
// librsvg resolves no reference to a file or a network address (an <image href> or a CSS
// @import stays empty); only data: addresses inside the document are read. The flag that lifts
// librsvg's own XML limits is never set.
//
// Bounds: before librsvg sees the document, SvgScan.h checks its size, nesting, element count,
// the elements its references reach and its entities; the natural size must stay under the
// pixel limit. Drawing goes through a cairo observer surface: after each painting operation the
// draw's deadline is checked, and once it has passed the target surface is finished, so every
// later operation fails at once and the draw answers kStopped instead of running on. (cairo
// 1.16 keeps the observer's five callback records after the surface is gone: 160 bytes a draw.)
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "modules/standard/LoadedLibrary.h"
#include "modules/standard/Picture.h"
#include "modules/standard/SvgScan.h"

namespace vandaro::standard {

namespace {

constexpr double kDpi = 96.0;
constexpr int kDrawSeconds = 10;

struct Deadline {
    std::chrono::steady_clock::time_point end;
    cairo_surface_t* target;
    bool passed = false;
};

void CheckDeadline(cairo_surface_t*, cairo_surface_t*, void* data) {
    auto* d = static_cast<Deadline*>(data);
    if (!d->passed && std::chrono::steady_clock::now() > d->end) {
        d->passed = true;
        cairo_surface_finish(d->target);
    }
}

// Draws the document scaled to fill width x height over BGR rows: row y starts at
// top + y * stride (a bottom-up DIB has a negative stride).
int DrawInto(RsvgHandle* handle, uint8_t* top, int32_t width, int32_t height, ptrdiff_t stride) {
    if (!handle || !top || width <= 0 || height <= 0 || (stride < 0 ? -stride : stride) < ptrdiff_t(width) * 3 ||
        !PixelsAllowed(uint64_t(width), uint64_t(height)))
        return kBadArgument;
    const int cairoStride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    if (cairoStride <= 0) return kBadArgument;
    std::vector<uint8_t> xrgb;
    try {
        xrgb.resize(size_t(cairoStride) * size_t(height));
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    // Native-endian 32-bit xRGB is B, G, R, x in memory here.
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = top + ptrdiff_t(y) * stride;
        uint8_t* out = xrgb.data() + size_t(y) * size_t(cairoStride);
        for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 0xFF;
        }
    }
    cairo_surface_t* target =
        cairo_image_surface_create_for_data(xrgb.data(), CAIRO_FORMAT_RGB24, width, height, cairoStride);
    if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(target);
        return kNoMemory;
    }
    Deadline deadline{std::chrono::steady_clock::now() + std::chrono::seconds(kDrawSeconds), target};
    cairo_surface_t* observer = cairo_surface_create_observer(target, CAIRO_SURFACE_OBSERVER_NORMAL);
    cairo_surface_observer_add_paint_callback(observer, CheckDeadline, &deadline);
    cairo_surface_observer_add_mask_callback(observer, CheckDeadline, &deadline);
    cairo_surface_observer_add_fill_callback(observer, CheckDeadline, &deadline);
    cairo_surface_observer_add_stroke_callback(observer, CheckDeadline, &deadline);
    cairo_surface_observer_add_glyphs_callback(observer, CheckDeadline, &deadline);
    cairo_t* cr = cairo_create(observer);
    const RsvgRectangle viewport{0, 0, double(width), double(height)};
    GError* error = nullptr;
    const gboolean drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    if (error) g_error_free(error);
    const bool cairoOk = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_destroy(observer);
    if (!deadline.passed) cairo_surface_flush(target);
    cairo_surface_destroy(target);
    if (deadline.passed) return kStopped;
    if (!drawn || !cairoOk) return kCorrupt;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = xrgb.data() + size_t(y) * size_t(cairoStride);
        uint8_t* out = top + ptrdiff_t(y) * stride;
        for (int32_t x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    return kOk;
}

// The vector picture handed to the host: it keeps its own reference to the parsed document,
// so it outlives the open picture.
struct SvgVector {
    TPI_VectorPicture picture;
    RsvgHandle* handle;
};

int DrawVector(TPI_VectorPicture* self, uint8_t* pixels, int32_t width, int32_t height, int32_t stride) {
    if (!self || self->size != sizeof(TPI_VectorPicture)) return kBadArgument;
    return DrawInto(static_cast<SvgVector*>(self->context)->handle, pixels, width, height, stride);
}

void DestroyVector(TPI_VectorPicture* self) {
    if (!self) return;
    auto* v = static_cast<SvgVector*>(self->context);
    g_object_unref(v->handle);
    delete v;
}

class SvgPicture : public Picture {
public:
    SvgPicture(RsvgHandle* handle, int32_t width, int32_t height) : Picture(Format::Svg), handle_(handle) {
        width_ = width;
        height_ = height;
    }
    ~SvgPicture() override { g_object_unref(handle_); }

    int DecodeVector(int page, HENHMETAFILE* out) override {
        *out = nullptr;
        if (page != 0) return kNoPage;
        auto* v = new (std::nothrow) SvgVector;
        if (!v) return kNoMemory;
        v->handle = static_cast<RsvgHandle*>(g_object_ref(handle_));
        v->picture = TPI_VectorPicture{sizeof(TPI_VectorPicture), width_, height_, v, DrawVector, DestroyVector};
        *out = &v->picture;
        return kOk;
    }

protected:
    // Drawn on white at the smallest size of the picture's proportions that covers the target
    // (the natural size for a target of 0). SVG pictures have no orientation.
    int DecodeStored(int page, int32_t targetWidth, int32_t targetHeight, Dib* out) override {
        if (page != 0) return kNoPage;
        int32_t w = width_, h = height_;
        if (targetWidth > 0 || targetHeight > 0) {
            const double scale = std::max(targetWidth > 0 ? double(targetWidth) / width_ : 0.0,
                                          targetHeight > 0 ? double(targetHeight) / height_ : 0.0);
            w = std::max<int32_t>(1, int32_t(std::ceil(width_ * scale - 1e-6)));
            h = std::max<int32_t>(1, int32_t(std::ceil(height_ * scale - 1e-6)));
        }
        int rc = out->Create(w, h, 24);
        if (rc != kOk) return rc;
        for (int32_t y = 0; y < h; ++y) std::memset(out->Row(y), 0xFF, size_t(w) * 3);
        rc = DrawInto(handle_, out->Row(0), w, h, -ptrdiff_t(out->Stride()));
        if (rc != kOk) *out = Dib();
        return rc;
    }

private:
    RsvgHandle* handle_;
};

// The natural size in pixels: width and height at 96 dpi, else the viewBox's.
bool NaturalSize(RsvgHandle* handle, double* width, double* height) {
    rsvg_handle_set_dpi(handle, kDpi);
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, width, height)) return true;
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength w, h;
    RsvgRectangle box;
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &box);
    if (!hasViewBox) return false;
    *width = box.width;
    *height = box.height;
    return true;
}

}  // namespace

int OpenSvg(Span bytes, std::unique_ptr<Picture>* out) {
    if (!LooksLikeSvg(bytes)) return kUnknownFormat;
    int rc = CheckSvgLimits(bytes);
    if (rc != kOk) return rc;
    // librsvg and cairo are loaded by the first SVG picture, not with the module.
    if (!SvgLibraryReady() || !CairoLibraryReady()) return kUnsupported;
    GError* error = nullptr;
    // No base file and no flags: nothing outside the bytes is ever read.
    RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data, bytes.size, &error);
    if (!handle) {
        if (error) g_error_free(error);
        return kCorrupt;
    }
    double width = 0, height = 0;
    if (!NaturalSize(handle, &width, &height) || !(width > 0) || !(height > 0)) {
        g_object_unref(handle);
        return kUnsupported;
    }
    if (!(width < 1e9) || !(height < 1e9) ||
        !PixelsAllowed(uint64_t(std::ceil(width)), uint64_t(std::ceil(height)))) {
        g_object_unref(handle);
        return kTooLarge;
    }
    out->reset(new SvgPicture(handle, int32_t(std::ceil(width - 1e-6)), int32_t(std::ceil(height - 1e-6))));
    return kOk;
}

}  // namespace vandaro::standard
