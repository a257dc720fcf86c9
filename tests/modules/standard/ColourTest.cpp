// Colour profiles in the standard module: real camera photos converted to Display P3 and Adobe
// RGB with the profile embedded, in every format that carries one, must decode back to the
// sRGB original; damaged profiles, and sRGB ones, leave the decoded pixels as they are.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "modules/standard/ColourProfile.h"
#include "tests/modules/standard/Pictures.h"
#include "tests/modules/standard/SampleProfiles.h"
#include "tests/modules/standard/StandardModule.h"
#include "tests/support/TestSupport.h"

namespace vandaro::test {
namespace {

std::string PhotoDir() { return PhotoFolder(); }

// Three of the camera photos with strong colours, decoded small by the module (they carry no
// profile: sRGB).
std::vector<Raster> Photos() {
    std::vector<Raster> out;
    for (const char* name : {"p08-marigold.jpg", "p10-yellow.jpg", "p12-wings.jpg"}) {
        const std::string path = PhotoDir() + "/" + name;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            Decoded d = DecodeWithModule(ReadFile(path), 320, 240);
            if (d.ok()) out.push_back(d.picture);
        }
    }
    return out;
}

double MeanAbsoluteDifference(const Raster& a, const Raster& b) {
    if (a.width != b.width || a.height != b.height) return 256;
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c) sum += std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c]));
    return sum / (3.0 * a.width * a.height);
}

Raster InProfile(const Raster& srgb, const std::vector<uint8_t>& profile) {
    Raster out = srgb;
    EXPECT_TRUE(ConvertFromSrgb(profile, srgb.pixels.data(), out.pixels.data(),
                                size_t(srgb.width) * srgb.height));
    return out;
}

struct Writer {
    const char* name;
    std::function<std::vector<uint8_t>(const Raster&, const std::vector<uint8_t>& icc,
                                       const TempDir&)>
        make;
};

std::vector<Writer> Writers() {
    return {
        {"jpeg",
         [](const Raster& r, const std::vector<uint8_t>& icc, const TempDir&) {
             return MakeJpeg(r, {.quality = 98, .fullChroma = true, .icc = icc});
         }},
        {"png", [](const Raster& r, const std::vector<uint8_t>& icc,
                   const TempDir&) { return MakePng(r, {.icc = icc}); }},
        {"tiff", [](const Raster& r, const std::vector<uint8_t>& icc,
                    const TempDir& t) { return MakeTiff(r, {.icc = icc}, t / "c.tif"); }},
        {"webp", [](const Raster& r, const std::vector<uint8_t>& icc,
                    const TempDir&) { return MakeWebp(r, 0, icc); }},
        {"heic", [](const Raster& r, const std::vector<uint8_t>& icc,
                    const TempDir&) { return MakeHeif(r, false, 0, false, icc, 96); }},
    };
}

TEST(StandardColour, ProfiledPhotosDecodeBackToTheirSrgbOriginals) {
    const std::vector<Raster> photos = Photos();
    if (photos.empty())
        GTEST_SKIP() << "no photos laid out (tools/test.sh lays them out, or set VANDARO_PHOTOS)";
    TempDir dir;
    const std::pair<const char*, SampleProfile> profiles[] = {
        {"Display P3", SampleProfile::DisplayP3}, {"Adobe RGB", SampleProfile::AdobeRgb}};
    for (const auto& [profileName, which] : profiles) {
        const std::vector<uint8_t> icc = MakeProfile(which);
        ASSERT_FALSE(icc.empty());
        EXPECT_FALSE(standard::IsSrgbProfile(icc.data(), icc.size()));
        for (size_t i = 0; i < photos.size(); ++i) {
            const Raster converted = InProfile(photos[i], icc);
            for (const Writer& w : Writers()) {
                SCOPED_TRACE(std::string(profileName) + " " + w.name + " photo " +
                             std::to_string(i));
                Decoded d = DecodeWithModule(w.make(converted, icc, dir));
                ASSERT_TRUE(d.ok()) << d.openResult << " " << d.decodeResult;
                EXPECT_LE(MeanAbsoluteDifference(d.picture, photos[i]), 2.0);
                if (std::string(w.name) != "png") continue;
                // Shown without its profile the same pixels are visibly off: the transform did it.
                Decoded plain = DecodeWithModule(w.make(converted, {}, dir));
                ASSERT_TRUE(plain.ok());
                EXPECT_GT(MeanAbsoluteDifference(plain.picture, photos[i]), 4.0);
            }
        }
    }
}

TEST(StandardColour, DamagedAndSrgbProfilesLeaveThePixelsAsDecoded) {
    TempDir dir;
    const std::vector<uint8_t> p3 = MakeProfile(SampleProfile::DisplayP3);
    const std::vector<uint8_t> srgb = MakeProfile(SampleProfile::Srgb);
    ASSERT_TRUE(standard::IsSrgbProfile(srgb.data(), srgb.size()));
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> b = p3;
        for (uint8_t v : bytes) b.at(at++) = v;
        return b;
    };
    std::vector<uint8_t> garbage(600);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    const struct {
        const char* name;
        std::vector<uint8_t> icc;
    } profiles[] = {
        {"srgb", srgb},
        {"truncated", std::vector<uint8_t>(p3.begin(), p3.begin() + p3.size() / 2)},
        {"header only", std::vector<uint8_t>(p3.begin(), p3.begin() + 140)},
        {"no signature", patched(36, {'x', 'x', 'x', 'x'})},
        {"huge tag count", patched(128, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"tag beyond the end", patched(128 + 4 + 4, {0x7F, 0xFF, 0xFF, 0x00})},
        {"garbage", garbage},
        {"grey profile on colour pixels", SaveProfile(cmsCreateGrayProfile(cmsD50_xyY(), nullptr))},
    };
    Raster picture = Gradient(96, 64);
    picture = InProfile(picture, p3);
    for (const Writer& w : Writers()) {
        Decoded plain = DecodeWithModule(w.make(picture, {}, dir));
        ASSERT_TRUE(plain.ok()) << w.name;
        for (const auto& p : profiles) {
            SCOPED_TRACE(std::string(w.name) + " " + p.name);
            Decoded d = DecodeWithModule(w.make(picture, p.icc, dir));
            ASSERT_TRUE(d.ok()) << d.openResult << " " << d.decodeResult;
            EXPECT_EQ(MaxDifference(d.picture, plain.picture), 0);
        }
    }
}

// An RGB profile of sRGB's primaries whose three curves are one parametric curve of that type
// (Little CMS's 1 to 5, ICC's 0 to 4) with one parameter set to value.
std::vector<uint8_t> ParametricProfile(int type, int parameter, double value) {
    static const double kParameters[5][7] = {
        {2.2},
        {2.2, 1.0, 0.0},
        {2.2, 1.0, 0.0, 0.0},
        {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045},
        {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0, 0}};
    double p[7];
    std::copy(kParameters[type - 1], kParameters[type - 1] + 7, p);
    p[parameter] = value;
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, type, p);
    if (!curve) return {};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    std::vector<uint8_t> bytes = SaveProfile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

// The grey ramp of row 0 (x is the grey) in order, channel by channel, within two levels.
bool RampInOrder(const Raster& r) {
    for (int c = 0; c < 3; ++c) {
        int highest = 0;
        for (int x = 0; x < r.width; ++x) {
            const int v = r.At(x, 0)[c];
            if (v < highest - 2) return false;
            highest = std::max(highest, v);
        }
    }
    return true;
}

// A parameter of a curve at an end of its range (the largest or the smallest value its
// 15.16 fixed-point field holds) on a profile that claims sRGB's primaries: the picture comes
// out with its grey ramp in order and near the decode without the profile (as a curve of any
// gamma from 1 to 4 would leave it), or as decoded.
TEST(StandardColour, CurveParametersAtTheEndsOfTheirRangeKeepAGreyRampInOrder) {
    TempDir dir;
    Raster ramp(256, 8);
    for (int y = 0; y < ramp.height; ++y)
        for (int x = 0; x < ramp.width; ++x) std::fill_n(ramp.At(x, y), 3, static_cast<uint8_t>(x));
    const int kCounts[5] = {1, 3, 4, 5, 7};
    for (const Writer& w : Writers()) {
        Decoded plain = DecodeWithModule(w.make(ramp, {}, dir));
        ASSERT_TRUE(plain.ok()) << w.name;
        ASSERT_TRUE(RampInOrder(plain.picture)) << w.name;
        for (int type = 1; type <= 5; ++type)
            for (int parameter = 0; parameter < kCounts[type - 1]; ++parameter)
                for (double value : {32767.99, -32768.0}) {
                    SCOPED_TRACE(std::string(w.name) + " curve type " + std::to_string(type) +
                                 " parameter " + std::to_string(parameter) + " = " +
                                 std::to_string(value));
                    const std::vector<uint8_t> icc = ParametricProfile(type, parameter, value);
                    ASSERT_FALSE(icc.empty());
                    Decoded d = DecodeWithModule(w.make(ramp, icc, dir));
                    ASSERT_TRUE(d.ok()) << d.openResult << " " << d.decodeResult;
                    EXPECT_TRUE(RampInOrder(d.picture));
                    EXPECT_LE(MeanAbsoluteDifference(d.picture, plain.picture), 56);
                }
    }
}

Raster Mapped(const Raster& r, const std::function<double(double)>& f) {
    Raster out = r;
    for (auto& v : out.pixels) v = static_cast<uint8_t>(std::lround(255 * f(v / 255.0)));
    return out;
}

double SrgbEncode(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Display P3 device values to sRGB, through Little CMS (the cargo is a P3 to sRGB transform).
void DisplayP3ToSrgb(const float* rgb, float* out, const void* data) {
    cmsDoTransform(static_cast<cmsHTRANSFORM>(const_cast<void*>(data)), rgb, out, 1);
    for (int c = 0; c < 3; ++c) out[c] = std::clamp(out[c], 0.0f, 1.0f);
}

TEST(StandardColour, TableCmykGreyAndNclxDescriptionsComeOutInSrgb) {
    const Raster smooth = Smooth(64, 48);
    const std::vector<uint8_t> p3 = MakeProfile(SampleProfile::DisplayP3);
    const Raster inP3 = InProfile(smooth, p3);

    // CMYK and YCCK JPEGs (Adobe, inverted) with a CMYK table profile: its curve, not the plain
    // inversion, gives the colours.
    const std::vector<uint8_t> inks = MakeCurvedInksProfile();
    ASSERT_FALSE(inks.empty());
    const Raster curved = Mapped(smooth, [](double v) { return std::pow(v, 1.5); });
    for (bool ycck : {false, true}) {
        SCOPED_TRACE(ycck ? "ycck" : "cmyk");
        Decoded d = DecodeWithModule(
            MakeJpeg(smooth, {.quality = 95, .cmyk = true, .ycck = ycck, .icc = inks}));
        ASSERT_TRUE(d.ok()) << d.openResult << " " << d.decodeResult;
        EXPECT_LE(MeanAbsoluteDifference(d.picture, curved), 2.0);
        Decoded plain =
            DecodeWithModule(MakeJpeg(smooth, {.quality = 95, .cmyk = true, .ycck = ycck}));
        ASSERT_TRUE(plain.ok());
        EXPECT_LE(MeanAbsoluteDifference(plain.picture, smooth), 2.0);
    }

    // Display P3 as a table profile (no matrix): Little CMS's own interpolation serves it.
    cmsHPROFILE p3Profile =
        cmsOpenProfileFromMem(p3.data(), static_cast<cmsUInt32Number>(p3.size()));
    cmsHPROFILE srgbProfile = cmsCreate_sRGBProfile();
    cmsHTRANSFORM p3ToSrgb = cmsCreateTransform(p3Profile, TYPE_RGB_FLT, srgbProfile, TYPE_RGB_FLT,
                                                INTENT_RELATIVE_COLORIMETRIC, 0);
    const std::vector<uint8_t> p3Table = MakeClutProfile(3, DisplayP3ToSrgb, p3ToSrgb, 33);
    cmsDeleteTransform(p3ToSrgb);
    cmsCloseProfile(srgbProfile);
    cmsCloseProfile(p3Profile);
    ASSERT_FALSE(p3Table.empty());
    Decoded table = DecodeWithModule(MakePng(inP3, {.icc = p3Table}));
    ASSERT_TRUE(table.ok());
    EXPECT_LE(MeanAbsoluteDifference(table.picture, smooth), 1.5);

    // Grey with a gamma 1.8 profile: to sRGB's grey curve, still an 8-bit grey picture.
    const std::vector<uint8_t> grey18 = MakeGreyProfile(1.8);
    Raster ramp(256, 4);
    for (int y = 0; y < ramp.height; ++y)
        for (int x = 0; x < ramp.width; ++x) std::memset(ramp.At(x, y), x, 3);
    for (int colourType : {0, 4}) {  // grey, and grey with alpha (all opaque)
        Raster source = ramp;
        if (colourType == 4) {
            source = Raster(256, 4, 4);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 256; ++x)
                    std::memset(source.At(x, y), x, 3), source.At(x, y)[3] = 255;
        }
        Decoded grey = DecodeWithModule(MakePng(source, {.colourType = colourType, .icc = grey18}));
        ASSERT_TRUE(grey.ok());
        EXPECT_EQ(grey.bitCount, 8);
        EXPECT_LE(
            MaxDifference(grey.picture,
                          Mapped(ramp, [](double v) { return SrgbEncode(std::pow(v, 1.8)); })),
            1)
            << colourType;
    }

    // An AVIF described by nclx: Display P3 primaries with sRGB's transfer. (This libheif writes
    // no colr box for an nclx HEIC; both formats are read by the same code.)
    Decoded nclx = DecodeWithModule(MakeHeif(inP3, true, 0, false, {}, 95, 12));
    ASSERT_TRUE(nclx.ok()) << nclx.openResult << " " << nclx.decodeResult;
    EXPECT_LE(MeanAbsoluteDifference(nclx.picture, smooth), 2.0);
    EXPECT_GT(MeanAbsoluteDifference(inP3, smooth), 4.0);
}

}  // namespace
}  // namespace vandaro::test
