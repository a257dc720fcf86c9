// The standard module's colour profiles over arbitrary bytes: the sRGB test, and a transform for
// every pixel layout a decoder asks for, applied to a row of pixels in place. A profile that is
// refused must give no transform; one that is taken must keep to its row.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "modules/standard/ColourProfile.h"

using namespace vandaro::standard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IsSrgbProfile(data, size);
    static const PixelLayout kPairs[][2] = {
        {PixelLayout::Bgr, PixelLayout::Bgr},
        {PixelLayout::Rgb, PixelLayout::Bgr},
        {PixelLayout::Rgba, PixelLayout::Rgba},
        {PixelLayout::Grey, PixelLayout::Grey},
        {PixelLayout::GreyAlpha, PixelLayout::GreyAlpha},
        {PixelLayout::Cmyk, PixelLayout::Bgr},
        {PixelLayout::InvertedCmyk, PixelLayout::Bgr},
    };
    uint8_t row[4 * 64], out[4 * 64];
    for (const auto& pair : kPairs) {
        for (size_t i = 0; i < sizeof row; ++i) row[i] = static_cast<uint8_t>(i * 29);
        const ColourTransform t = ColourTransform::FromIcc(data, size, pair[0], pair[1]);
        t.Rows(row, sizeof row, out, sizeof out, 64, 1);
        if (pair[0] == pair[1]) t.Rows(row, sizeof row, row, sizeof row, 64, 1);  // in place
    }
    if (size >= 2) {
        const ColourTransform t =
            ColourTransform::FromNclx(data[0], data[1], PixelLayout::Rgb, PixelLayout::Bgr);
        t.Rows(row, sizeof row, row, sizeof row, 64, 1);
    }
    return 0;
}
