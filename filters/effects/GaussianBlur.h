// CGaussianBlur (type 10): the separable blur of GaussianBlurKernels.h for 8-bit grey, 16-bit
// grey, 24-bit and 64-bit sources; bands overlap by the radius.
#ifndef VANDARO_FILTERS_EFFECTS_GAUSSIANBLUR_H
#define VANDARO_FILTERS_EFFECTS_GAUSSIANBLUR_H

#include "filters/EffectFilter.h"

namespace vandaro {

struct GaussianBlurFields {
    int32_t radius = 5;  // 1..248; any other value fails
    bool operator==(const GaussianBlurFields&) const = default;
};
using CGaussianBlurParams = CEffectParams<GaussianBlurFields>;

// Progress goes through the record's progress range (ReportRows), counting the rows of both
// passes out of twice the height.
class CGaussianBlur : public CEffectFilter {
public:
    CGaussianBlur();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
    int32_t GetOverlap(int32_t height, const CFilterParams* params) const override;
};

}  // namespace vandaro

#endif
