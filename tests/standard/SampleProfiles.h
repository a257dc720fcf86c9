// Colour profiles for test and benchmark pictures, made with Little CMS: Display P3 and Adobe
// RGB (1998) as phones and cameras embed them, sRGB itself, and the conversion of sRGB pixels
// into a profile's space. Header-only so the benchmarks use the same profiles without the
// test libraries.
#ifndef VANDARO_TESTS_STANDARD_SAMPLEPROFILES_H
#define VANDARO_TESTS_STANDARD_SAMPLEPROFILES_H

#include <lcms2.h>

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

// sRGB pixels (8-bit RGB, `pixels` of them) converted into the profile's space, relative
// colorimetric with black-point compensation, as an editor converts a photo before it embeds
// the profile. `out` may be `rgb`.
inline bool ConvertFromSrgb(const std::vector<uint8_t>& profile, const uint8_t* rgb, uint8_t* out, size_t pixels) {
    cmsHPROFILE target = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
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
