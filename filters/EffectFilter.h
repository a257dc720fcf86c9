// What the effect filters and the noise removal share on top of the filter framework: a base
// class that answers the runner's questions from the filter's table row, a parameter record
// template that appends a filter's own fields, and the output handling of Apply.
#ifndef VANDARO_FILTERS_EFFECTFILTER_H
#define VANDARO_FILTERS_EFFECTFILTER_H

#include "filters/EffectRows.h"
#include "filters/ImageFilter.h"

#include <initializer_list>
#include <new>

namespace vandaro {

// A parameter record: the common fields, then the filter's own (Fields, a plain struct with a
// defaulted ==). Records of different filters are different classes.
template <typename Fields>
struct CEffectParams : CFilterParams, Fields {
    CFilterParams* Clone() const override { return new (std::nothrow) CEffectParams(*this); }
    // True when the common fields and the filter's own fields are equal.
    bool IsEqual(const CFilterParams& other) const override {
        const auto* o = dynamic_cast<const CEffectParams*>(&other);
        return o && CFilterParams::IsEqual(other) &&
               static_cast<const Fields&>(*this) == static_cast<const Fields&>(*o);
    }
};

// The base of the effect filters: type code, accepted formats and split mode come from the
// filter's row of the filter table; every effect filter may split.
class CEffectFilter : public CImageFilter {
public:
    int32_t GetType() const override { return type_; }
    bool CanSplit() const override { return true; }
    bool SplitsOutput() const override { return splitsOutput_; }

    // True when source has a header, pixels and one of supportedFormats.
    bool Accepts(const BitmapBuffer* source) const;

protected:
    CEffectFilter(int32_t type, std::initializer_list<int> formats, bool splitsOutput);

private:
    int32_t type_;
    bool splitsOutput_;
};

// The pixel rows of a bitmap as the kernels see them.
RowsView ViewOf(const BitmapBuffer* bitmap);

// A new bitmap, width x height, with the bit count, colour count, palette, row order and 16-bit
// grey mark of `like`, owning uninitialised pixels; the caller owns it. Null when memory is
// short.
BitmapBuffer* MakeBitmapLike(const BitmapBuffer* like, int32_t width, int32_t height);

// Progress after each output row: params.Report(row, total).
RowProgress RowReporter(const CFilterParams& params);

// The output of one Apply: params.output when Run set it (the rows to compute are then
// firstRow..endRow, clamped to the output), else a new bitmap made like the source (all rows).
// A new bitmap is released unless Take() is called.
class EffectOutput {
public:
    EffectOutput(const BitmapBuffer* source, const CFilterParams& params, int32_t width,
                 int32_t height);
    ~EffectOutput();
    EffectOutput(const EffectOutput&) = delete;
    EffectOutput& operator=(const EffectOutput&) = delete;

    bool ok() const { return bitmap_ != nullptr; }
    RowsView view() const { return ViewOf(bitmap_); }
    int32_t firstRow() const { return first_; }
    int32_t endRow() const { return end_; }
    // Hands the bitmap to the caller (Apply's answer).
    BitmapBuffer* Take();

private:
    BitmapBuffer* bitmap_ = nullptr;
    bool owned_ = false;
    int32_t first_ = 0;
    int32_t end_ = 0;
};

// The answer of an Apply that made `result` itself: result, or, when Run set params.output,
// a copy of its pixels in that output (result is released). Null when result is null or does
// not fit the output.
BitmapBuffer* DeliverInto(const CFilterParams& params, BitmapBuffer* result);

// Apply of a filter that writes a whole picture the size of the source (bands or one thread):
// checks the source against the filter's formats and the record's class, makes the output and
// runs body(record, source view, output view), which answers false on failure or cancel.
template <typename P, typename Body>
BitmapBuffer* ApplyWhole(const CEffectFilter& filter, const BitmapBuffer* source,
                         const CFilterParams* params, Body&& body) {
    const P* p = ParamsAs<P>(params);
    if (!p || !filter.Accepts(source)) return nullptr;
    EffectOutput out(source, *p, source->Width(), source->Height());
    if (!out.ok() || !body(*p, ViewOf(source), out.view())) return nullptr;
    return out.Take();
}

}  // namespace vandaro

#endif
