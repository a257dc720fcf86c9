// CResample: the filtered resampler of type code 7. A separable resampling in 16.16 fixed point
// with a choice of seven reconstruction kernels (ResampleKernels.h), and a table-driven method
// 7 for 24- and 64-bit pictures (BlendedTaps.cpp). Sources of 8-bit grey (72), 24-bit (40)
// and 64-bit (48) reach it through the runner; Apply itself also takes 16-bit samples and any
// 8-bit picture (the index is the grey level).
#ifndef VANDARO_FILTERS_RESAMPLE_RESAMPLE_H
#define VANDARO_FILTERS_RESAMPLE_RESAMPLE_H

#include "filters/ImageFilter.h"

namespace vandaro {

struct CResampleParams : CFilterParams {
    int32_t width = 0;            // target width; 0 means the source's own size in both dimensions
    int32_t height = 0;           // target height
    int32_t method = 5;           // kernel number 0..6 (ResampleKernels.h), 7 selects method 7
    float passParameter = 0.0f;   // method 7: blend towards the sharper kernel, 0 .. 1.5
    int32_t refineParameter = 0;  // method 7: refinement strength in percent
    int32_t allowFloatPath = 0;   // 64-bit sources may take the single-precision path
    int32_t centred = 0;          // methods 0..6: a reduction samples the middle of each output
                                  // pixel's span instead of its left edge (ResampleKernels.h)

    bool IsEqual(const CFilterParams& other) const override;
    CResampleParams* Clone() const override;
};

class CResample : public CImageFilter {
public:
    CResample();  // supportedFormats 72, 40, 48

    // The scaled bitmap (new, or params->output, which then gets the rows firstRow .. endRow
    // - 1 in memory order) or null: for params that are not CResampleParams, a negative size,
    // an output of 2^31 bytes or more, an unsupported bit depth or compression, a method
    // outside 0..7, short memory, or a zero answer from progress. A bitmap Apply made is
    // released on failure, never the caller's output. The output keeps the row order
    // (bottom-up or top-down) of the source.
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
    int32_t GetType() const override { return kFilterResample; }
    bool CanSplit() const override { return true; }
    bool SplitsOutput() const override { return true; }
    // params->width x params->height, or the source's absolute size when width is 0.
    void GetOutputSize(const BitmapBuffer* source, const CFilterParams* params, int32_t* width,
                       int32_t* height) const override;
};

}  // namespace vandaro

#endif
