// Shared parts of the effect filters.
#include "filters/EffectFilter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vandaro {

CEffectFilter::CEffectFilter(int32_t type, std::initializer_list<int> formats, bool splitsOutput)
    : type_(type), splitsOutput_(splitsOutput) {
    supportedFormats.assign(formats.begin(), formats.end());
}

bool CEffectFilter::Accepts(const BitmapBuffer* source) const {
    if (!source || !source->header || !source->bits) return false;
    const int code = source->FormatCode();
    return std::find(supportedFormats.begin(), supportedFormats.end(), code) !=
           supportedFormats.end();
}

RowsView ViewOf(const BitmapBuffer* bitmap) {
    if (!bitmap || !bitmap->header) return {};
    return RowsView{bitmap->bits, static_cast<ptrdiff_t>(bitmap->Stride()), bitmap->Width(),
                    bitmap->Height()};
}

BitmapBuffer* MakeBitmapLike(const BitmapBuffer* like, int32_t width, int32_t height) {
    if (!like || !like->header || width <= 0 || height <= 0) return nullptr;
    // Keeps the row order of like, so that row y in memory shows the same line in both bitmaps.
    const int32_t h = like->header->biHeight < 0 ? -height : height;
    const bool grey16 = like->header->biCompression == kCompressionGrey16;
    return BitmapBuffer::CreateBitmap(width, h, like->BitCount(),
                                      static_cast<int>(like->ColourCount()), like->Palette(),
                                      nullptr, grey16, kBitmapOwnPixels);
}

RowProgress RowReporter(const CFilterParams& params) {
    if (!params.progress) return {};
    // Captures params by reference, so the record must outlive the returned function.
    return [&params](int done, int total) { return params.Report(done, total); };
}

BitmapBuffer* DeliverInto(const CFilterParams& params, BitmapBuffer* result) {
    if (!result || !params.output) return result;
    // From here on result is owned, so it is released on a mismatch as well as after the copy. The
    // bitmap returned is then params.output, which stays with whoever set it.
    BitmapBufferPtr owned(result);
    BitmapBuffer* out = params.output;
    if (out->ImageSize() != result->ImageSize() || out->BitCount() != result->BitCount())
        return nullptr;
    std::memcpy(out->bits, result->bits, result->ImageSize());
    return out;
}

EffectOutput::EffectOutput(const BitmapBuffer* source, const CFilterParams& params, int32_t width,
                           int32_t height) {
    if (params.output) {
        bitmap_ = params.output;
        // A mismatch leaves bitmap_ null, which ok() reports, so that no rows are written into a
        // picture of another shape.
        if (bitmap_->Width() != width || bitmap_->Height() != height ||
            bitmap_->BitCount() != source->BitCount()) {
            bitmap_ = nullptr;
            return;
        }
        // first_ is clamped before end_ because it is the lower bound there: an endRow below it
        // gives an empty range, not a negative one.
        first_ = std::clamp(params.firstRow, 0, height);
        end_ = std::clamp(params.endRow, first_, height);
        return;
    }
    bitmap_ = MakeBitmapLike(source, width, height);
    // Set only for a bitmap made here; with params.output it stays false and the destructor leaves
    // that bitmap alone.
    owned_ = bitmap_ != nullptr;
    end_ = height;
}

EffectOutput::~EffectOutput() {
    if (owned_) delete bitmap_;
}

BitmapBuffer* EffectOutput::Take() {
    // Keeps the destructor from deleting what the caller now holds.
    owned_ = false;
    return bitmap_;
}

}  // namespace vandaro
