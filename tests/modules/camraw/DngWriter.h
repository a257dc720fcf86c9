// Camera RAW test files made from real photos: a minimal DNG writer on libtiff that mosaics an
// RGB picture into an RGGB Bayer pattern of 16-bit linear samples, with the colour matrix of a
// camera whose primaries are sRGB's, an optional embedded preview JPEG and an orientation.
#ifndef VANDARO_TESTS_CAMRAW_DNGWRITER_H
#define VANDARO_TESTS_CAMRAW_DNGWRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/modules/standard/Pictures.h"

namespace vandaro::test {

struct DngOptions {
    int orientation = 1;   // EXIF value written to IFD0
    int previewWidth = 0;  // 0: no preview; else a JPEG of this width in a sub-IFD
    int previewQuality = 90;
};

// `upright` is the picture as a viewer shows it; the sensor data (and the preview) are stored
// as the orientation says the camera held it. scratch is a file path the writer may use.
std::vector<uint8_t> MakeDng(const Raster& upright, const DngOptions& options,
                             const std::string& scratch);

// The picture reduced to width x height by averaging areas (both sides at most the picture's).
Raster Reduce(const Raster& r, int width, int height);

// The first real photo found in VANDARO_PHOTOS (else $TMPDIR/vandaro-photos) as RGB, reduced to
// at most maxSide on its longer side; an empty raster when there are none.
Raster LoadPhoto(int maxSide, int index = 0);

// Decodes a JPEG file's bytes to RGB; an empty raster when libjpeg refuses them.
Raster DecodeJpeg(const std::vector<uint8_t>& bytes);

}  // namespace vandaro::test

#endif
