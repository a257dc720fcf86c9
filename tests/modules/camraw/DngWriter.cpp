// The DNG writer of the camera RAW tests. The picture's sRGB samples are turned linear and
// scaled to 16 bits, each sensor site keeping the one channel its filter passes (RGGB from the
// top left). IFD0 holds the mosaic and the DNG tags LibRaw needs (version, CFA pattern, colour
// matrix for D65, white level, neutral white balance); the preview, when asked for, is a whole
// baseline JPEG in a single strip of a sub-IFD, as cameras and converters write it.
#include "tests/modules/camraw/DngWriter.h"

#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/support/TestSupport.h"

namespace vandaro::test {

namespace {

// Undoes the sRGB curve: values up to 10 take the straight segment (10 gives 199), higher ones the
// power curve (128 gives 14146). 0 stays 0 and 255 reaches 65535, the white level MakeDng writes.
uint16_t Linear16(uint8_t v) {
    const double s = v / 255.0;
    const double l = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    return static_cast<uint16_t>(std::lround(l * 65535.0));
}

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("DNG writer: ") + what);
}

}  // namespace

Raster Reduce(const Raster& r, int width, int height) {
    Raster out(width, height, r.channels);
    for (int y = 0; y < height; ++y) {
        // Each output row averages source rows y0 up to but not including y1, so neighbouring
        // areas meet without gap or overlap: 5 rows reduced to 2 give 0-1 and 2-4. The max keeps
        // at least one row, so n below is never zero.
        const int y0 = int(int64_t(y) * r.height / height),
                  y1 = std::max(y0 + 1, int(int64_t(y + 1) * r.height / height));
        for (int x = 0; x < width; ++x) {
            const int x0 = int(int64_t(x) * r.width / width),
                      x1 = std::max(x0 + 1, int(int64_t(x + 1) * r.width / width));
            for (int c = 0; c < r.channels; ++c) {
                uint64_t sum = 0;
                for (int yy = y0; yy < y1; ++yy)
                    for (int xx = x0; xx < x1; ++xx) sum += r.At(xx, yy)[c];
                const uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
                // Adding n / 2 rounds to nearest instead of down: a sum of 10 over 4 samples gives
                // 3.
                out.At(x, y)[c] = static_cast<uint8_t>((sum + n / 2) / n);
            }
        }
    }
    return out;
}

Raster DecodeJpeg(const std::vector<uint8_t>& bytes) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    // libjpeg's default error_exit ends the process; throwing instead brings a refused file to the
    // catch below.
    err.error_exit = [](j_common_ptr) { throw std::runtime_error("jpeg"); };
    Raster out;
    try {
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
        jpeg_read_header(&cinfo, TRUE);
        // Must come after jpeg_read_header, which sets the default colour space, and before
        // jpeg_start_decompress, which fixes the output format.
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        out = Raster(int(cinfo.output_width), int(cinfo.output_height));
        // jpeg_read_scanlines advances output_scanline itself, and each row is decoded straight
        // into the raster.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = out.At(0, int(cinfo.output_scanline));
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
    } catch (...) {
        // Rows decoded before the error are dropped, so a caller sees a whole picture or an empty
        // one.
        out = Raster();
    }
    jpeg_destroy_decompress(&cinfo);
    return out;
}

Raster LoadPhoto(int maxSide, int index) {
    const std::vector<std::string> names = CameraPhotos();
    if (names.empty()) return Raster();
    // The index wraps around, so index 1 with a single photo still finds that one.
    Raster photo = DecodeJpeg(ReadFile(names[size_t(index) % names.size()]));
    if (photo.width == 0) return photo;
    const int longer = std::max(photo.width, photo.height);
    if (longer <= maxSide) return photo;
    // Even sides keep every 2 x 2 block of the mosaic whole.
    const int w = std::max(2, int(int64_t(photo.width) * maxSide / longer) & ~1);
    // Clearing the lowest bit rounds down to even: 3000 x 2000 at maxSide 800 gives 533, then 532.
    const int h = std::max(2, int(int64_t(photo.height) * maxSide / longer) & ~1);
    return Reduce(photo, w, h);
}

std::vector<uint8_t> MakeDng(const Raster& upright, const DngOptions& o,
                             const std::string& scratch) {
    // From here on width and height are the sensor's: for orientation 6 or 8 an upright 800 x 532
    // picture is stored as 532 x 800.
    const Raster stored = StoredFor(upright, o.orientation);
    const int width = stored.width, height = stored.height;
    TIFF* tif = TIFFOpen(scratch.c_str(), "w");
    Check(tif != nullptr, "cannot open the scratch file");

    // Row by row, XYZ to linear sRGB. As the samples are linear sRGB too, a reader that applies
    // this matrix gets the photo's own colours back.
    static const float kXyzToCamera[9] = {3.2404542f,  -1.5371385f, -0.4985314f,
                                          -0.9692660f, 1.8760108f,  0.0415560f,
                                          0.0556434f,  -0.2040259f, 1.0572252f};
    // Grey has equal linear values in all three channels, so the neutral needs no channel gains.
    static const float kNeutral[3] = {1.0f, 1.0f, 1.0f};
    static const uint16_t kRepeat[2] = {2, 2};
    static const uint8_t kPattern[4] = {0, 1, 1, 2};  // R G / G B
    static const uint8_t kVersion[4] = {1, 4, 0, 0};
    static const uint8_t kBackward[4] = {1, 1, 0, 0};
    const uint32_t white = 65535;

    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);  // the strips below
    TIFFSetField(tif, TIFFTAG_ORIENTATION, o.orientation);
    TIFFSetField(tif, TIFFTAG_MAKE, "Vandaro");
    TIFFSetField(tif, TIFFTAG_MODEL, "Bayer Test");
    TIFFSetField(tif, TIFFTAG_DNGVERSION, kVersion);
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, kBackward);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Vandaro Bayer Test");
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, kRepeat);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, kPattern);
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, kXyzToCamera);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, kNeutral);
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    // The zero is a placeholder: with this tag set, libtiff links the next directory written as
    // the sub-IFD and fills in its offset. It must therefore be set before IFD0 is written.
    uint64_t subIfd[1] = {0};
    if (o.previewWidth > 0) TIFFSetField(tif, TIFFTAG_SUBIFD, 1, subIfd);

    // Must equal TIFFTAG_ROWSPERSTRIP above, since the raw strips are cut here and not by libtiff.
    const int rowsPerStrip = 64;
    std::vector<uint16_t> strip(static_cast<size_t>(width) * rowsPerStrip);
    for (int top = 0, index = 0; top < height; top += rowsPerStrip, ++index) {
        // The last strip may be shorter: 532 rows make eight strips of 64 and one of 20.
        const int rows = std::min(rowsPerStrip, height - top);
        for (int y = top; y < top + rows; ++y)
            for (int x = 0; x < width; ++x) {
                // Matches kPattern: even rows alternate 0 and 1, odd rows 1 and 2.
                const int channel = (y & 1) + (x & 1);  // 0 R, 1 G, 2 B
                strip[size_t(y - top) * width + x] = Linear16(stored.At(x, y)[channel]);
            }
        const tmsize_t bytes = tmsize_t(rows) * width * 2;
        // Raw strips go out byte for byte; mode "w" gives the file the machine's own byte order,
        // so the 16-bit samples need no swapping.
        Check(TIFFWriteRawStrip(tif, uint32_t(index), strip.data(), bytes) == bytes,
              "mosaic strip");
    }
    // Finishes IFD0 and starts an empty directory, which is why the preview sets all its tags
    // anew.
    Check(TIFFWriteDirectory(tif) == 1, "IFD0");

    if (o.previewWidth > 0) {
        // The preview is never wider than the sensor, as Reduce only shrinks. Its height follows
        // the stored shape: 200 wide gives 133 for 800 x 532, but 300 for 532 x 800.
        const int pw = std::min(o.previewWidth, width);
        const int ph = std::max(1, int(int64_t(height) * pw / width));
        const std::vector<uint8_t> jpeg =
            MakeJpeg(Reduce(stored, pw, ph), {.quality = o.previewQuality});
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, pw);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, ph);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        // Set after the compression, because this tag belongs to the JPEG codec. 0 means no shared
        // tables tag, as the strip is a complete JPEG with its own tables.
        TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, 0);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, ph);
        // The data is already compressed, so it bypasses libtiff's encoder; the cast is there
        // because the function takes a non-const pointer.
        Check(TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(jpeg.data()), tmsize_t(jpeg.size())) ==
                  tmsize_t(jpeg.size()),
              "preview strip");
        Check(TIFFWriteDirectory(tif) == 1, "preview IFD");
    }
    // Closing flushes the file, so it has to come before the bytes are read back.
    TIFFClose(tif);
    std::vector<uint8_t> bytes = ReadFile(scratch);
    std::remove(scratch.c_str());
    return bytes;
}

}  // namespace vandaro::test
