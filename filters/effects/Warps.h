// The geometric warps: CRipple, CSwirl, CBulge, CRadialWaves, CShear, CFreeAngleRotate and
// CDistortionCorrection. Each output pixel is sampled from a source position (WarpSampling.h);
// the warps share one pre-made output between threads (SplitsOutput) and compute the rows
// firstRow..endRow when Run sets the output.
//
// Coordinates are pixel indices with rows in memory order; centres are given per mille of
// the width (x) and height (y), radii per mille of the diagonal. Colours (fillColor) are
// bytes red, green, blue.
#ifndef VANDARO_FILTERS_EFFECTS_WARPS_H
#define VANDARO_FILTERS_EFFECTS_WARPS_H

#include "filters/EffectFilter.h"

namespace vandaro {

struct RippleFields {
    int32_t centerX = 500;
    int32_t centerY = 500;
    int32_t amplitude = 8;    // 1..100
    int32_t wavelength = 20;  // 1..100
    int32_t shading = 30;     // 0..100
    int32_t warpX = 1;
    int32_t warpY = 1;
    int32_t keepEdges = 0;
    uint8_t fillColor[3] = {0, 0, 0};
    bool operator==(const RippleFields&) const = default;
};
using CRippleParams = CEffectParams<RippleFields>;

struct RadialWavesFields {
    int32_t centerX = 500;
    int32_t centerY = 500;
    int32_t amplitude = 200;
    int32_t smoothness = 400;
    int32_t shading = 30;
    int32_t warpX = 1;
    int32_t warpY = 1;
    int32_t keepEdges = 0;
    uint8_t fillColor[3] = {0, 0, 0};
    bool operator==(const RadialWavesFields&) const = default;
};
using CRadialWavesParams = CEffectParams<RadialWavesFields>;

struct SwirlFields {
    int32_t centerX = 500;
    int32_t centerY = 500;
    int32_t radius = 500;  // per mille of the diagonal
    int32_t angle = 100;   // -200..200: 200 turns the centre by half a turn
    int32_t power = 1;     // 1..100
    int32_t warpX = 1;
    int32_t warpY = 1;
    int32_t keepEdges = 0;
    uint8_t fillColor[3] = {0, 0, 0};
    bool operator==(const SwirlFields&) const = default;
};
using CSwirlParams = CEffectParams<SwirlFields>;

struct BulgeFields {
    int32_t centerX = 500;
    int32_t centerY = 500;
    int32_t radius = 500;    // per mille of the diagonal
    int32_t strength = 500;  // positive bulges out, negative pinches
    int32_t warpX = 1;
    int32_t warpY = 1;
    int32_t keepEdges = 0;
    uint8_t fillColor[3] = {0, 0, 0};
    int32_t interpolation = 1;  // 0 nearest, 1 bilinear, 2 bicubic
    bool operator==(const BulgeFields&) const = default;
};
using CBulgeParams = CEffectParams<BulgeFields>;

struct ShearFields {
    int32_t amount = 100;  // the shear factor is amount / 500 x 1.5
    int32_t centre = 0;    // line that stays in place: half the height (width) x (1 + centre / 500)
    int32_t vertical = 0;  // shift columns up and down instead of rows sideways
    int32_t interpolation = 1;
    uint8_t fillColor[3] = {0, 0, 0};
    bool operator==(const ShearFields&) const = default;
};
using CShearParams = CEffectParams<ShearFields>;

struct FreeAngleRotateFields {
    double angle = 0.0;         // degrees
    int32_t interpolation = 1;  // 1 is bilinear in quarter steps
    uint8_t fillColor[3] = {0, 0, 0};
    bool operator==(const FreeAngleRotateFields&) const = default;
};
using CFreeAngleRotateParams = CEffectParams<FreeAngleRotateFields>;

struct DistortionCorrectionFields {
    int32_t centerX = 500;
    int32_t centerY = 500;
    int32_t amount = 0;
    int32_t mode = 0;  // 0: percent, 1: negative percent, other: field of view amount x 1.8 degrees
    int32_t reserved1 = 0;  // not read
    int32_t reserved2 = 0;  // not read
    int32_t interpolation = 1;
    bool operator==(const DistortionCorrectionFields&) const = default;
};
using CDistortionCorrectionParams = CEffectParams<DistortionCorrectionFields>;

// The base of the warps: the opening every warp's Apply shares.
class CWarpFilter : public CEffectFilter {
protected:
    using CEffectFilter::CEffectFilter;

    // Checks that params is a record of class P and that the filter accepts source, holds
    // source as the current source for the run and answers body(record, source width, source
    // height); null, body not called, when a check fails.
    template <typename P, typename Body>
    BitmapBuffer* OpenWarp(const BitmapBuffer* source, const CFilterParams* params, Body&& body) {
        const P* p = ParamsAs<P>(params);
        if (!p || !Accepts(source)) return nullptr;
        SourceScope scope(*this, source);
        return body(*p, source->Width(), source->Height());
    }
};

// Type 6, 24-bit: concentric waves; the wave's slope shades the samples.
class CRipple : public CWarpFilter {
public:
    CRipple();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
};

// Type 19, 24-bit: turns the picture about the centre, most at the centre, not at all at
// the radius and beyond.
class CSwirl : public CWarpFilter {
public:
    CSwirl();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
};

// Type 20, 24-bit: magnifies (positive strength) or shrinks the disc of the radius.
class CBulge : public CWarpFilter {
public:
    CBulge();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
};

// Type 23, 24-bit: waves along the angle around the centre, growing with the distance.
class CRadialWaves : public CWarpFilter {
public:
    CRadialWaves();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
};

// Type 24, 24-bit: rows shifted sideways in proportion to their distance from the centre line
// (columns up and down when vertical is set); uncovered pixels get fillColor.
class CShear : public CWarpFilter {
public:
    CShear();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
};

// Type 21, 24- and 64-bit: rotation by any angle into the bounding size of the turned picture.
class CFreeAngleRotate : public CWarpFilter {
public:
    CFreeAngleRotate();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
    void GetOutputSize(const BitmapBuffer* source, const CFilterParams* params, int32_t* width,
                       int32_t* height) const override;
};

// Type 22, 24- and 64-bit: radial lens-distortion correction about the centre (see Warps.cpp
// for the models); uncovered pixels become black.
class CDistortionCorrection : public CWarpFilter {
public:
    CDistortionCorrection();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
};

// The bounding size of a width x height picture turned by angle degrees (what
// CFreeAngleRotate::GetOutputSize answers).
void RotatedSize(int32_t width, int32_t height, double angle, int32_t* outWidth,
                 int32_t* outHeight);

}  // namespace vandaro

#endif
