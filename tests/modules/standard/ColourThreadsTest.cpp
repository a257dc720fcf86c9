// Profiled pictures decoded on several threads at once, as the batch album path decodes them:
// the tables of recent profiles are shared between threads, and every decode must still give
// the pixels a decode on its own gives.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "modules/standard/Picture.h"
#include "tests/modules/standard/Pictures.h"
#include "tests/modules/standard/SampleProfiles.h"

namespace vandaro::test {
namespace {

std::vector<uint8_t> Pixels(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<standard::Picture> picture;
    standard::Dib dib;
    if (standard::OpenPicture({bytes.data(), bytes.size()}, &picture) != standard::kOk ||
        picture->Decode(0, 0, 0, &dib) != standard::kOk)
        return {};
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < dib.Height(); ++y)
        out.insert(out.end(), dib.Row(y), dib.Row(y) + 3 * dib.Width());
    return out;
}

TEST(StandardColourThreads, ConcurrentDecodesOfProfiledPicturesAgree) {
    const Raster picture = Gradient(160, 120);
    // More profiles than the module keeps tables for, so threads also replace entries.
    std::vector<std::vector<uint8_t>> files;
    for (double gamma : {1.6, 1.8, 2.0, 2.2, 2.4, 2.6}) {
        for (SampleProfile p : {SampleProfile::DisplayP3, SampleProfile::AdobeRgb}) {
            // The primaries of Display P3 or Adobe RGB with a curve of its own in every file.
            cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
            cmsToneCurve* curves[3] = {curve, curve, curve};
            const cmsCIExyY d65{0.3127, 0.3290, 1.0};
            const cmsCIExyYTRIPLE primaries =
                p == SampleProfile::DisplayP3
                    ? cmsCIExyYTRIPLE{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}
                    : cmsCIExyYTRIPLE{{0.640, 0.330, 1}, {0.210, 0.710, 1}, {0.150, 0.060, 1}};
            const std::vector<uint8_t> icc =
                SaveProfile(cmsCreateRGBProfile(&d65, &primaries, curves));
            cmsFreeToneCurve(curve);
            files.push_back(MakePng(picture, {.icc = icc}));
        }
    }
    std::vector<std::vector<uint8_t>> expected;
    for (const auto& f : files) {
        expected.push_back(Pixels(f));
        ASSERT_FALSE(expected.back().empty());
    }
    ASSERT_NE(expected[0], expected[1]);
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round)
                for (size_t i = 0; i < files.size(); ++i) {
                    const size_t k = (i * 5 + static_cast<size_t>(t + round)) % files.size();
                    if (Pixels(files[k]) != expected[k]) ++mismatches[static_cast<size_t>(t)];
                }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace
}  // namespace vandaro::test
