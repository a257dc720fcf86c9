// CHybridNoiseRemoval (type 9): edge-keeping noise removal by multistage medians over several
// window sizes (HybridNoiseKernels.h), for 8-bit and 16-bit grey, 24-bit and 64-bit sources.
#ifndef VANDARO_FILTERS_EFFECTS_HYBRIDNOISEREMOVAL_H
#define VANDARO_FILTERS_EFFECTS_HYBRIDNOISEREMOVAL_H

#include "filters/EffectFilter.h"

namespace vandaro {

struct HybridNoiseRemovalFields {
    int32_t strength = 20;        // base of the luminance thresholds, 8-bit sample units
    int32_t windowSize = 10;      // size of the largest window, pixels
    int32_t chromaPercent = 100;  // chrominance threshold base, percent of twice the strength
    bool operator==(const HybridNoiseRemovalFields&) const = default;
};
using CHybridNoiseRemovalParams = CEffectParams<HybridNoiseRemovalFields>;

// Progress goes through the record's progress range (ReportRows), one step per row plus the
// steps that fill the row ring. 16-bit sources must carry the 16-bit grey mark (5-5-5 colour
// is refused).
class CHybridNoiseRemoval : public CEffectFilter {
public:
    CHybridNoiseRemoval();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
    // windowSize, at least 1: the chrominance windows reach windowSize rows and the luminance
    // set always holds a window of half-size 1, so bands this much taller than half the
    // picture give the bytes of a one-thread run.
    int32_t GetOverlap(int32_t height, const CFilterParams* params) const override;
};

}  // namespace vandaro

#endif
