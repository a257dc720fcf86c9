// Test pictures for the standard module: a small RGB raster type, the turns that make EXIF
// variants of it, and writers of every format the module reads, built on the same Debian
// libraries a camera or an editor would use.
#ifndef VANDARO_TESTS_STANDARD_PICTURES_H
#define VANDARO_TESTS_STANDARD_PICTURES_H

#include <cstdint>
#include <string>
#include <vector>

namespace vandaro::test {

// 8-bit RGB(A) pixels, top row first, no padding.
struct Raster {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<uint8_t> pixels;

    Raster() = default;
    Raster(int w, int h, int c = 3) : width(w), height(h), channels(c), pixels(size_t(w) * h * c) {}
    uint8_t* At(int x, int y) { return pixels.data() + (size_t(y) * width + x) * channels; }
    const uint8_t* At(int x, int y) const {
        return pixels.data() + (size_t(y) * width + x) * channels;
    }
};

// Four flat quadrants (red, green / blue, yellow from the top left), blocks a JPEG keeps.
Raster Quadrants(int width, int height);
// A smooth colour gradient with some texture, for encoder measurements.
Raster Gradient(int width, int height);
// Smooth colours without texture (red across, green down, blue along the diagonal), which lossy
// codecs keep well.
Raster Smooth(int width, int height);

Raster RotateClockwise(const Raster& r);
Raster RotateAnticlockwise(const Raster& r);
Raster FlipLeftRight(const Raster& r);
Raster FlipTopBottom(const Raster& r);
// The stored picture that a viewer shows as `upright` when the file says this EXIF orientation.
Raster StoredFor(const Raster& upright, int orientation);

// A minimal EXIF block (TIFF header and IFD0 with the Orientation tag), without "Exif\0\0".
std::vector<uint8_t> ExifBlock(int orientation, bool littleEndian);

struct JpegOptions {
    int quality = 92;
    bool grey = false;
    bool progressive = false;
    bool arithmetic = false;
    bool cmyk = false;         // written as Adobe CMYK (inverted, APP14)
    bool ycck = false;         // with cmyk: stored as YCCK
    int orientation = 0;       // 0: no EXIF segment
    bool fullChroma = false;   // 4:4:4 instead of 4:2:0
    std::vector<uint8_t> icc;  // an ICC profile in APP2 chunks when not empty
};
std::vector<uint8_t> MakeJpeg(const Raster& r, const JpegOptions& options = {});

// PNG through libpng's full writing interface. colourType is a PNG_COLOR_TYPE_* value; a
// palette picture is made from the raster's distinct colours; trnsAlpha gives tRNS alpha to
// palette entry 0 (or marks the key colour of grey/RGB pictures).
struct PngOptions {
    int colourType = 2;
    int depth = 8;
    bool interlaced = false;
    bool trns = false;
    std::vector<uint8_t> icc;  // iCCP when not empty
};
std::vector<uint8_t> MakePng(const Raster& r, const PngOptions& options = {});

// GIF with a global palette from the raster's colours; transparentIndex -1 for none. With a
// screen larger than the raster, the frame lies at (left, top) on it.
std::vector<uint8_t> MakeGif(const Raster& r, bool interlaced, int transparentIndex,
                             int screenWidth = 0, int screenHeight = 0, int left = 0, int top = 0);

struct TiffOptions {
    int depth = 8;  // 8 or 16
    bool cmyk = false;
    bool grey = false;
    int orientation = 0;       // 0: no tag
    int pages = 1;             // every page the same picture
    std::vector<uint8_t> icc;  // tag 34675 when not empty
};
std::vector<uint8_t> MakeTiff(const Raster& r, const TiffOptions& options,
                              const std::string& scratch);

// WebP, lossless; orientation > 0 adds an EXIF chunk, a profile an ICCP chunk.
std::vector<uint8_t> MakeWebp(const Raster& r, int orientation,
                              const std::vector<uint8_t>& icc = {});

// An animated WebP of the frames, each shown for 100 ms.
std::vector<uint8_t> MakeAnimatedWebp(const std::vector<Raster>& frames);

// HEIC (HEVC) or AVIF (AV1) through libheif's encoders; orientation > 0 writes irot/imir and,
// with exifToo, also an EXIF block naming the same orientation (as cameras store both).
// A profile is stored as the picture's colr (prof) box. Empty when this libheif has no encoder
// for it.
// nclxPrimaries > 0 writes an nclx colr box with those primaries and the sRGB transfer instead.
std::vector<uint8_t> MakeHeif(const Raster& r, bool avif, int orientation, bool exifToo = false,
                              const std::vector<uint8_t>& icc = {}, int quality = 90,
                              int nclxPrimaries = 0);

// BMP at 1, 4, 8 (palette), 16 (5-5-5), 24 or 32 bits; rle8 compresses 8-bit pictures.
std::vector<uint8_t> MakeBmp(const Raster& r, int bits, bool topDown, bool rle8 = false);

}  // namespace vandaro::test

#endif
