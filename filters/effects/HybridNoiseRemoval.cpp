// CHybridNoiseRemoval on the kernels of HybridNoiseKernels.cpp.
#include "filters/effects/HybridNoiseRemoval.h"

#include "filters/effects/HybridNoiseKernels.h"

namespace vandaro {

// Runs the hybrid noise kernel on a whole picture: Apply maps the bit depth to a sample layout,
// creates an output of the source's size and hands it out only when the kernel succeeds.
CHybridNoiseRemoval::CHybridNoiseRemoval()
    : CEffectFilter(kFilterHybridNoiseRemoval, {kFormat24, kFormat64}, false) {}

BitmapBuffer* CHybridNoiseRemoval::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    const auto* p = ParamsAs<CHybridNoiseRemovalParams>(params);
    // The header must be checked before the switch, which reads the bit count and format through
    // the source.
    if (!p || !source || !source->header || !source->bits) return nullptr;
    NoiseLayout layout;
    switch (source->BitCount()) {
    case 8:
        layout = NoiseLayout::Grey8;
        break;
    case 16:
        // The bit count alone cannot tell 16-bit grey from 5-5-5 colour, so the format code
        // decides.
        if (source->FormatCode() != kFormatGrey16) return nullptr;
        layout = NoiseLayout::Grey16;
        break;
    case 24:
        layout = NoiseLayout::Bgr24;
        break;
    case 64:
        layout = NoiseLayout::Rgbx64;
        break;
    default:
        return nullptr;
    }
    SourceScope scope(*this, source);
    EffectOutput out(source, *p, source->Width(), source->Height());
    if (!out.ok()) return nullptr;
    RowProgress progress;
    if (p->progress) progress = [p](int done, int total) { return p->ReportRows(done, total); };
    if (!HybridNoiseRemovalRows(ViewOf(source), out.view(), layout, p->strength, p->windowSize,
                                p->chromaPercent, progress))
        return nullptr;
    return out.Take();
}

// A windowSize of 10 gives 10 rows, and 0 or less gives 1; parameters of another type give 0.
int32_t CHybridNoiseRemoval::GetOverlap(int32_t, const CFilterParams* params) const {
    const auto* p = ParamsAs<CHybridNoiseRemovalParams>(params);
    return p ? std::max(p->windowSize, 1) : 0;
}

}  // namespace vandaro
