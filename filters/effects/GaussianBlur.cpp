// CGaussianBlur on the kernel of GaussianBlurKernels.cpp.
#include "filters/effects/GaussianBlur.h"

#include "filters/effects/GaussianBlurKernels.h"

namespace vandaro {

// Connects the blur kernel to the filter interface: Apply translates the source format into a
// channel count and sample width and forwards radius and progress, while GetOverlap derives the
// band overlap from the same parameters.
CGaussianBlur::CGaussianBlur()
    : CEffectFilter(kFilterGaussianBlur, {kFormat24, kFormat64, kFormat8Grey, kFormatGrey16},
                    false) {}

BitmapBuffer* CGaussianBlur::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    SourceScope scope(*this, source);
    return ApplyWhole<CGaussianBlurParams>(
        *this, source, params,
        [&](const CGaussianBlurParams& p, const RowsView& in, const RowsView& out) {
            int channels = 3;
            bool wide = false;
            switch (source->FormatCode()) {
            case kFormat64:
                channels = 4;
                wide = true;
                break;
            case kFormatGrey16:
                channels = 1;
                wide = true;
                break;
            case kFormat8Grey:
                channels = 1;
                break;
            default:
                break;
            }
            RowProgress progress;
            // Without a callback in the record, progress stays empty. Capturing p by reference is
            // enough because the kernel calls it only while it runs.
            if (p.progress)
                progress = [&p](int done, int total) { return p.ReportRows(done, total); };
            return GaussianBlurRows(in, out, channels, wide, p.radius, progress);
        });
}

// An output row reads up to radius rows above and below it, so radius 5 needs 5 extra rows; a
// negative radius or foreign parameters give 0.
int32_t CGaussianBlur::GetOverlap(int32_t, const CFilterParams* params) const {
    const auto* p = ParamsAs<CGaussianBlurParams>(params);
    return p ? std::max(p->radius, 0) : 0;
}

}  // namespace vandaro
