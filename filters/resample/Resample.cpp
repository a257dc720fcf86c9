// CResample::Apply: checks, the output, the kernel choice and the pass (ResamplePass.h).
#include "filters/resample/Resample.h"

#include "filters/Cpu.h"
#include "filters/resample/BlendedTaps.h"
#include "filters/resample/ResampleKernels.h"
#include "filters/resample/ResamplePass.h"

namespace vandaro {

// Resizes a picture to a target size. Apply checks the parameters and the source, takes or makes
// the output bitmap, and hands a range of rows to ResampleBlendedTaps for method 7 or, as a
// ResampleRows job, to RunResamplePass for the other methods. When params->output is set, a call
// fills just the rows it was asked for, so several calls can share one bitmap. IsEqual, Clone and
// GetOutputSize let parameters be compared, copied and sized through their base type.
bool CResampleParams::IsEqual(const CFilterParams& other) const {
    const auto* o = dynamic_cast<const CResampleParams*>(&other);
    return o && CFilterParams::IsEqual(other) && width == o->width && height == o->height &&
           method == o->method && passParameter == o->passParameter &&
           refineParameter == o->refineParameter && allowFloatPath == o->allowFloatPath &&
           centred == o->centred;
}

// The nothrow form answers null when memory is short, so callers must test the result.
CResampleParams* CResampleParams::Clone() const {
    return new (std::nothrow) CResampleParams(*this);
}

CResample::CResample() { supportedFormats = {kFormat8Grey, kFormat24, kFormat64}; }

// Width alone decides: with a width of 0 the height is ignored, while 200 x 0 is passed on as it
// stands and Apply then refuses it.
void CResample::GetOutputSize(const BitmapBuffer* source, const CFilterParams* params,
                              int32_t* width, int32_t* height) const {
    const auto* p = ParamsAs<CResampleParams>(params);
    if (p && p->width != 0) {
        *width = p->width;
        *height = p->height;
    } else {
        CImageFilter::GetOutputSize(source, params, width, height);
    }
}

BitmapBuffer* CResample::Apply(const BitmapBuffer* source, const CFilterParams* fp) {
    SourceScope scope(*this, source);
    const auto* params = ParamsAs<CResampleParams>(fp);
    if (!params || !source || !source->header || !source->bits) return nullptr;
    int32_t width = 0, height = 0;
    GetOutputSize(source, params, &width, &height);
    if (width < 1 || height < 1) return nullptr;

    const int bits = source->BitCount();
    const uint32_t compression = source->header->biCompression;
    const bool grey16 = compression == kCompressionGrey16;
    if ((bits != 8 && bits != 16 && bits != 24 && bits != 64) ||
        (compression != BI_RGB && compression != kCompressionGrey16 &&
         compression != kCompression64))
        return nullptr;
    // The size needs 64 bits: 30000 x 30000 pixels of 3 bytes make 2,700,000,000, past both
    // int32_t and the limit. An 8-bit picture with a colour palette counts as 3 bytes a pixel
    // here, though its output stays 8-bit.
    const int64_t bytesPerPixel = bits == 64 ? 8 : grey16 ? 2 : source->HasGreyPalette() ? 1 : 3;
    if (static_cast<int64_t>(width) * bytesPerPixel * height >= (int64_t{1} << 31)) return nullptr;
    if (params->method < kMethodBox || params->method > kMethodTable) return nullptr;

    // The output keeps the source's row order, so memory rows correspond.
    const bool topDown = source->header->biHeight < 0;
    BitmapBuffer* output = params->output;
    // Stays null when the caller supplied the output, so the delete on failure can release only a
    // bitmap made here.
    BitmapBuffer* made = nullptr;
    if (output) {
        // A caller's output must be the bitmap this call would make, or rows would overrun.
        if (!output->header || output->Width() != width || output->Height() != height ||
            output->BitCount() != bits || (output->header->biHeight < 0) != topDown)
            return nullptr;
    } else {
        made = BitmapBuffer::CreateBitmap(width, topDown ? -height : height, bits,
                                          static_cast<int>(source->ColourCount()),
                                          source->Palette(), nullptr, grey16, kBitmapOwnPixels);
        if (!made) return nullptr;
        output = made;
    }
    int32_t first = 0, end = height;
    // Without a caller's output the row range is ignored and the whole picture is made. Otherwise
    // the range is cut to the picture: for height 100, rows -5 to 120 become 0 to 100.
    if (params->output) {
        first = params->firstRow < 0 ? 0 : params->firstRow;
        end = params->endRow > height ? height : params->endRow;
    }

    bool ok;
    if (params->method == kMethodTable) {
        ok = ResampleBlendedTaps(*source, *output, first, end, params->passParameter,
                                 params->refineParameter, params->progress, params->progressData);
    } else {
        int32_t method = params->method;
        const double support = KernelSupport(method);
        // An output smaller than the kernel's support in either direction falls back to the box on
        // both axes: Lanczos-3 has support 3, so an output 2 pixels wide takes the box.
        if (width < support || height < support) method = kMethodBox;
        // One half writes the grey table of a shared output: the one that holds its first row
        // (a one-row output gives the worker an empty half that also starts at row 0).
        if (bits == 8 && (!params->output || (params->firstRow == 0 && params->endRow > 0))) {
            RGBQUAD* table = output->Palette();
            for (unsigned i = 0; table && i < output->ColourCount(); ++i)
                table[i] = RGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                                   static_cast<uint8_t>(i), 0};
        }
        ResampleRows rows;
        rows.srcBits = source->bits;
        rows.srcStride = source->Stride();
        rows.srcWidth = source->Width();
        rows.srcHeight = source->Height();
        rows.dstBits = output->bits;
        rows.dstStride = output->Stride();
        rows.dstWidth = width;
        rows.dstHeight = height;
        rows.method = method;
        rows.centred = params->centred != 0;
        rows.firstRow = first;
        rows.endRow = end;
        rows.progress = params->progress;
        rows.progressData = params->progressData;
        if (bits == 8)
            rows.layout = ResampleLayout::kGrey8;
        else if (bits == 16)
            rows.layout = ResampleLayout::kGrey16;
        else if (bits == 24)
            rows.layout = ResampleLayout::kColour24;
        else
            rows.layout = params->allowFloatPath && CpuFeatures().sse2
                              ? ResampleLayout::kColour64Float
                              : ResampleLayout::kColour64;
        // Short memory, bad arguments and a stop by progress all become the same null for the
        // caller; a shared output may by then hold some finished rows.
        ok = RunResamplePass(rows) == PassResult::kDone;
    }
    if (!ok) {
        delete made;
        return nullptr;
    }
    return output;
}

}  // namespace vandaro
