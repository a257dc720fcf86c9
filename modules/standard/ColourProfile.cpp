// Colour profiles to sRGB through Little CMS 2.
//
// A transform is built per decode from the picture's own profile; pixels are transformed after
// the (DCT-scaled) decode, so a reduced picture costs only its own pixels, and before alpha is
// composed over white.
//
// Speed: Little CMS's optimised 8-bit transform of an RGB matrix-and-curves profile costs about
// 9 ns a pixel, a third of a DCT-scaled decode. Such profiles (Display P3, Adobe RGB, nclx
// descriptions: nearly every photo's) are separable, so they take a path of tables: 256 linear
// values a channel from the profile's own curves as Little CMS evaluates them, one matrix from
// its colorants to sRGB's, and a table of sRGB's encoding, about 2 ns a pixel. The tables are
// accepted only after they agree within one level with Little CMS's own unoptimised transform
// (relative colorimetric, black-point compensation) on a grid of colours; anything else (CLUT
// profiles, CMYK, a black point above zero) goes through Little CMS itself. Grey pictures take
// a table of 256 values made by Little CMS.
//
// Most pictures carry no profile or an sRGB one: the sRGB test reads the colorant and curve
// tags alone and builds nothing. Little CMS never sees pixels whose colour space is not its
// profile's, and a profile it cannot open or link leaves the picture as decoded. The tables of
// matrix-and-curves and grey profiles are kept for the last few profiles met (CachedTables).
#include "modules/standard/ColourProfile.h"
#include "modules/frame/FaultRelease.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>

namespace vandaro::standard {

namespace {

cmsUInt32Number FormatOf(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::Grey:
        return TYPE_GRAY_8;
    case PixelLayout::GreyAlpha:
        return TYPE_GRAYA_8;
    case PixelLayout::Bgr:
        return TYPE_BGR_8;
    case PixelLayout::Rgb:
        return TYPE_RGB_8;
    case PixelLayout::Rgba:
        return TYPE_RGBA_8;
    case PixelLayout::Cmyk:
        return TYPE_CMYK_8;
    case PixelLayout::InvertedCmyk:
        return TYPE_CMYK_8_REV;
    }
    return 0;
}

cmsColorSpaceSignature SpaceOf(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::Grey:
    case PixelLayout::GreyAlpha:
        return cmsSigGrayData;
    case PixelLayout::Cmyk:
    case PixelLayout::InvertedCmyk:
        return cmsSigCmykData;
    default:
        return cmsSigRgbData;
    }
}

bool HasAlpha(PixelLayout layout) {
    return layout == PixelLayout::Rgba || layout == PixelLayout::GreyAlpha;
}

// The pairs a decoder asks for: alpha layouts to themselves, grey to grey, colour to BGR or RGB.
bool Allowed(PixelLayout in, PixelLayout out) {
    if (HasAlpha(in) || in == PixelLayout::Grey) return out == in;
    return out == PixelLayout::Bgr || out == PixelLayout::Rgb;
}

// The piecewise sRGB curve, encoded value to linear light (IEC 61966-2-1).
double SrgbToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Parameters of Little CMS's type-4 parametric curve for the sRGB decoding curve.
const cmsFloat64Number kSrgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};

bool CurveIsSrgb(const cmsToneCurve* curve) {
    if (!curve) return false;
    for (double v : {0.02, 0.1, 0.25, 0.5, 0.75, 0.9}) {
        if (std::fabs(cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(v)) -
                      SrgbToLinear(v)) > 0.004)
            return false;
    }
    return true;
}

// True when the RGB profile's colorants lie within tolerance of sRGB's.
bool ColorantsNearSrgb(cmsHPROFILE profile, double tolerance) {
    if (cmsGetColorSpace(profile) != cmsSigRgbData) return false;
    // sRGB's colorants adapted to D50 (the PCS white), as every sRGB profile stores them.
    static const cmsCIEXYZ kColorants[3] = {{0.4360747, 0.2225045, 0.0139322},
                                            {0.3850649, 0.7168786, 0.0971045},
                                            {0.1430804, 0.0606169, 0.7141733}};
    const cmsTagSignature colorantTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                             cmsSigBlueColorantTag};
    for (int i = 0; i < 3; ++i) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorantTags[i]));
        if (!xyz) return false;
        if (std::fabs(xyz->X - kColorants[i].X) > tolerance ||
            std::fabs(xyz->Y - kColorants[i].Y) > tolerance ||
            std::fabs(xyz->Z - kColorants[i].Z) > tolerance)
            return false;
    }
    return true;
}

bool ProfileIsSrgb(cmsHPROFILE profile) {
    if (!ColorantsNearSrgb(profile, 0.003)) return false;
    const cmsTagSignature curveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int i = 0; i < 3; ++i)
        if (!CurveIsSrgb(static_cast<const cmsToneCurve*>(cmsReadTag(profile, curveTags[i]))))
            return false;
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
        return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
               b[at + 3];
    };
    if (size < 132) return false;
    const uint32_t declared = be32(0);
    if (declared < 132 || declared > size || std::memcmp(b + 36, "acsp", 4) != 0) return false;
    const uint32_t tags = be32(128);
    if (tags == 0 || tags > (declared - 132) / 12) return false;
    for (uint32_t i = 0; i < tags; ++i) {
        const uint32_t offset = be32(132 + 12 * size_t(i) + 4),
                       length = be32(132 + 12 * size_t(i) + 8);
        if (offset < 132 || length < 8 || offset > declared || length > declared - offset)
            return false;
    }
    return true;
}

cmsUInt32Number Flags(PixelLayout in) {
    return cmsFLAGS_BLACKPOINTCOMPENSATION | (HasAlpha(in) ? cmsFLAGS_COPY_ALPHA : 0);
}

// sRGB's encoding of linear light, as a table over [0, 1].
constexpr int kEncodeSteps = 8192;

const uint8_t* SrgbEncodeTable() {
    static const auto table = [] {
        std::vector<uint8_t> t(kEncodeSteps + 1);
        for (int i = 0; i <= kEncodeSteps; ++i) {
            const double v = double(i) / kEncodeSteps;
            const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            t[i] = static_cast<uint8_t>(std::lround(std::clamp(e, 0.0, 1.0) * 255));
        }
        return t;
    }();
    return table.data();
}

// Where red, green, blue (and alpha) lie in a pixel of the layout, and its size.
struct Channels {
    int r, g, b, alpha, size;
};

Channels ChannelsOf(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::Bgr:
        return {2, 1, 0, -1, 3};
    case PixelLayout::Rgba:
        return {0, 1, 2, 3, 4};
    case PixelLayout::Grey:
        return {0, 0, 0, -1, 1};
    case PixelLayout::GreyAlpha:
        return {0, 0, 0, 1, 2};
    default:
        return {0, 1, 2, -1, 3};
    }
}

// A sane transform keeps a grey ramp of the picture in order from its black to its white, and
// keeps that white and black white and black (relative colorimetric with black-point
// compensation maps them onto sRGB's). A profile that passes the structure check but holds
// nonsense (a curve whose parameter sits at an end of its range) fails here. A profile that
// claims sRGB's primaries (nearSrgb) also leaves the ramp near where no profile leaves it:
// its curves may differ from sRGB's as much as a gamma from 1 to 4 does (a mean of 48 levels
// at most), not as a curve that throws every grey to black or to white (more than 100).
bool KeepsGreyRamp(cmsHTRANSFORM t, PixelLayout in, PixelLayout out, bool nearSrgb) {
    const bool cmyk = in == PixelLayout::Cmyk || in == PixelLayout::InvertedCmyk;
    const int inSize = cmyk ? 4 : ChannelsOf(in).size, outSize = ChannelsOf(out).size;
    const int channels = out == PixelLayout::Grey || out == PixelLayout::GreyAlpha ? 1 : 3;
    uint8_t ramp[256 * 4], mapped[256 * 4];
    for (int v = 0; v < 256; ++v) {
        // Grey from black to white: the same ink on every plate for CMYK (0 is none, or full
        // ink where the layout stores it inverted), alpha opaque.
        const uint8_t value = static_cast<uint8_t>(in == PixelLayout::Cmyk ? 255 - v : v);
        std::memset(ramp + inSize * v, value, static_cast<size_t>(inSize));
        if (HasAlpha(in)) ramp[inSize * v + inSize - 1] = 255;
    }
    cmsDoTransform(t, ramp, mapped, 256);
    // A CMYK black of full ink on every plate is as dark as the profile goes, not pure black.
    const int blackTolerance = cmyk ? 64 : 8;
    double offBy = 0;
    for (int c = 0; c < channels; ++c) {
        if (mapped[outSize * 255 + c] < 255 - 8 || mapped[c] > blackTolerance) return false;
        int highest = 0;
        for (int v = 0; v < 256; ++v) {
            const int m = mapped[outSize * v + c];
            if (m < highest - 2) return false;  // out of order (Little CMS rounds within a level)
            highest = std::max(highest, m);
            offBy += std::abs(m - v);
        }
    }
    return !nearSrgb || offBy / (256.0 * channels) <= 56;
}

bool Invert3(const double m[9], double out[9]) {
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (std::fabs(det) < 1e-9) return false;
    out[0] = (m[4] * m[8] - m[5] * m[7]) / det;
    out[1] = (m[2] * m[7] - m[1] * m[8]) / det;
    out[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    out[3] = (m[5] * m[6] - m[3] * m[8]) / det;
    out[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    out[5] = (m[2] * m[3] - m[0] * m[5]) / det;
    out[6] = (m[3] * m[7] - m[4] * m[6]) / det;
    out[7] = (m[1] * m[6] - m[0] * m[7]) / det;
    out[8] = (m[0] * m[4] - m[1] * m[3]) / det;
    return true;
}

}  // namespace

// The matrix path in fixed point: for each source channel and value, what it adds to each of
// the three linear sRGB channels, in steps of the encoding table (1/8192 of full light). A pixel
// is then three lookups of four lanes, two additions, a clamp and three table reads, with no
// multiplication; the fourth lane pads an entry to 16 bytes.
struct ColourTransform::Tables {
    bool grey = false;
    uint8_t greyTable[256];
    alignas(16) int32_t contribution[3][256][4];
};

namespace {

// One row through the tables, for fixed layouts (sizes and channel places known at compile
// time). Sums outside [0, 1] (colours outside sRGB) are clipped, as Little CMS clips them.
template <int InSize, int InR, int InG, int InB, int InA, int OutSize, int OutR, int OutG, int OutB,
          int OutA>
void MatrixRow(const ColourTransform::Tables& t, const uint8_t* src, uint8_t* dst, int32_t width) {
    // Locals only: stores through dst (bytes, which may alias anything) would otherwise make
    // the compiler reload the table addresses for every pixel.
    const uint8_t* const encode = SrgbEncodeTable();
    const int32_t(*const cr)[4] = t.contribution[0];
    const int32_t(*const cg)[4] = t.contribution[1];
    const int32_t(*const cb)[4] = t.contribution[2];
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(kEncodeSteps);
#endif
    for (int32_t x = 0; x < width; ++x, src += InSize, dst += OutSize) {
        uint8_t alpha = 255;
        if constexpr (InA >= 0) alpha = src[InA];
#if defined(__SSE2__)
        const __m128i sum = _mm_add_epi32(
            _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(cr[src[InR]])),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(cg[src[InG]]))),
            _mm_load_si128(reinterpret_cast<const __m128i*>(cb[src[InB]])));
        // To 16 bits with saturation, then into [0, kEncodeSteps].
        const __m128i place = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(sum, sum), zero), top);
        dst[OutR] = encode[_mm_extract_epi16(place, 0)];
        dst[OutG] = encode[_mm_extract_epi16(place, 1)];
        dst[OutB] = encode[_mm_extract_epi16(place, 2)];
#else
        const int32_t* r = cr[src[InR]];
        const int32_t* g = cg[src[InG]];
        const int32_t* b = cb[src[InB]];
        auto place = [](int32_t v) { return v < 0 ? 0 : v > kEncodeSteps ? kEncodeSteps : v; };
        dst[OutR] = encode[place(r[0] + g[0] + b[0])];
        dst[OutG] = encode[place(r[1] + g[1] + b[1])];
        dst[OutB] = encode[place(r[2] + g[2] + b[2])];
#endif
        if constexpr (OutA >= 0) dst[OutA] = alpha;
    }
}

// The tables of an RGB matrix-and-curves profile, or null when it is not one.
std::unique_ptr<ColourTransform::Tables> MatrixShaperTables(cmsHPROFILE profile) {
    if (cmsGetColorSpace(profile) != cmsSigRgbData || !cmsIsMatrixShaper(profile)) return nullptr;
    const cmsTagSignature colorantTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                             cmsSigBlueColorantTag};
    const cmsTagSignature curveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    double source[9], linear[3][256];
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorantTags[c]));
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curveTags[c]));
        if (!xyz || !curve) return nullptr;
        source[c] = xyz->X, source[3 + c] = xyz->Y, source[6 + c] = xyz->Z;
        for (int v = 0; v < 256; ++v)
            linear[c][v] = std::clamp<double>(
                cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(v / 255.0)), 0, 1);
        // A black above zero is what black-point compensation would move: not this path's.
        if (linear[c][0] > 1e-5) return nullptr;
    }
    const double srgb[9] = {0.4360747, 0.3850649, 0.1430804, 0.2225045, 0.7168786,
                            0.0606169, 0.0139322, 0.0971045, 0.7141733};
    double toSrgb[9], matrix[9];
    if (!Invert3(srgb, toSrgb)) return nullptr;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += toSrgb[3 * r + k] * source[3 * k + c];
            // Far beyond any RGB space's: a nonsense profile, and sums that could overflow.
            if (!(std::fabs(sum) < 64)) return nullptr;
            matrix[3 * r + c] = sum;
        }
    auto tables = std::make_unique<ColourTransform::Tables>();
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 256; ++v) {
            for (int c = 0; c < 3; ++c)
                tables->contribution[k][v][c] = static_cast<int32_t>(
                    std::lround(matrix[3 * c + k] * linear[k][v] * kEncodeSteps));
            tables->contribution[k][v][3] = 0;
        }
    return tables;
}

// A Little CMS transform of a faulted call (FaultRelease.h).
void DeleteTransform(void* transform) { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform)); }

}  // namespace

ColourTransform::ColourTransform(void* transform, std::shared_ptr<const Tables> tables,
                                 PixelLayout in, PixelLayout out)
    : transform_(transform), tables_(std::move(tables)), in_(in), out_(out) {
    HoldForFault(&DeleteTransform, transform_);
}

// Builds the transform of the profile (which it closes) for the layouts.
ColourTransform ColourTransform::Build(void* profileHandle, PixelLayout in, PixelLayout out) {
    auto* source = static_cast<cmsHPROFILE>(profileHandle);
    if (!source) return {};
    ColourTransform result;
    // Out of memory on the way (tables, their shared owner) gives no transform, like a refusal.
    try {
        if (cmsGetColorSpace(source) == SpaceOf(in) && Allowed(in, out)) {
            const bool grey = SpaceOf(in) == cmsSigGrayData;
            cmsHPROFILE target = grey ? CreateSrgbGrey() : cmsCreate_sRGBProfile();
            std::unique_ptr<Tables> tables =
                grey ? std::make_unique<Tables>() : MatrixShaperTables(source);
            Tables* tablesToFill = tables.get();
            // With tables, Little CMS's unoptimised transform only checks them (and serves grey's
            // 256 values); without, its optimised one transforms the pixels.
            const cmsUInt32Number flags =
                Flags(in) | (tables ? cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE : 0);
            const cmsUInt32Number inFormat =
                tables ? (grey ? TYPE_GRAY_8 : TYPE_RGB_8) : FormatOf(in);
            const cmsUInt32Number outFormat =
                tables ? (grey ? TYPE_GRAY_8 : TYPE_RGB_8) : FormatOf(out);
            cmsHTRANSFORM t = target ? cmsCreateTransform(source, inFormat, target, outFormat,
                                                          INTENT_RELATIVE_COLORIMETRIC, flags)
                                     : nullptr;
            if (target) cmsCloseProfile(target);
            const bool nearSrgb = ColorantsNearSrgb(source, 0.02);
            if (t && !KeepsGreyRamp(t, tables ? (grey ? PixelLayout::Grey : PixelLayout::Rgb) : in,
                                    tables ? (grey ? PixelLayout::Grey : PixelLayout::Rgb) : out,
                                    nearSrgb)) {
                cmsDeleteTransform(t);
                t = nullptr;
            }
            if (t && tables && grey) {
                uint8_t values[256];
                for (int v = 0; v < 256; ++v) values[v] = static_cast<uint8_t>(v);
                cmsDoTransform(t, values, tablesToFill->greyTable, 256);
                tablesToFill->grey = true;
                cmsDeleteTransform(t);
                result = ColourTransform(nullptr, std::move(tables), in, out);
            } else if (t && tables) {
                // A grid of 9 x 9 x 9 colours through both: the tables stand in only when they agree.
                constexpr int kSteps = 9, kCount = kSteps * kSteps * kSteps;
                uint8_t grid[3 * kCount], expected[3 * kCount], got[3 * kCount];
                for (int i = 0; i < kCount; ++i) {
                    grid[3 * i] = static_cast<uint8_t>(std::min(255, (i % kSteps) * 32));
                    grid[3 * i + 1] =
                        static_cast<uint8_t>(std::min(255, (i / kSteps % kSteps) * 32));
                    grid[3 * i + 2] =
                        static_cast<uint8_t>(std::min(255, (i / kSteps / kSteps) * 32));
                }
                cmsDoTransform(t, grid, expected, kCount);
                cmsDeleteTransform(t);
                ColourTransform candidate(nullptr, std::move(tables), PixelLayout::Rgb,
                                          PixelLayout::Rgb);
                candidate.Rows(grid, 0, got, 0, kCount, 1);
                bool agree = true;
                for (int i = 0; i < 3 * kCount && agree; ++i)
                    agree = std::abs(int(got[i]) - int(expected[i])) <= 1;
                if (agree) {
                    result = ColourTransform(nullptr, std::move(candidate.tables_), in, out);
                } else {
                    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
                    void* fallback =
                        srgb ? cmsCreateTransform(source, FormatOf(in), srgb, FormatOf(out),
                                                  INTENT_RELATIVE_COLORIMETRIC, Flags(in))
                             : nullptr;
                    if (srgb) cmsCloseProfile(srgb);
                    // Little CMS's optimised transform of the profile, checked as the unoptimised one was.
                    if (fallback && !KeepsGreyRamp(fallback, in, out, nearSrgb)) {
                        cmsDeleteTransform(fallback);
                        fallback = nullptr;
                    }
                    result = ColourTransform(fallback, nullptr, in, out);
                }
            } else if (t) {
                result = ColourTransform(t, nullptr, in, out);
            }
        }
    } catch (...) {
        result = ColourTransform();
    }
    cmsCloseProfile(source);
    return result;
}

namespace {}  // namespace

ColourTransform::ColourTransform() = default;

ColourTransform::~ColourTransform() {
    DropForFault(transform_);
    if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

ColourTransform::ColourTransform(ColourTransform&& other) noexcept
    : transform_(std::exchange(other.transform_, nullptr)),
      tables_(std::move(other.tables_)),
      in_(other.in_),
      out_(other.out_) {}

ColourTransform& ColourTransform::operator=(ColourTransform&& other) noexcept {
    if (this != &other) {
        DropForFault(transform_);
        if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
        transform_ = std::exchange(other.transform_, nullptr);
        tables_ = std::move(other.tables_);
        in_ = other.in_;
        out_ = other.out_;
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

namespace {

// The tables of the last few profiles met, most recent first: a batch of photos from one
// phone carries one profile, and building and checking its tables costs about a millisecond
// (a few per cent of a decode for the album box). Only tables are kept (plain data, shared
// between threads read-only), and only for profiles of ordinary size.
struct CachedTables {
    std::vector<uint8_t> profile;
    PixelLayout in, out;
    std::shared_ptr<const ColourTransform::Tables> tables;
};

constexpr size_t kCachedProfiles = 8, kMaxCachedProfileBytes = 64 * 1024;
std::mutex gCacheLock;
std::vector<CachedTables> gCache;

std::shared_ptr<const ColourTransform::Tables> CachedFor(const uint8_t* bytes, size_t size,
                                                         PixelLayout in, PixelLayout out) {
    std::lock_guard<std::mutex> hold(gCacheLock);
    for (size_t i = 0; i < gCache.size(); ++i) {
        const CachedTables& c = gCache[i];
        if (c.in == in && c.out == out && c.profile.size() == size &&
            std::memcmp(c.profile.data(), bytes, size) == 0) {
            std::rotate(gCache.begin(), gCache.begin() + static_cast<std::ptrdiff_t>(i),
                        gCache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return gCache.front().tables;
        }
    }
    return nullptr;
}

void Remember(const uint8_t* bytes, size_t size, PixelLayout in, PixelLayout out,
              std::shared_ptr<const ColourTransform::Tables> tables) {
    if (size > kMaxCachedProfileBytes) return;
    try {
        CachedTables entry{std::vector<uint8_t>(bytes, bytes + size), in, out, std::move(tables)};
        std::lock_guard<std::mutex> hold(gCacheLock);
        gCache.insert(gCache.begin(), std::move(entry));
        if (gCache.size() > kCachedProfiles) gCache.pop_back();
    } catch (...) {
        // Out of memory: the tables are simply not kept.
    }
}

}  // namespace

ColourTransform ColourTransform::FromIcc(const uint8_t* bytes, size_t size, PixelLayout in,
                                         PixelLayout out) {
    // 128 header bytes and a tag count at least.
    if (!bytes || size > kMaxProfileBytes || !WellFormed(bytes, size)) return {};
    if (auto tables = CachedFor(bytes, size, in, out))
        return ColourTransform(nullptr, std::move(tables), in, out);
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(size));
    if (!profile) return {};
    if (ProfileIsSrgb(profile) ||
        (cmsGetColorSpace(profile) == cmsSigGrayData &&
         CurveIsSrgb(static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigGrayTRCTag))))) {
        cmsCloseProfile(profile);
        return {};
    }
    ColourTransform t = Build(profile, in, out);
    if (t.tables_) Remember(bytes, size, in, out, t.tables_);
    return t;
}

ColourTransform ColourTransform::FromNclx(int primaries, int transfer, PixelLayout in,
                                          PixelLayout out) {
    struct Primaries {
        int code;
        cmsCIExyYTRIPLE rgb;
        cmsCIExyY white;
    };
    static const Primaries kPrimaries[] = {
        {1,
         {{0.640, 0.330, 1}, {0.300, 0.600, 1}, {0.150, 0.060, 1}},
         {0.3127, 0.3290, 1}},  // BT.709
        {4,
         {{0.670, 0.330, 1}, {0.210, 0.710, 1}, {0.140, 0.080, 1}},
         {0.3100, 0.3160, 1}},  // BT.470 M
        {5,
         {{0.640, 0.330, 1}, {0.290, 0.600, 1}, {0.150, 0.060, 1}},
         {0.3127, 0.3290, 1}},  // BT.601 625
        {6,
         {{0.630, 0.340, 1}, {0.310, 0.595, 1}, {0.155, 0.070, 1}},
         {0.3127, 0.3290, 1}},  // BT.601 525
        {7,
         {{0.630, 0.340, 1}, {0.310, 0.595, 1}, {0.155, 0.070, 1}},
         {0.3127, 0.3290, 1}},  // SMPTE 240M
        {9,
         {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}},
         {0.3127, 0.3290, 1}},  // BT.2020
        {11,
         {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}},
         {0.3140, 0.3510, 1}},  // DCI P3
        {12,
         {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}},
         {0.3127, 0.3290, 1}},  // Display P3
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
    case 1:
    case 2:
    case 6:
    case 13:
    case 14:
    case 15:
        srgbCurve = true;
        break;
    case 4:
        gamma = 2.2;
        break;
    case 5:
        gamma = 2.8;
        break;
    case 8:
        gamma = 1.0;
        break;
    default:
        return {};
    }
    if (!p || (p->code == 1 && srgbCurve)) return {};
    cmsToneCurve* curve = srgbCurve ? cmsBuildParametricToneCurve(nullptr, 4, kSrgbCurve)
                                    : cmsBuildGamma(nullptr, gamma);
    if (!curve) return {};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&p->white, &p->rgb, curves);
    cmsFreeToneCurve(curve);
    return Build(profile, in, out);
}

void ColourTransform::Rows(const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride,
                           int32_t width, int32_t rows) const {
    if (!Active() || width <= 0 || rows <= 0) return;
    if (tables_) {
        const Channels i = ChannelsOf(in_), o = ChannelsOf(out_);
        const Tables& t = *tables_;
        for (int32_t y = 0; y < rows; ++y) {
            const uint8_t* src = in + inStride * static_cast<size_t>(y);
            uint8_t* dst = out + outStride * static_cast<size_t>(y);
            if (t.grey) {
                for (int32_t x = 0; x < width; ++x, src += i.size, dst += o.size) {
                    dst[0] = t.greyTable[src[0]];
                    if (i.alpha >= 0) dst[o.alpha] = src[i.alpha];
                }
                continue;
            }
            if (in_ == PixelLayout::Bgr && out_ == PixelLayout::Bgr)
                MatrixRow<3, 2, 1, 0, -1, 3, 2, 1, 0, -1>(t, src, dst, width);
            else if (in_ == PixelLayout::Rgb && out_ == PixelLayout::Bgr)
                MatrixRow<3, 0, 1, 2, -1, 3, 2, 1, 0, -1>(t, src, dst, width);
            else if (in_ == PixelLayout::Rgba)
                MatrixRow<4, 0, 1, 2, 3, 4, 0, 1, 2, 3>(t, src, dst, width);
            else
                MatrixRow<3, 0, 1, 2, -1, 3, 0, 1, 2, -1>(t, src, dst, width);
        }
        return;
    }
    cmsDoTransformLineStride(
        static_cast<cmsHTRANSFORM>(transform_), in, out, static_cast<cmsUInt32Number>(width),
        static_cast<cmsUInt32Number>(rows), static_cast<cmsUInt32Number>(inStride),
        static_cast<cmsUInt32Number>(outStride), 0, 0);
}

void ColourTransform::Apply(Dib* dib) const {
    if (!Active() || dib->Empty()) return;
    // A bottom-up DIB: the last row lies lowest in memory, the rows follow one stride apart.
    uint8_t* first = dib->Row(dib->Height() - 1);
    Rows(first, dib->Stride(), first, dib->Stride(), dib->Width(), dib->Height());
}

}  // namespace vandaro::standard
