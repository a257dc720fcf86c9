// Embedded colour profiles to sRGB: what every decoder of the module applies when a picture
// carries a profile (ICC bytes, or the primaries and transfer of a HEIF nclx description).
#ifndef VANDARO_MODULES_STANDARD_COLOURPROFILE_H
#define VANDARO_MODULES_STANDARD_COLOURPROFILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "modules/standard/Codec.h"
#include "modules/standard/DecodedDib.h"

namespace vandaro::standard {

// The 8-bit pixel layouts a decoder hands to a transform. Rgba and GreyAlpha carry their
// alpha through unchanged; InvertedCmyk stores 0 for full ink (as Adobe applications write
// CMYK JPEGs).
enum class PixelLayout { Grey, GreyAlpha, Bgr, Rgb, Rgba, Cmyk, InvertedCmyk };

// A transform from a picture's colours to sRGB (relative colorimetric, black-point
// compensation), or none. Made empty, it transforms nothing: pictures without a profile, with
// an sRGB one (told by its colorants and curves, without building anything), with a profile
// whose colour space is not the pixels', and with a profile that is damaged or that Little CMS
// refuses all keep their pixels as decoded. Move-only; one thread uses a transform at a time.
class ColourTransform {
public:
    ColourTransform();
    ~ColourTransform();
    ColourTransform(const ColourTransform&) = delete;
    ColourTransform& operator=(const ColourTransform&) = delete;
    ColourTransform(ColourTransform&& other) noexcept;
    ColourTransform& operator=(ColourTransform&& other) noexcept;

    // From ICC profile bytes (empty bytes give no transform). Grey in gives grey out (sRGB's
    // tone curve), alpha layouts give themselves; Bgr, Rgb, Cmyk and InvertedCmyk give Bgr or
    // Rgb. Other pairs give no transform.
    static ColourTransform FromIcc(const uint8_t* profile, size_t size, PixelLayout in,
                                   PixelLayout out);
    // From the colour primaries and transfer characteristics codes of ITU-T H.273 (HEIF and
    // AVIF nclx). BT.709 primaries with an sRGB-like transfer, and codes without a fixed
    // meaning here (PQ, HLG, unknown), give no transform.
    static ColourTransform FromNclx(int primaries, int transfer, PixelLayout in, PixelLayout out);

    bool Active() const { return transform_ != nullptr || tables_ != nullptr; }

    // Transforms rows of width pixels; in and out may be the same memory when the layouts have
    // the same pixel size. Strides are in bytes.
    void Rows(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride, int32_t width,
              int32_t rows) const;
    // Transforms a 24-bit BGR or 8-bit grey DIB in place (a transform made for Bgr or Grey).
    void Apply(Dib* dib) const;

    struct Tables;

private:
    ColourTransform(void* transform, std::shared_ptr<const Tables> tables, PixelLayout in,
                    PixelLayout out);
    static ColourTransform Build(void* profile, PixelLayout in, PixelLayout out);

    void* transform_ = nullptr;             // cmsHTRANSFORM, for profiles the tables cannot serve
    std::shared_ptr<const Tables> tables_;  // the fast path: grey tables, or curves and a matrix
    PixelLayout in_ = PixelLayout::Bgr;
    PixelLayout out_ = PixelLayout::Bgr;
};

// True when the ICC profile describes sRGB: RGB matrix and curves within a small tolerance
// of sRGB's (D50-adapted colorants, the piecewise sRGB curve). False for damaged bytes.
bool IsSrgbProfile(const uint8_t* profile, size_t size);

// Profiles larger than this are not read (a JPEG can carry at most 255 chunks of 65519 bytes).
constexpr size_t kMaxProfileBytes = 16u << 20;

}  // namespace vandaro::standard

#endif
