// SVG pictures, delivered as vector pictures (tpi_vector.h) that the image object draws at the
// size it needs, and drawn into a DIB for callers that want pixels.
//
// librsvg never runs in the host's process: each measure and each draw is one run of the
// module's SVG helper (SvgHelper.cpp, started by SvgHelperClient.h), which parses the document
// from a sealed copy of its bytes, draws into a memory file of pixels, and is killed when its
// time runs out. A helper that crashes, runs out of memory or answers nonsense makes the
// picture fail with kCorrupt; one that runs out of time, with kStopped.
//
// Bounds: before any helper sees the document, SvgScan.h checks its size, nesting, element
// count, the elements its references and style sheets reach and its entities; the natural size
// must stay under the pixel limit.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "modules/frame/FaultRelease.h"
#include "modules/standard/Picture.h"
#include "modules/standard/SvgHelperClient.h"
#include "modules/standard/SvgScan.h"

namespace vandaro::standard {

namespace {

using Document = std::shared_ptr<const SvgMemory>;

// Draws the document scaled to fill width x height over BGR rows: row y starts at
// top + y * stride (a bottom-up DIB has a negative stride).
int DrawInto(const Document& document, uint8_t* top, int32_t width, int32_t height,
             ptrdiff_t stride) {
    if (!document || !top || width <= 0 || height <= 0 ||
        (stride < 0 ? -stride : stride) < ptrdiff_t(width) * 3 ||
        !PixelsAllowed(uint64_t(width), uint64_t(height)))
        return kBadArgument;
    // Reading and writing the caller's rows may fault; the trap then releases the pixels' file.
    Held<SvgMemory> held;
    SvgMemory& xrgb = *held;
    int rc = xrgb.CreateFixedSize(4 * size_t(width) * size_t(height));
    if (rc != kOk) return rc;
    // 32-bit xRGB in the machine's order is B, G, R, x in memory here.
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = top + ptrdiff_t(y) * stride;
        uint8_t* out = xrgb.data() + size_t(y) * 4 * size_t(width);
        for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 0xFF;
        }
    }
    const SvgRequest request = MakeSvgRequest(SvgOperation::Draw, width, height, document->size());
    SvgReply reply{};
    rc = RunSvgHelper(request, *document, &xrgb, &reply);
    if (rc != kOk) return rc;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = xrgb.data() + size_t(y) * 4 * size_t(width);
        uint8_t* out = top + ptrdiff_t(y) * stride;
        for (int32_t x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    return kOk;
}

// The vector picture handed to the host: it shares the document's bytes, so it outlives the
// open picture.
struct SvgVector {
    TPI_VectorPicture picture;
    Document document;
};

int DrawVector(TPI_VectorPicture* self, uint8_t* pixels, int32_t width, int32_t height,
               int32_t stride) {
    if (!self || self->size != sizeof(TPI_VectorPicture)) return kBadArgument;
    return DrawInto(static_cast<SvgVector*>(self->context)->document, pixels, width, height,
                    stride);
}

void DestroyVector(TPI_VectorPicture* self) {
    if (self) delete static_cast<SvgVector*>(self->context);
}

class SvgPicture : public Picture {
public:
    SvgPicture(Document document, int32_t width, int32_t height)
        : Picture(Format::Svg), document_(std::move(document)) {
        width_ = width;
        height_ = height;
    }

    int DecodeVector(int page, HENHMETAFILE* out) override {
        *out = nullptr;
        if (page != 0) return kNoPage;
        auto* v = new (std::nothrow) SvgVector;
        if (!v) return kNoMemory;
        v->document = document_;
        v->picture = TPI_VectorPicture{
            sizeof(TPI_VectorPicture), width_, height_, v, DrawVector, DestroyVector};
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
        rc = DrawInto(document_, out->Row(0), w, h, -ptrdiff_t(out->Stride()));
        if (rc != kOk) *out = Dib();
        return rc;
    }

private:
    Document document_;
};

}  // namespace

int OpenSvg(Span bytes, std::unique_ptr<Picture>* out) {
    if (!LooksLikeSvg(bytes)) return kUnknownFormat;
    int rc = CheckSvgLimits(bytes);
    if (rc != kOk) return rc;
    auto document = std::make_shared<SvgMemory>();
    rc = document->CreateSealedCopy(bytes.data, bytes.size);
    if (rc != kOk) return rc;
    const SvgRequest request = MakeSvgRequest(SvgOperation::Measure, 0, 0, bytes.size);
    SvgReply reply{};
    rc = RunSvgHelper(request, *document, nullptr, &reply);
    if (rc != kOk) return rc;
    if (!(reply.width < 1e9) || !(reply.height < 1e9) ||
        !PixelsAllowed(uint64_t(std::ceil(reply.width)), uint64_t(std::ceil(reply.height))))
        return kTooLarge;
    out->reset(new SvgPicture(std::move(document),
                              std::max<int32_t>(1, int32_t(std::ceil(reply.width - 1e-6))),
                              std::max<int32_t>(1, int32_t(std::ceil(reply.height - 1e-6)))));
    return kOk;
}

}  // namespace vandaro::standard
