// Colour profiles for test and benchmark pictures, made with Little CMS: Display P3 and Adobe
// RGB (1998) as phones and cameras embed them, sRGB itself, and the conversion of sRGB pixels
// into a profile's space. Header-only so the benchmarks use the same profiles without the
// test libraries.
#ifndef VANDARO_TESTS_STANDARD_SAMPLEPROFILES_H
#define VANDARO_TESTS_STANDARD_SAMPLEPROFILES_H

#include <lcms2.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vandaro::test {

enum class SampleProfile { DisplayP3, AdobeRgb, Srgb };

inline std::vector<uint8_t> SaveProfile(cmsHPROFILE profile) {
    std::vector<uint8_t> bytes;
    cmsUInt32Number size = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
    }
    if (profile) cmsCloseProfile(profile);
    return bytes;
}

// The ICC bytes of the profile (version 4, matrix and curves, D65 white adapted to D50).
inline std::vector<uint8_t> MakeProfile(SampleProfile which) {
    if (which == SampleProfile::Srgb) return SaveProfile(cmsCreate_sRGBProfile());
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries;
    cmsToneCurve* curve;
    const char* name;
    if (which == SampleProfile::DisplayP3) {
        primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
        const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
        name = "Display P3";
    } else {
        primaries = {{0.640, 0.330, 1}, {0.210, 0.710, 1}, {0.150, 0.060, 1}};
        curve = cmsBuildGamma(nullptr, 563.0 / 256.0);
        name = "Adobe RGB (1998)";
    }
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(curve);
    if (profile) {
        cmsMLU* description = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(description, "en", "US", name);
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
        cmsMLUfree(description);
    }
    return SaveProfile(profile);
}

// A profile of `channels` device channels (3: RGB, 4: CMYK) described by a table alone (AToB0,
// device to Lab, `points` a side), the way printer and some scanner profiles are: toSrgb gives
// the sRGB colour (encoded, 0 to 1) of device values in 0 to 1 (for CMYK, 1 is full ink).
struct ClutSampler {
    void (*toSrgb)(const float* device, float* rgb, const void* data);
    const void* data;
    int channels;
    cmsHTRANSFORM srgbToLab;
};

inline cmsInt32Number SampleClut(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const auto* s = static_cast<const ClutSampler*>(cargo);
    float device[4], rgb[3];
    for (int c = 0; c < s->channels; ++c) device[c] = in[c] / 65535.0f;
    s->toSrgb(device, rgb, s->data);
    cmsCIELab lab;
    cmsDoTransform(s->srgbToLab, rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return 1;
}

inline std::vector<uint8_t> MakeClutProfile(int channels,
                                            void (*toSrgb)(const float*, float*, const void*),
                                            const void* data, int points = 17) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
    ClutSampler sampler{
        toSrgb, data, channels,
        cmsCreateTransform(srgb, TYPE_RGB_FLT, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, channels == 4 ? cmsSigOutputClass : cmsSigInputClass);
    cmsSetColorSpace(profile, channels == 4 ? cmsSigCmykData : cmsSigRgbData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, static_cast<cmsUInt32Number>(channels), 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(points),
                                            static_cast<cmsUInt32Number>(channels), 3, nullptr);
    cmsStageSampleCLut16bit(clut, SampleClut, &sampler, 0);
    // The lutAtoBType layout: input curves, the table, output curves (identities here).
    cmsPipelineInsertStage(
        pipeline, cmsAT_END,
        cmsStageAllocToneCurves(nullptr, static_cast<cmsUInt32Number>(channels), nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(sampler.srgbToLab);
    return SaveProfile(profile);
}

// Inks to colour with a curve: 0 ink is white, full ink black, the middle darker than plain
// inversion gives ((1 - ink) * (1 - black))^1.5 a channel.
inline void CurvedInks(const float* ink, float* rgb, const void*) {
    for (int c = 0; c < 3; ++c) {
        const float v = (1 - ink[c]) * (1 - ink[3]);
        rgb[c] = static_cast<float>(std::pow(v, 1.5));
    }
}

// A CMYK table profile of those inks, `points` a side.
inline std::vector<uint8_t> MakeCurvedInksProfile(int points = 17) {
    return MakeClutProfile(4, CurvedInks, nullptr, points);
}

// Grey with a plain gamma curve (1.8, as older scanners and Macs wrote).
inline std::vector<uint8_t> MakeGreyProfile(double gamma) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    std::vector<uint8_t> bytes = SaveProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return bytes;
}

// sRGB pixels (8-bit RGB, `pixels` of them) converted into the profile's space, relative
// colorimetric with black-point compensation, as an editor converts a photo before it embeds
// the profile. `out` may be `rgb`.
inline bool ConvertFromSrgb(const std::vector<uint8_t>& profile, const uint8_t* rgb, uint8_t* out,
                            size_t pixels) {
    cmsHPROFILE target =
        cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = target && srgb ? cmsCreateTransform(srgb, TYPE_RGB_8, target, TYPE_RGB_8,
                                                          INTENT_RELATIVE_COLORIMETRIC,
                                                          cmsFLAGS_BLACKPOINTCOMPENSATION)
                                     : nullptr;
    if (t) {
        cmsDoTransform(t, rgb, out, static_cast<cmsUInt32Number>(pixels));
        cmsDeleteTransform(t);
    }
    if (srgb) cmsCloseProfile(srgb);
    if (target) cmsCloseProfile(target);
    return t != nullptr;
}

}  // namespace vandaro::test

#endif
