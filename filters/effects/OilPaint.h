// COilPaint (type 17): the oil-paint effect of OilPaintKernels.h on 24-bit sources; bands
// overlap by the radius.
#ifndef VANDARO_FILTERS_EFFECTS_OILPAINT_H
#define VANDARO_FILTERS_EFFECTS_OILPAINT_H

#include "filters/EffectFilter.h"

namespace vandaro {

struct OilPaintFields {
    int32_t radius = 3;   // window (2r + 1)^2; negative fails
    int32_t levels = 32;  // 2..255 intensity levels
    int32_t boost = 0;    // colour boost of the dominant component
    bool operator==(const OilPaintFields&) const = default;
};
using COilPaintParams = CEffectParams<OilPaintFields>;

class COilPaint : public CEffectFilter {
public:
    COilPaint();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
    int32_t GetOverlap(int32_t height, const CFilterParams* params) const override;
};

}  // namespace vandaro

#endif
