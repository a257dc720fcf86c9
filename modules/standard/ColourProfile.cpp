// Colour profiles to sRGB through Little CMS 2.
//
// A transform is built per decode from the picture's own profile; pixels are transformed after
// the (DCT-scaled) decode, so a reduced picture costs only its own pixels, and before alpha is
// composed over white. For 8-bit RGB matrix-and-curves profiles, Little CMS optimises the
// pipeline to three input tables, a fixed-point matrix and an output table, which costs a few
// nanoseconds a pixel; CLUT profiles (CMYK, some RGB ones) go through its interpolated tables.
//
// Most pictures carry no profile or an sRGB one: the sRGB test reads the colorant and curve
// tags alone and builds nothing. Little CMS never sees pixels whose colour space is not its
// profile's, and a profile it cannot open or link leaves the picture as decoded.
#include "modules/standard/ColourProfile.h"

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace vandaro::standard {

namespace {

cmsUInt32Number FormatOf(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::Grey: return TYPE_GRAY_8;
    case PixelLayout::GreyAlpha: return TYPE_GRAYA_8;
    case PixelLayout::Bgr: return TYPE_BGR_8;
    case PixelLayout::Rgb: return TYPE_RGB_8;
    case PixelLayout::Rgba: return TYPE_RGBA_8;
    case PixelLayout::Cmyk: return TYPE_CMYK_8;
    case PixelLayout::InvertedCmyk: return TYPE_CMYK_8_REV;
    }
    return 0;
}

cmsColorSpaceSignature SpaceOf(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::Grey:
    case PixelLayout::GreyAlpha: return cmsSigGrayData;
    case PixelLayout::Cmyk:
    case PixelLayout::InvertedCmyk: return cmsSigCmykData;
    default: return cmsSigRgbData;
    }
}

bool HasAlpha(PixelLayout layout) { return layout == PixelLayout::Rgba || layout == PixelLayout::GreyAlpha; }

// The pairs a decoder asks for: alpha layouts to themselves, grey to grey, colour to BGR or RGB.
bool Allowed(PixelLayout in, PixelLayout out) {
    if (HasAlpha(in) || in == PixelLayout::Grey) return out == in;
    return out == PixelLayout::Bgr || out == PixelLayout::Rgb;
}

// The piecewise sRGB curve, encoded value to linear light (IEC 61966-2-1).
double SrgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// Parameters of Little CMS's type-4 parametric curve for the sRGB decoding curve.
const cmsFloat64Number kSrgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};

bool CurveIsSrgb(const cmsToneCurve* curve) {
    if (!curve) return false;
    for (double v : {0.02, 0.1, 0.25, 0.5, 0.75, 0.9}) {
        if (std::fabs(cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(v)) - SrgbToLinear(v)) > 0.004)
            return false;
    }
    return true;
}

bool ProfileIsSrgb(cmsHPROFILE profile) {
    if (cmsGetColorSpace(profile) != cmsSigRgbData) return false;
    // sRGB's colorants adapted to D50 (the PCS white), as every sRGB profile stores them.
    static const cmsCIEXYZ kColorants[3] = {{0.4360747, 0.2225045, 0.0139322},
                                            {0.3850649, 0.7168786, 0.0971045},
                                            {0.1430804, 0.0606169, 0.7141733}};
    const cmsTagSignature colorantTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int i = 0; i < 3; ++i) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorantTags[i]));
        if (!xyz) return false;
        if (std::fabs(xyz->X - kColorants[i].X) > 0.003 || std::fabs(xyz->Y - kColorants[i].Y) > 0.003 ||
            std::fabs(xyz->Z - kColorants[i].Z) > 0.003)
            return false;
        if (!CurveIsSrgb(static_cast<const cmsToneCurve*>(cmsReadTag(profile, curveTags[i])))) return false;
    }
    return true;
}

// Grey with sRGB's tone curve and the D50 white: where grey pictures go.
cmsHPROFILE CreateSrgbGrey() {
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, kSrgbCurve);
    if (!curve) return nullptr;
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return profile;
}

// The profile's own structure, checked before Little CMS reads it: the size in its header
// within the bytes, its signature, and every tag inside it. Little CMS reads tags lazily and
// answers some unreadable ones with defaults, which would turn a damaged profile into wrong
// colours instead of none.
bool WellFormed(const uint8_t* b, size_t size) {
    auto be32 = [b](size_t at) {
        return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    };
    if (size < 132) return false;
    const uint32_t declared = be32(0);
    if (declared < 132 || declared > size || std::memcmp(b + 36, "acsp", 4) != 0) return false;
    const uint32_t tags = be32(128);
    if (tags == 0 || tags > (declared - 132) / 12) return false;
    for (uint32_t i = 0; i < tags; ++i) {
        const uint32_t offset = be32(132 + 12 * size_t(i) + 4), length = be32(132 + 12 * size_t(i) + 8);
        if (offset < 132 || length < 8 || offset > declared || length > declared - offset) return false;
    }
    return true;
}

// A sane transform keeps the white and the black of the picture white and black (relative
// colorimetric with black-point compensation maps them onto sRGB's): a profile that passes the
// structure check but holds nonsense fails here.
bool KeepsWhiteAndBlack(cmsHTRANSFORM t, PixelLayout in, PixelLayout out) {
    uint8_t white[4], black[4];
    switch (in) {
    case PixelLayout::Cmyk: std::memset(white, 0, 4), std::memset(black, 255, 4); break;
    case PixelLayout::InvertedCmyk: std::memset(white, 255, 4), std::memset(black, 0, 4); break;
    default: std::memset(white, 255, 4), std::memset(black, 0, 4); break;
    }
    uint8_t w[4] = {}, k[4] = {};
    cmsDoTransform(t, white, w, 1);
    cmsDoTransform(t, black, k, 1);
    const int channels = out == PixelLayout::Grey || out == PixelLayout::GreyAlpha ? 1 : 3;
    // A CMYK black of full ink on every plate is as dark as the profile goes, not pure black.
    const int blackTolerance = in == PixelLayout::Cmyk || in == PixelLayout::InvertedCmyk ? 64 : 8;
    for (int c = 0; c < channels; ++c)
        if (w[c] < 255 - 8 || k[c] > blackTolerance) return false;
    return true;
}

// Links the picture's profile to sRGB; null when Little CMS refuses. Takes the source profile.
void* Link(cmsHPROFILE source, PixelLayout in, PixelLayout out) {
    if (!source) return nullptr;
    void* transform = nullptr;
    if (cmsGetColorSpace(source) == SpaceOf(in) && Allowed(in, out)) {
        cmsHPROFILE target = SpaceOf(in) == cmsSigGrayData ? CreateSrgbGrey() : cmsCreate_sRGBProfile();
        if (target) {
            const cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION | (HasAlpha(in) ? cmsFLAGS_COPY_ALPHA : 0);
            transform = cmsCreateTransform(source, FormatOf(in), target, FormatOf(out),
                                           INTENT_RELATIVE_COLORIMETRIC, flags);
            cmsCloseProfile(target);
            if (transform && !KeepsWhiteAndBlack(static_cast<cmsHTRANSFORM>(transform), in, out)) {
                cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform));
                transform = nullptr;
            }
        }
    }
    cmsCloseProfile(source);
    return transform;
}

}  // namespace

ColourTransform::~ColourTransform() {
    if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

ColourTransform::ColourTransform(ColourTransform&& other) noexcept
    : transform_(std::exchange(other.transform_, nullptr)) {}

ColourTransform& ColourTransform::operator=(ColourTransform&& other) noexcept {
    if (this != &other) {
        if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
        transform_ = std::exchange(other.transform_, nullptr);
    }
    return *this;
}

bool IsSrgbProfile(const uint8_t* bytes, size_t size) {
    if (!bytes || size > kMaxProfileBytes || !WellFormed(bytes, size)) return false;
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(size));
    if (!profile) return false;
    const bool srgb = ProfileIsSrgb(profile);
    cmsCloseProfile(profile);
    return srgb;
}

ColourTransform ColourTransform::FromIcc(const uint8_t* bytes, size_t size, PixelLayout in, PixelLayout out) {
    // 128 header bytes and a tag count at least.
    if (!bytes || size > kMaxProfileBytes || !WellFormed(bytes, size)) return {};
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(size));
    if (!profile) return {};
    if (ProfileIsSrgb(profile) ||
        (cmsGetColorSpace(profile) == cmsSigGrayData &&
         CurveIsSrgb(static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigGrayTRCTag))))) {
        cmsCloseProfile(profile);
        return {};
    }
    return ColourTransform(Link(profile, in, out));
}

ColourTransform ColourTransform::FromNclx(int primaries, int transfer, PixelLayout in, PixelLayout out) {
    struct Primaries {
        int code;
        cmsCIExyYTRIPLE rgb;
        cmsCIExyY white;
    };
    static const Primaries kPrimaries[] = {
        {1, {{0.640, 0.330, 1}, {0.300, 0.600, 1}, {0.150, 0.060, 1}}, {0.3127, 0.3290, 1}},   // BT.709
        {4, {{0.670, 0.330, 1}, {0.210, 0.710, 1}, {0.140, 0.080, 1}}, {0.3100, 0.3160, 1}},   // BT.470 M
        {5, {{0.640, 0.330, 1}, {0.290, 0.600, 1}, {0.150, 0.060, 1}}, {0.3127, 0.3290, 1}},   // BT.601 625
        {6, {{0.630, 0.340, 1}, {0.310, 0.595, 1}, {0.155, 0.070, 1}}, {0.3127, 0.3290, 1}},   // BT.601 525
        {7, {{0.630, 0.340, 1}, {0.310, 0.595, 1}, {0.155, 0.070, 1}}, {0.3127, 0.3290, 1}},   // SMPTE 240M
        {9, {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}, {0.3127, 0.3290, 1}},   // BT.2020
        {11, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, {0.3140, 0.3510, 1}},  // DCI P3
        {12, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, {0.3127, 0.3290, 1}},  // Display P3
    };
    if (primaries == 2) primaries = 1;  // unspecified
    const Primaries* p = nullptr;
    for (const Primaries& candidate : kPrimaries)
        if (candidate.code == primaries) p = &candidate;
    // Transfer: sRGB, and the BT.709 family and unspecified, which pictures mean as sRGB on
    // the display; plain gammas and linear light. PQ and HLG (HDR) are left as decoded.
    cmsFloat64Number gamma = 0;
    bool srgbCurve = false;
    switch (transfer) {
    case 1: case 2: case 6: case 13: case 14: case 15: srgbCurve = true; break;
    case 4: gamma = 2.2; break;
    case 5: gamma = 2.8; break;
    case 8: gamma = 1.0; break;
    default: return {};
    }
    if (!p || (p->code == 1 && srgbCurve)) return {};
    cmsToneCurve* curve = srgbCurve ? cmsBuildParametricToneCurve(nullptr, 4, kSrgbCurve)
                                    : cmsBuildGamma(nullptr, gamma);
    if (!curve) return {};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&p->white, &p->rgb, curves);
    cmsFreeToneCurve(curve);
    return ColourTransform(Link(profile, in, out));
}

void ColourTransform::Rows(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride, int32_t width,
                           int32_t rows) const {
    if (!transform_ || width <= 0 || rows <= 0) return;
    cmsDoTransformLineStride(static_cast<cmsHTRANSFORM>(transform_), in, out, static_cast<cmsUInt32Number>(width),
                             static_cast<cmsUInt32Number>(rows), static_cast<cmsUInt32Number>(inStride),
                             static_cast<cmsUInt32Number>(outStride), 0, 0);
}

void ColourTransform::Apply(Dib* dib) const {
    if (!transform_ || dib->Empty()) return;
    // A bottom-up DIB: the last row lies lowest in memory, the rows follow one stride apart.
    uint8_t* first = dib->Row(dib->Height() - 1);
    Rows(first, dib->Stride(), first, dib->Stride(), dib->Width(), dib->Height());
}

}  // namespace vandaro::standard
