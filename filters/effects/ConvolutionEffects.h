// The convolution family of effect filters: CConvolve, CSobel, CCrosshatch (a fixed 5 x 5
// kernel run through CConvolve and the runner) and CEmboss (bump-map shading of the grey
// picture). All take 24-bit sources and split into bands.
#ifndef VANDARO_FILTERS_EFFECTS_CONVOLUTIONEFFECTS_H
#define VANDARO_FILTERS_EFFECTS_CONVOLUTIONEFFECTS_H

#include "filters/EffectFilter.h"

namespace vandaro {

struct ConvolveFields {
    const int32_t* kernel = nullptr;  // kernelSize x kernelSize entries, row by row; not owned
    int32_t kernelSize = 3;
    int32_t divisor = 1;
    int32_t bias = 0;
    bool operator==(const ConvolveFields&) const = default;
};
using CConvolveParams = CEffectParams<ConvolveFields>;

// Type 4. Fails for an even kernel size, one larger than the picture, or a missing kernel.
class CConvolve : public CEffectFilter {
public:
    CConvolve();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
    // 7, or half the kernel size when that is larger, so that bands see every row a kernel
    // reaches and a split run gives the bytes of a one-thread run.
    int32_t GetOverlap(int32_t height, const CFilterParams* params) const override;
};

struct SobelFields {
    bool operator==(const SobelFields&) const = default;
};
using CSobelParams = CEffectParams<SobelFields>;

// Type 2: edge strength per component. Takes any parameter record.
class CSobel : public CEffectFilter {
public:
    CSobel();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
    int32_t GetOverlap(int32_t, const CFilterParams*) const override { return 3; }
};

struct CrosshatchFields {
    bool operator==(const CrosshatchFields&) const = default;
};
using CCrosshatchParams = CEffectParams<CrosshatchFields>;

// Type 12: CConvolve with the 5 x 5 crosshatch kernel through Run, passing on progress.
// Takes any parameter record.
class CCrosshatch : public CEffectFilter {
public:
    CCrosshatch();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
    int32_t GetOverlap(int32_t, const CFilterParams*) const override { return 3; }
};

struct EmbossFields {
    int32_t azimuth = 135;   // degrees
    int32_t elevation = 45;  // degrees
    int32_t depth = 3;
    int32_t back = 1;  // convert the grey result back to the source's format
    bool operator==(const EmbossFields&) const = default;
};
using CEmbossParams = CEffectParams<EmbossFields>;

// Type 13: the grey picture shaded as a bump map; the answer is 8-bit grey (format 72), or
// 24-bit when back is set.
class CEmboss : public CEffectFilter {
public:
    CEmboss();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
    int32_t GetOverlap(int32_t, const CFilterParams*) const override { return 3; }
};

}  // namespace vandaro

#endif
