// An open camera RAW picture over bytes owned by the caller, read through LibRaw: a picture of
// the frame (modules/frame/Frame.h), one page.
#ifndef VANDARO_MODULES_CAMRAW_RAWPICTURE_H
#define VANDARO_MODULES_CAMRAW_RAWPICTURE_H

#include <cstdint>
#include <memory>

#include "modules/frame/Frame.h"
#include "modules/standard/Picture.h"

namespace vandaro::camraw {

using standard::Dib;
using standard::Span;

// How a decode was made, for tests and benchmarks.
enum class RawPath { None, Preview, HalfSize, Full };

class RawPicture : public frame::Picture {
public:
    // Opens the bytes: a signature check first, then LibRaw's identification. Answers kOk with
    // *out set, kUnknownFormat for anything that is not a camera RAW (plain TIFFs and JPEGs
    // included), kTooLarge over the pixel limit, kCorrupt for a damaged header.
    static int Open(Span bytes, std::unique_ptr<RawPicture>* out);

    // The upright size of the full demosaicked picture (also the frame's page size).
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

    // Decodes upright into a 24-bit DIB covering target width x height (upright; 0 takes the
    // full side): the embedded preview when it covers the target, else a half-size demosaic
    // when that covers it, else a full one; camera white balance, 8-bit sRGB.
    int Decode(int32_t targetWidth, int32_t targetHeight, Dib* out);

    RawPath LastPath() const { return lastPath_; }

    // The frame's decode: the DIB of Decode, with the path taken in own4 (1 preview, 2 half
    // size, 3 full) for whoever wants to know.
    int Deliver(int page, int32_t targetWidth, int32_t targetHeight,
                TPI_DecodeResult* result) override;

private:
    explicit RawPicture(Span bytes) : bytes_(bytes) {}
    int DecodePreview(int32_t storedWidth, int32_t storedHeight, Dib* out);
    int Demosaic(bool halfSize, Dib* out);

    Span bytes_;
    int32_t storedWidth_ = 0;  // as the sensor lies, before the orientation
    int32_t storedHeight_ = 0;
    int32_t previewWidth_ = 0;  // 0: none
    int32_t previewHeight_ = 0;
    int orientation_ = 1;  // EXIF value
    RawPath lastPath_ = RawPath::None;
};

// What the module's codec object (ID_CamRaw-raw.so, RawObject.cpp) offers the module.
struct RawCodecs {
    static constexpr uint32_t kVersion = 1;
    int (*open)(Span bytes, std::unique_ptr<frame::Picture>* out);  // RawPicture::Open
};

}  // namespace vandaro::camraw

#endif
