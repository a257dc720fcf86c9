// The colour family of effect filters: CHSL (with its HSL cache), CColorize, CSolarize,
// CThreshold, CChannelMixer, CSaturation and CAddNoise. Each works pixel by pixel, so a
// split run needs no overlap.
#ifndef VANDARO_FILTERS_EFFECTS_COLOUREFFECTS_H
#define VANDARO_FILTERS_EFFECTS_COLOUREFFECTS_H

#include "filters/EffectFilter.h"

namespace vandaro {

struct HslFields {
    int32_t hue = 0;         // hundredths of the colour circle
    int32_t saturation = 0;  // hundredths
    int32_t lightness = 0;   // hundredths
    bool operator==(const HslFields&) const = default;
};
using CHSLParams = CEffectParams<HslFields>;

// Type 1, 24- and 64-bit sources. The HSL of the source is computed into hslCache; with
// SetCaching(true) it is kept for further Apply calls on the same, unchanged source (same
// pixel memory and size), otherwise it is released at the end of each Apply.
class CHSL : public CEffectFilter {
public:
    CHSL();
    void SetCaching(bool keep) override;
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;

private:
    bool keep_ = false;
    const uint8_t* cachedBits_ = nullptr;
    int32_t cachedWidth_ = 0;
    int32_t cachedHeight_ = 0;
};

struct ColorizeFields {
    int32_t hue = 0;          // hundredths
    int32_t saturation = 50;  // hundredths
    bool operator==(const ColorizeFields&) const = default;
};
using CColorizeParams = CEffectParams<ColorizeFields>;

// Type 18, 8-bit grey and 24-bit sources; the answer is always 24-bit.
class CColorize : public CEffectFilter {
public:
    CColorize();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
};

struct SolarizeFields {
    int32_t threshold = 128;  // clamped to 0..255
    int32_t above = 1;
    bool operator==(const SolarizeFields&) const = default;
};
using CSolarizeParams = CEffectParams<SolarizeFields>;

// Type 11, 24-bit sources.
class CSolarize : public CEffectFilter {
public:
    CSolarize();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
};

struct ThresholdFields {
    int32_t threshold = 128;
    bool operator==(const ThresholdFields&) const = default;
};
using CThresholdParams = CEffectParams<ThresholdFields>;

// Type 14, 24-bit sources.
class CThreshold : public CEffectFilter {
public:
    CThreshold();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
};

struct ChannelMixerFields {
    int32_t red = 30;    // percent
    int32_t blue = 11;   // percent
    int32_t green = 59;  // percent
    int32_t offset = 0;  // in 8-bit units
    bool operator==(const ChannelMixerFields&) const = default;
};
using CChannelMixerParams = CEffectParams<ChannelMixerFields>;

// Type 26, 24- and 64-bit sources: a monochrome mix of the three components.
class CChannelMixer : public CEffectFilter {
public:
    CChannelMixer();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
};

struct SaturationFields {
    int32_t amount = 0;  // percent change
    bool operator==(const SaturationFields&) const = default;
};
using CSaturationParams = CEffectParams<SaturationFields>;

// Type 29, 24- and 64-bit sources.
class CSaturation : public CEffectFilter {
public:
    CSaturation();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
};

struct AddNoiseFields {
    int32_t density = 500;  // 1..1000
    int32_t amount = 32;    // 1..255
    int32_t perChannel = 0;
    int32_t useKey = 0;
    int32_t monochrome = 0;
    uint8_t divisors[3] = {1, 1, 1};  // red, green, blue
    uint8_t keyColor[3] = {0, 0, 0};  // red, green, blue
    int32_t seed = 1;                 // 1..999
    bool operator==(const AddNoiseFields&) const = default;
};
using CAddNoiseParams = CEffectParams<AddNoiseFields>;

// Type 30, 24-bit sources; out-of-range settings are clamped. The noise of a pixel depends
// only on the seed and its place, so the filter splits its output rows between threads (its
// SplitsOutput answers true) and a split run gives the bytes of a one-thread run.
class CAddNoise : public CEffectFilter {
public:
    CAddNoise();
    BitmapBuffer* Apply(const BitmapBuffer* source, const CFilterParams* params) override;
};

}  // namespace vandaro

#endif
