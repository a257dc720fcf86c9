// The geometric warps.
//
// Each warp is a map from an output pixel to a source position, run by WarpRows over the rows
// a call computes. The polar warps (ripple, swirl, bulge, radial waves) work around the centre
// with r the distance and theta = atan2(dy, dx); an axis the record does not let move keeps the
// output pixel's coordinate, and a source coordinate outside the picture either keeps the
// output pixel's own (keepEdges) or fills the pixel.
//
// Choices where the rules leave the formula open:
// - Shear: with u = amount / 500 x 1.5, the source of (x, y) is (x + u (y - cy), y), cy being
//   half the height x (1 + centre / 500); vertical: (x, y + u (x - cx)).
// - Distortion correction, with rho = r / rmax and rmax the distance from the centre to the
//   farthest corner: modes 0 and 1 use the one-parameter division model normalised at the
//   corner, r_source = r (1 + k) / (1 + k rho^2), k = amount / 100 (mode 0, barrel correction)
//   or -amount / 100 (mode 1, pincushion), k limited to -0.99..1 where the model stays
//   monotonic; other modes treat the picture as an equidistant fisheye whose half-diagonal
//   sees half of amount x 1.8 degrees (limited to 179) and map it to a rectilinear view:
//   r_source = rmax x atan(r / f) / (fov / 2), f = rmax / tan(fov / 2). The corners stay put,
//   and an amount of 0 leaves the picture as it is.
// - Free rotation samples at pixel centres: the output pixel (x, y) is at
//   (x + 0.5 - w' / 2, y + 0.5 - h' / 2) from the output centre, so a turn by 90 degrees moves
//   every pixel exactly.
#include "filters/effects/Warps.h"

#include "filters/effects/WarpSampling.h"

#include <cmath>

namespace vandaro {
namespace {

constexpr double kPi = 3.14159265358979323846;

template <typename T, int Bpp, typename Map>
BitmapBuffer* RunWarp(const BitmapBuffer* source, const CFilterParams& p, int32_t ow, int32_t oh,
                      int mode, bool quarters, const T* fill, Map&& map) {
    EffectOutput out(source, p, ow, oh);
    if (!out.ok()) return nullptr;
    if (!WarpRows<T, Bpp>(ViewOf(source), out.view(), out.firstRow(), out.endRow(), mode, quarters,
                          fill, map, RowReporter(p)))
        return nullptr;
    return out.Take();
}

// Fill colour of 24-bit pixels (bytes blue, green, red).
struct Fill24 {
    uint8_t bgr[3];
    explicit Fill24(const uint8_t rgb[3]) : bgr{rgb[2], rgb[1], rgb[0]} {}
};

// The centre and the polar position of a pixel around it.
struct Polar {
    double cx, cy, diagonal;
    int w, h;

    Polar(int width, int height, int centerX, int centerY)
        : cx(std::clamp(centerX, 0, 1000) * width / 1000.0),
          cy(std::clamp(centerY, 0, 1000) * height / 1000.0),
          diagonal(std::sqrt(double(width) * width + double(height) * height)),
          w(width),
          h(height) {}
    double Radius(int x, int y) const {
        const double dx = x - cx, dy = y - cy;
        return std::sqrt(dx * dx + dy * dy);
    }
    double Angle(int x, int y) const { return std::atan2(y - cy, x - cx); }

    // The source position at (r, theta), subject to the axis and edge rules.
    template <typename F>
    WarpSource At(int x, int y, double r, double theta, const F& f, int shade = 0) const {
        return Resolve(x, y, cx + r * std::cos(theta), cy + r * std::sin(theta), f, shade);
    }

    // The same for a source radius rs on the pixel's own ray (r its own radius): the direction
    // is (dx, dy) / r, which spares the angle and its cosine and sine.
    template <typename F>
    WarpSource Along(int x, int y, double r, double rs, const F& f, int shade = 0) const {
        const double k = r > 0.0 ? rs / r : 0.0;
        return Resolve(x, y, cx + k * (x - cx), cy + k * (y - cy), f, shade);
    }

    template <typename F>
    WarpSource Resolve(int x, int y, double sx, double sy, const F& f, int shade) const {
        WarpSource s;
        s.x = f.warpX ? sx : x;
        s.y = f.warpY ? sy : y;
        s.shade = shade;
        if (!InsideAxis(s.x, w)) {
            if (!f.keepEdges) return WarpSource{WarpSource::Fill};
            s.x = x;
        }
        if (!InsideAxis(s.y, h)) {
            if (!f.keepEdges) return WarpSource{WarpSource::Fill};
            s.y = y;
        }
        return s;
    }
};

int InterpolationOf(int32_t v) {
    return v == kWarpBilinear || v == kWarpBicubic ? v : kWarpNearest;
}

}  // namespace

CRipple::CRipple() : CWarpFilter(kFilterRipple, {kFormat24}, true) {}

BitmapBuffer* CRipple::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    return OpenWarp<CRippleParams>(source, params, [&](const CRippleParams& p, int w, int h) {
        const Polar polar(w, h, p.centerX, p.centerY);
        const double amplitude = std::clamp(p.amplitude, 1, 100);
        const double wavelength = std::clamp(p.wavelength, 1, 100);
        const double shading = std::clamp(p.shading, 0, 100);
        const double period = polar.diagonal * wavelength / 2500.0;
        const double reach = polar.diagonal * amplitude / 500.0;
        const Fill24 fill(p.fillColor);
        return RunWarp<uint8_t, 3>(
            source, p, w, h, kWarpNearest, false, fill.bgr, [&](int x, int y) {
                const double r = polar.Radius(x, y);
                const double s = std::sin(r / period);
                return polar.Along(x, y, r, r + s * reach, p, static_cast<int>(-shading * s));
            });
    });
}

CSwirl::CSwirl() : CWarpFilter(kFilterSwirl, {kFormat24}, true) {}

BitmapBuffer* CSwirl::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    return OpenWarp<CSwirlParams>(source, params, [&](const CSwirlParams& p, int w, int h) {
        const Polar polar(w, h, p.centerX, p.centerY);
        const double radius = std::clamp(p.radius, 0, 1000) * polar.diagonal / 1000.0;
        const int angle = std::clamp(p.angle, -200, 200);
        const double turn = (angle < 0 ? -1.0 : 1.0) * (std::abs(angle) / 200.0 * 3.141592);
        const double power = std::clamp(p.power, 1, 100);
        const Fill24 fill(p.fillColor);
        return RunWarp<uint8_t, 3>(
            source, p, w, h, kWarpNearest, false, fill.bgr, [&](int x, int y) {
                const double r = polar.Radius(x, y);
                if (angle == 0 || r >= radius) return WarpSource{WarpSource::Copy};
                const double theta =
                    polar.Angle(x, y) + turn * std::pow(std::cos(r / radius * 1.570796325), power);
                return polar.At(x, y, r, theta, p);
            });
    });
}

CBulge::CBulge() : CWarpFilter(kFilterBulge, {kFormat24}, true) {}

BitmapBuffer* CBulge::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    return OpenWarp<CBulgeParams>(source, params, [&](const CBulgeParams& p, int w, int h) {
        const Polar polar(w, h, p.centerX, p.centerY);
        const double radius = std::clamp(p.radius, 0, 1000) * polar.diagonal / 1000.0;
        const double g = std::fabs(static_cast<double>(p.strength)) / 3333.33;
        const double k = std::log(radius * g + 1.0);
        const bool active = p.strength != 0 && radius > 0.0;
        const Fill24 fill(p.fillColor);
        return RunWarp<uint8_t, 3>(
            source, p, w, h, InterpolationOf(p.interpolation), false, fill.bgr, [&](int x, int y) {
                const double r = polar.Radius(x, y);
                if (!active || r >= radius) return WarpSource{WarpSource::Copy};
                const double rs = p.strength < 0 ? radius / k * std::log(g * r + 1.0)
                                                 : (std::exp(r * k / radius) - 1.0) / g;
                return polar.Along(x, y, r, rs, p);
            });
    });
}

CRadialWaves::CRadialWaves() : CWarpFilter(kFilterRadialWaves, {kFormat24}, true) {}

BitmapBuffer* CRadialWaves::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    return OpenWarp<CRadialWavesParams>(
        source, params, [&](const CRadialWavesParams& p, int w, int h) {
            const Polar polar(w, h, p.centerX, p.centerY);
            const double waves = 500.0 - p.smoothness;
            const double reach = p.amplitude / 10000.0 * polar.diagonal;
            const Fill24 fill(p.fillColor);
            return RunWarp<uint8_t, 3>(
                source, p, w, h, kWarpNearest, false, fill.bgr, [&](int x, int y) {
                    const double r = polar.Radius(x, y);
                    const double theta = polar.Angle(x, y);
                    const double s = std::sin(waves * theta);
                    const double share = r / polar.diagonal;
                    // Clamped before the conversions: beyond a whole sample range the shade means no more.
                    const double wave = std::clamp(std::trunc(s * -static_cast<double>(p.shading)),
                                                   -65535.0, 65535.0);
                    const int shade = static_cast<int>(share * wave);
                    return polar.At(x, y, r + s * reach * share, theta, p, shade);
                });
        });
}

CShear::CShear() : CWarpFilter(kFilterShear, {kFormat24}, true) {}

BitmapBuffer* CShear::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    return OpenWarp<CShearParams>(source, params, [&](const CShearParams& p, int w, int h) {
        const double u = p.amount / 500.0 * 1.5;
        const bool vertical = p.vertical != 0;
        const double centre = (vertical ? w : h) / 2.0 * (1.0 + p.centre / 500.0);
        const Fill24 fill(p.fillColor);
        return RunWarp<uint8_t, 3>(source, p, w, h, InterpolationOf(p.interpolation), false,
                                   fill.bgr, [&](int x, int y) {
                                       WarpSource s;
                                       s.x = vertical ? x : x + u * (y - centre);
                                       s.y = vertical ? y + u * (x - centre) : y;
                                       if (!InsideAxis(s.x, w) || !InsideAxis(s.y, h))
                                           return WarpSource{WarpSource::Fill};
                                       return s;
                                   });
    });
}

void RotatedSize(int32_t width, int32_t height, double angle, int32_t* outWidth,
                 int32_t* outHeight) {
    if (!std::isfinite(angle)) angle = 0.0;
    double a = std::fmod(angle, 360.0);
    if (a < 0) a += 360.0;
    if (a > 90.0 && a < 180.0)
        a = 180.0 - a;
    else if (a >= 270.0)
        a = 360.0 - a;
    const double rad = a * 0.0174532925;
    const double s = std::sin(rad);
    const double c = std::cos(rad);
    // A size within a millionth of a pixel below a whole number is that number: the rounded
    // degree factor leaves sin 180 degrees a few billionths above 0, which must not cost a
    // column.
    constexpr double kSlack = 1e-6;
    *outWidth = static_cast<int32_t>(std::fabs(height * s + width * c) + kSlack);
    *outHeight = static_cast<int32_t>(std::fabs(width * s + height * c) + kSlack);
}

CFreeAngleRotate::CFreeAngleRotate()
    : CWarpFilter(kFilterFreeAngleRotate, {kFormat24, kFormat64}, true) {}

void CFreeAngleRotate::GetOutputSize(const BitmapBuffer* source, const CFilterParams* params,
                                     int32_t* width, int32_t* height) const {
    const auto* p = ParamsAs<CFreeAngleRotateParams>(params);
    if (!source || !p) {
        CImageFilter::GetOutputSize(source, params, width, height);
        return;
    }
    RotatedSize(source->Width(), source->Height(), p->angle, width, height);
}

namespace {

template <typename T, int Bpp>
BitmapBuffer* Rotate(const BitmapBuffer* source, const CFreeAngleRotateParams& p, int32_t ow,
                     int32_t oh, const T* fill) {
    const int w = source->Width();
    const int h = source->Height();
    double a = std::fmod(p.angle, 360.0);
    if (a < 0) a += 360.0;
    const double rad = -a * 0.0174532925;
    const double c = std::cos(rad);
    const double s = std::sin(rad);
    const int mode = InterpolationOf(p.interpolation);
    return RunWarp<T, Bpp>(source, p, ow, oh, mode, mode == kWarpBilinear, fill, [&](int x, int y) {
        const double dx = x + 0.5 - ow / 2.0;
        const double dy = y + 0.5 - oh / 2.0;
        WarpSource src;
        src.x = w / 2.0 + c * dx + s * dy - 0.5;
        src.y = h / 2.0 + c * dy - s * dx - 0.5;
        if (!InsideAxis(src.x, w) || !InsideAxis(src.y, h)) return WarpSource{WarpSource::Fill};
        return src;
    });
}

}  // namespace

BitmapBuffer* CFreeAngleRotate::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    return OpenWarp<CFreeAngleRotateParams>(
        source, params, [&](const CFreeAngleRotateParams& p, int, int) {
            if (!std::isfinite(p.angle)) return static_cast<BitmapBuffer*>(nullptr);
            int32_t ow = 0, oh = 0;
            GetOutputSize(source, &p, &ow, &oh);
            if (source->BitCount() == 64) {
                const uint16_t fill[4] = {static_cast<uint16_t>(p.fillColor[0] << 8),
                                          static_cast<uint16_t>(p.fillColor[1] << 8),
                                          static_cast<uint16_t>(p.fillColor[2] << 8), 0};
                return Rotate<uint16_t, 4>(source, p, ow, oh, fill);
            }
            const Fill24 fill(p.fillColor);
            return Rotate<uint8_t, 3>(source, p, ow, oh, fill.bgr);
        });
}

CDistortionCorrection::CDistortionCorrection()
    : CWarpFilter(kFilterDistortionCorrection, {kFormat24, kFormat64}, true) {}

namespace {

template <typename T, int Bpp>
BitmapBuffer* Correct(const BitmapBuffer* source, const CDistortionCorrectionParams& p) {
    const int w = source->Width();
    const int h = source->Height();
    const Polar polar(w, h, p.centerX, p.centerY);
    const double fx = std::max(polar.cx, w - polar.cx);
    const double fy = std::max(polar.cy, h - polar.cy);
    const double rmax = std::max(std::hypot(fx, fy), 1.0);
    const bool angular = p.mode != 0 && p.mode != 1;
    const double amount = p.amount;
    const double k = std::clamp((p.mode == 1 ? -amount : amount) / 100.0, -0.99, 1.0);
    const double fov = std::clamp(amount * 1.8, 0.0, 179.0) * kPi / 180.0;
    const double focal = fov > 0 ? rmax / std::tan(fov / 2) : 0.0;
    const bool identity = angular ? fov <= 0 : k == 0.0;
    const T fill[Bpp] = {};
    struct NoEdges {
        int warpX = 1, warpY = 1, keepEdges = 0;
    } edges;
    return RunWarp<T, Bpp>(source, p, w, h, InterpolationOf(p.interpolation), false, fill,
                           [&](int x, int y) {
                               if (identity) return WarpSource{WarpSource::Copy};
                               const double r = polar.Radius(x, y);
                               double rs;
                               if (angular) {
                                   rs = rmax * std::atan(r / focal) / (fov / 2);
                               } else {
                                   const double rho = r / rmax;
                                   rs = r * (1.0 + k) / (1.0 + k * rho * rho);
                               }
                               return polar.Along(x, y, r, rs, edges);
                           });
}

}  // namespace

BitmapBuffer* CDistortionCorrection::Apply(const BitmapBuffer* source,
                                           const CFilterParams* params) {
    return OpenWarp<CDistortionCorrectionParams>(
        source, params, [&](const CDistortionCorrectionParams& p, int, int) {
            if (source->BitCount() == 64) return Correct<uint16_t, 4>(source, p);
            return Correct<uint8_t, 3>(source, p);
        });
}

}  // namespace vandaro
