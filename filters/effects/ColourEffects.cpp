// The colour family of effect filters, on the kernels of ColourKernels.cpp.
#include "filters/effects/ColourEffects.h"

#include "filters/effects/ColourKernels.h"

#include <memory>

namespace vandaro {

// Turns parameter records into kernel calls. Five of the filters hand ApplyWhole a lambda that
// receives the typed record and the row views and returns the kernel's success flag. The
// colourising filter creates its own 24-bit picture and the noise filter uses an EffectOutput, so
// these two check record and source themselves. The HSL filter also keeps state between calls: its
// cache, and a key saying which picture that cache belongs to.
CHSL::CHSL() : CEffectFilter(kFilterHsl, {kFormat24, kFormat64}, false) {}

// Clearing the key makes the next Apply rebuild the cache; passing true leaves a matching cache
// usable.
void CHSL::SetCaching(bool keep) {
    keep_ = keep;
    CImageFilter::SetCaching(keep);
    if (!keep) {
        cachedBits_ = nullptr;
        cachedWidth_ = cachedHeight_ = 0;
    }
}

BitmapBuffer* CHSL::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    SourceScope scope(*this, source);
    BitmapBuffer* result = ApplyWhole<CHSLParams>(
        *this, source, params, [&](const CHSLParams& p, const RowsView& in, const RowsView& out) {
            const bool wide = source->BitCount() == 64;
            // The key is address and size, not content, so after editing pixels in place call
            // SetCaching(false) before the next Apply.
            if (hslCache.empty() || cachedBits_ != source->bits || cachedWidth_ != in.width ||
                cachedHeight_ != in.height) {
                BuildHslCache(in, wide, hslCache);
                cachedBits_ = source->bits;
                cachedWidth_ = in.width;
                cachedHeight_ = in.height;
            }
            // Colours come from the cache; the source rows supply only the fourth word of 64-bit
            // pixels. A cached hue of 0.9 moved by 25 gives 1.15, which wraps to 0.15.
            return ApplyHsl(in, out, wide, hslCache, p.hue, p.saturation, p.lightness,
                            RowReporter(p));
        });
    if (!keep_) SetCaching(false);
    return result;
}

CColorize::CColorize() : CEffectFilter(kFilterColorize, {kFormat8Grey, kFormat24}, false) {}

BitmapBuffer* CColorize::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    const auto* p = ParamsAs<CColorizeParams>(params);
    if (!p || !Accepts(source)) return nullptr;
    SourceScope scope(*this, source);
    // Passes on the sign of biHeight, so that row y of both views is the same picture row.
    const int32_t h = source->header->biHeight < 0 ? -source->Height() : source->Height();
    BitmapBufferPtr out(BitmapBuffer::CreateBitmap(source->Width(), h, 24, 0, nullptr, nullptr,
                                                   false, kBitmapOwnPixels));
    if (!out) return nullptr;
    // Grey pixels index the colour table directly, others by brightness: pure red gives (299 * 255
    // + 500) / 1000 = 76.
    if (!ColorizeRows(ViewOf(source), source->BitCount() == 8, ViewOf(out.get()), p->hue,
                      p->saturation, RowReporter(*p)))
        return nullptr;
    return DeliverInto(*p, out.release());
}

CSolarize::CSolarize() : CEffectFilter(kFilterSolarize, {kFormat24}, false) {}

BitmapBuffer* CSolarize::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    SourceScope scope(*this, source);
    return ApplyWhole<CSolarizeParams>(
        *this, source, params,
        [](const CSolarizeParams& p, const RowsView& in, const RowsView& out) {
            // The comparison is strict: at threshold 128 with above set, bytes 200, 210, 220 (mean
            // 210) become 55, 45, 35, while a mean of 128 is copied.
            return SolarizeRows(in, out, p.threshold, p.above != 0, RowReporter(p));
        });
}

CThreshold::CThreshold() : CEffectFilter(kFilterThreshold, {kFormat24}, false) {}

BitmapBuffer* CThreshold::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    SourceScope scope(*this, source);
    return ApplyWhole<CThresholdParams>(
        *this, source, params,
        [](const CThresholdParams& p, const RowsView& in, const RowsView& out) {
            // The threshold is not clamped: a negative one turns every pixel white, 255 or more
            // every pixel black.
            return ThresholdRows(in, out, p.threshold, RowReporter(p));
        });
}

CChannelMixer::CChannelMixer()
    : CEffectFilter(kFilterChannelMixer, {kFormat24, kFormat64}, false) {}

BitmapBuffer* CChannelMixer::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    SourceScope scope(*this, source);
    return ApplyWhole<CChannelMixerParams>(
        *this, source, params,
        [&](const CChannelMixerParams& p, const RowsView& in, const RowsView& out) {
            // Blue comes before green here, and swapped percentages would still compile. With the
            // defaults, red 200, green 100, blue 50 give 60 + 59 + 5.5, rounded to 125.
            return ChannelMixerRows(in, out, source->BitCount() == 64, p.red, p.blue, p.green,
                                    p.offset, RowReporter(p));
        });
}

CSaturation::CSaturation() : CEffectFilter(kFilterSaturation, {kFormat24, kFormat64}, false) {}

BitmapBuffer* CSaturation::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    SourceScope scope(*this, source);
    return ApplyWhole<CSaturationParams>(
        *this, source, params,
        [&](const CSaturationParams& p, const RowsView& in, const RowsView& out) {
            // An amount of 0 leaves the colours unchanged; -100 puts the weighted grey in all
            // three components.
            return SaturationRows(in, out, source->BitCount() == 64, p.amount, RowReporter(p));
        });
}

CAddNoise::CAddNoise() : CEffectFilter(kFilterAddNoise, {kFormat24}, true) {}

BitmapBuffer* CAddNoise::Apply(const BitmapBuffer* source, const CFilterParams* params) {
    const auto* p = ParamsAs<CAddNoiseParams>(params);
    if (!p || !Accepts(source)) return nullptr;
    SourceScope scope(*this, source);
    NoiseSettings n;
    // The kernel relies on these ranges. Without a key colour, density is compared with a draw of
    // 0..1023, so 500 touches about 49 percent of the pixels.
    n.density = std::clamp(p->density, 1, 1000);
    n.amount = std::clamp(p->amount, 1, 255);
    n.perChannel = p->perChannel != 0;
    n.useKey = p->useKey != 0;
    n.monochrome = p->monochrome != 0;
    for (int c = 0; c < 3; ++c) {
        n.divisors[c] = p->divisors[c];
        n.key[c] = p->keyColor[c];
    }
    n.seed = std::clamp(p->seed, 1, 999);
    EffectOutput out(source, *p, source->Width(), source->Height());
    // The views cover whole pictures and the row range selects the part to write, so y stays the
    // picture's own row and the noise does not depend on the split.
    if (!out.ok() ||
        !AddNoiseRows(ViewOf(source), out.view(), out.firstRow(), out.endRow(), n, RowReporter(*p)))
        return nullptr;
    return out.Take();
}

}  // namespace vandaro
