// The convolution family of effect filters, on the kernels of ConvolutionKernels.cpp.
#include "filters/effects/ConvolutionEffects.h"

#include "filters/effects/ConvolutionKernels.h"
#include "image/Convert.h"

#include <cstring>
#include <memory>

namespace vandaro {

// Runs neighbourhood filters on 24-bit pictures. The convolution and Sobel filters pass a kernel
// lambda to ApplyWhole, while the crosshatch filter fills a convolution record and sends it
// through a local CConvolve's Run. Embossing goes through an intermediate grey picture and, on
// request, converts the shaded result back to 24-bit.
CConvolve::CConvolve() : CEffectFilter(kFilterConvolve, {kFormat24}, false) {}

BitmapBuffer* CConvolve::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    SourceScope scope(*this, source);
    return ApplyWhole<CConvolveParams>(
        *this, source, params,
        [](const CConvolveParams& p, const RowsView& in, const RowsView& out) {
            return ConvolveRows(in, out, p.kernel, p.kernelSize, p.divisor, p.bias, RowReporter(p));
        });
}

// Kernel size 5 gives 7, size 21 gives 10; a record of another type also gives 7.
int32_t CConvolve::GetOverlap(int32_t, const CFilterParams* params) const {
    const auto* p = ParamsAs<CConvolveParams>(params);
    return p ? std::max(7, p->kernelSize / 2) : 7;
}

CSobel::CSobel() : CEffectFilter(kFilterSobel, {kFormat24}, false) {}

BitmapBuffer* CSobel::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    SourceScope scope(*this, source);
    // Asking for the base record type lets any record through; the lambda needs it only for
    // progress.
    return ApplyWhole<CFilterParams>(
        *this, source, params, [](const CFilterParams& p, const RowsView& in, const RowsView& out) {
            return SobelRows(in, out, RowReporter(p));
        });
}

CCrosshatch::CCrosshatch() : CEffectFilter(kFilterCrosshatch, {kFormat24}, false) {}

BitmapBuffer* CCrosshatch::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    // Its sum is 5, so the convolution divides by 5.
    static const int32_t kKernel[25] = {
        1,  0, -1, 0, 1,   //
        0,  0, 1,  0, 0,   //
        -1, 1, 1,  1, -1,  //
        0,  0, 1,  0, 0,   //
        1,  0, -1, 0, 1,
    };
    if (!params || !Accepts(source)) return nullptr;
    SourceScope scope(*this, source);
    CConvolveParams conv;
    conv.allowThreads = params->allowThreads;
    conv.allowConversion = params->allowConversion;
    conv.progress = params->progress;
    conv.progressData = params->progressData;
    // The record only points to the kernel, so the array is static and outlives the run.
    conv.kernel = kKernel;
    conv.kernelSize = 5;
    conv.divisor = 1;
    conv.bias = 0;
    CConvolve convolve;
    // Delivery uses the caller's own record, since conv received only the thread, conversion and
    // progress settings.
    return DeliverInto(*params, convolve.Run(source, &conv));
}

CEmboss::CEmboss() : CEffectFilter(kFilterEmboss, {kFormat24}, false) {}

BitmapBuffer* CEmboss::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    const auto* p = ParamsAs<CEmbossParams>(params);
    if (!p || !Accepts(source)) return nullptr;
    SourceScope scope(*this, source);
    // The grey picture by the library's conversion; ConvertTo only reads its source.
    BitmapBuffer* converted =
        ConvertTo(const_cast<BitmapBuffer*>(source), kFormat8Grey, nullptr, nullptr, nullptr, 0);
    if (!converted) return nullptr;
    // Owns the grey picture only if ConvertTo made a new one, so the caller's source is never
    // freed here. It must stay in scope until EmbossRows has read the rows.
    BitmapBufferPtr grey(converted != source ? converted : nullptr);
    BitmapBufferPtr shaded(MakeBitmapLike(converted, converted->Width(), converted->Height()));
    if (!shaded || !EmbossRows(ViewOf(converted), ViewOf(shaded.get()), p->azimuth, p->elevation,
                               p->depth, RowReporter(*p)))
        return nullptr;
    if (!p->back) return DeliverInto(*p, shaded.release());
    BitmapBuffer* colour = ConvertTo(shaded.get(), kFormat24, nullptr, nullptr, nullptr, 0);
    // If the conversion hands back the same picture, ownership must be released, or shaded would
    // free what is being delivered. Otherwise shaded frees the grey picture on return.
    if (colour == shaded.get()) return DeliverInto(*p, shaded.release());
    return DeliverInto(*p, colour);
}

}  // namespace vandaro
