// COilPaint on the kernel of OilPaintKernels.cpp.
#include "filters/effects/OilPaint.h"

#include "filters/effects/OilPaintKernels.h"

namespace vandaro {

// Passes radius, levels and boost to the oil-paint kernel for a whole picture and reports the
// radius as band overlap.
COilPaint::COilPaint() : CEffectFilter(kFilterOilPaint, {kFormat24}, false) {}

BitmapBuffer* COilPaint::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    SourceScope scope(*this, source);
    return ApplyWhole<COilPaintParams>(
        *this, source, params,
        [](const COilPaintParams& p, const RowsView& in, const RowsView& out) {
            return OilPaintRows(in, out, p.radius, p.levels, p.boost, RowReporter(p));
        });
}

int32_t COilPaint::GetOverlap(int32_t, const CFilterParams* params) const {
    const auto* p = ParamsAs<COilPaintParams>(params);
    // The kernel's window spans radius rows either way; a negative radius, which the kernel
    // refuses, counts as 0.
    return p ? std::max(p->radius, 0) : 0;
}

}  // namespace vandaro
