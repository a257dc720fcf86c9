// Colour profiles in the standard module: real camera photos converted to Display P3 and Adobe
// RGB with the profile embedded, in every format that carries one, must decode back to the
// sRGB original; damaged profiles, and sRGB ones, leave the decoded pixels as they are.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "modules/standard/ColourProfile.h"
#include "tests/standard/Pictures.h"
#include "tests/standard/SampleProfiles.h"
#include "tests/standard/StandardModule.h"
#include "tests/support/TestSupport.h"

namespace vandaro::test {
namespace {

std::string PhotoDir() {
    if (const char* d = std::getenv("VANDARO_PHOTOS")) return d;
    const char* t = std::getenv("TMPDIR");
    return std::string(t && *t ? t : "/tmp") + "/vandaro-photos";
}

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
    EXPECT_TRUE(ConvertFromSrgb(profile, srgb.pixels.data(), out.pixels.data(), size_t(srgb.width) * srgb.height));
    return out;
}

struct Writer {
    const char* name;
    std::function<std::vector<uint8_t>(const Raster&, const std::vector<uint8_t>& icc, const TempDir&)> make;
};

std::vector<Writer> Writers() {
    return {
        {"jpeg", [](const Raster& r, const std::vector<uint8_t>& icc, const TempDir&) {
             return MakeJpeg(r, {.quality = 98, .fullChroma = true, .icc = icc});
         }},
        {"png", [](const Raster& r, const std::vector<uint8_t>& icc, const TempDir&) { return MakePng(r, {.icc = icc}); }},
        {"tiff", [](const Raster& r, const std::vector<uint8_t>& icc, const TempDir& t) {
             return MakeTiff(r, {.icc = icc}, t / "c.tif");
         }},
        {"webp", [](const Raster& r, const std::vector<uint8_t>& icc, const TempDir&) { return MakeWebp(r, 0, icc); }},
        {"heic", [](const Raster& r, const std::vector<uint8_t>& icc, const TempDir&) {
             return MakeHeif(r, false, 0, false, icc, 96);
         }},
    };
}

TEST(StandardColour, ProfiledPhotosDecodeBackToTheirSrgbOriginals) {
    const std::vector<Raster> photos = Photos();
    if (photos.empty()) GTEST_SKIP() << "no photos laid out (tools/test.sh lays them out, or set VANDARO_PHOTOS)";
    TempDir dir;
    const std::pair<const char*, SampleProfile> profiles[] = {{"Display P3", SampleProfile::DisplayP3},
                                                              {"Adobe RGB", SampleProfile::AdobeRgb}};
    for (const auto& [profileName, which] : profiles) {
        const std::vector<uint8_t> icc = MakeProfile(which);
        ASSERT_FALSE(icc.empty());
        EXPECT_FALSE(standard::IsSrgbProfile(icc.data(), icc.size()));
        for (size_t i = 0; i < photos.size(); ++i) {
            const Raster converted = InProfile(photos[i], icc);
            for (const Writer& w : Writers()) {
                SCOPED_TRACE(std::string(profileName) + " " + w.name + " photo " + std::to_string(i));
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

}  // namespace
}  // namespace vandaro::test
