/*
 * Makes picture files in memory for tests, in several formats and with chosen quirks such as
 * orientation, colour profile, palette, interlacing or transparency. Data starts as a raster
 * painted by a formula, may be mirrored or turned to match an orientation tag, and then goes
 * through an encoder that returns the finished file as bytes. ExifBlock supplies the orientation
 * record for the JPEG, WebP and HEIF encoders, and PaletteOf turns colours into indices for PNG,
 * GIF and BMP. Library output is gathered in a byte vector through write callbacks or copied out
 * of library memory, except for TIFF, which passes through a scratch file. The functions share no
 * mutable state, so calls may come in any order.
 */
#include "tests/modules/standard/Pictures.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include <gif_lib.h>
#include <jpeglib.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include "tests/support/TestSupport.h"

namespace vandaro::test {

// Paints four flat colours, so a wrong turn or mirror shows in which corner holds which colour:
// red top left, green top right, blue bottom left, yellow bottom right. With an odd size the
// middle row or column goes to the lower or right half: at width 5 columns 0 and 1 are left, 2 to
// 4 right.
Raster Quadrants(int width, int height) {
    static const uint8_t kColours[4][3] = {
        {230, 20, 20}, {20, 200, 40}, {30, 40, 220}, {240, 220, 30}};
    Raster r(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(r.At(x, y), kColours[(y >= height / 2) * 2 + (x >= width / 2)], 3);
    return r;
}

// Red grows with x, green with y and blue with their sum, without noise.
Raster Smooth(int width, int height) {
    Raster r(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = r.At(x, y);
            // Dividing by the last index makes the far edge exactly 255: at width 5 the columns
            // are 0, 63, 127, 191, 255. The max keeps a one-pixel side from dividing by zero.
            p[0] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
            p[1] = static_cast<uint8_t>(y * 255 / std::max(1, height - 1));
            p[2] = static_cast<uint8_t>((x + y) * 255 / std::max(1, width + height - 2));
        }
    return r;
}

// The ramps of Smooth with noise on top. The seed is fixed, so the same size gives the same pixels
// on each call, and changing the constants or the order of the loops changes the picture.
Raster Gradient(int width, int height) {
    Raster r(width, height);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Four bits of the generator give 0 to 15, moved to -8 to 7. The same noise goes to
            // the three channels of a pixel.
            const int noise = static_cast<int>((seed >> 16) & 15) - 8;
            uint8_t* p = r.At(x, y);
            p[0] = static_cast<uint8_t>(std::clamp(x * 255 / width + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(y * 255 / height + noise, 0, 255));
            // The ramp runs from 64 to at most 190, so with noise blue stays between 56 and 197
            // and does not reach the clamp's limits, unlike red and green.
            p[2] = static_cast<uint8_t>(
                std::clamp((x + y) * 127 / (width + height) + 64 + noise, 0, 255));
        }
    return r;
}

// Width and height swap, and the pixel at (x, y) moves to (height - 1 - y, x). In a 3 by 2 raster
// the top left pixel lands at (1, 0), the top right of the 2 by 3 result.
Raster RotateClockwise(const Raster& r) {
    Raster out(r.height, r.width, r.channels);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            std::memcpy(out.At(r.height - 1 - y, x), r.At(x, y), r.channels);
    return out;
}

// The inverse of RotateClockwise: (x, y) moves to (y, width - 1 - x), so in a 3 by 2 raster the
// top left pixel lands at (0, 2), the bottom left.
Raster RotateAnticlockwise(const Raster& r) {
    Raster out(r.height, r.width, r.channels);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            std::memcpy(out.At(y, r.width - 1 - x), r.At(x, y), r.channels);
    return out;
}

Raster FlipLeftRight(const Raster& r) {
    Raster out(r.width, r.height, r.channels);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            std::memcpy(out.At(r.width - 1 - x, y), r.At(x, y), r.channels);
    return out;
}

Raster FlipTopBottom(const Raster& r) {
    Raster out(r.width, r.height, r.channels);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            std::memcpy(out.At(x, r.height - 1 - y), r.At(x, y), r.channels);
    return out;
}

// A viewer shows the stored picture S as: 2 mirror, 3 half turn, 4 flip, 5 quarter turn
// clockwise then mirror, 6 quarter turn clockwise, 7 quarter turn clockwise then flip, 8 quarter
// turn anticlockwise. S is what those operations, undone, make of the upright picture.
Raster StoredFor(const Raster& u, int orientation) {
    switch (orientation) {
    case 2:
        return FlipLeftRight(u);
    case 3:
        return RotateClockwise(RotateClockwise(u));
    case 4:
        return FlipTopBottom(u);
    case 5:
        // Undoing two steps reverses their order: the viewer turns clockwise and then mirrors, so
        // the mirror is undone first and the turn second. Swapping the calls would give the
        // picture for orientation 7.
        return RotateAnticlockwise(FlipLeftRight(u));
    case 6:
        return RotateAnticlockwise(u);
    case 7:
        return RotateAnticlockwise(FlipTopBottom(u));
    case 8:
        return RotateClockwise(u);
    // Orientation 1, 0 and values out of range store the picture as it is.
    default:
        return u;
    }
}

// Builds a bare TIFF structure of 38 bytes: an 8-byte header, an entry count, two 12-byte entries
// and a zero offset that ends the directory chain. It carries no "Exif" prefix; callers whose
// container gets one put it in front themselves.
std::vector<uint8_t> ExifBlock(int orientation, bool little) {
    // The whole block's room first: growing from empty, GCC 12 at -O3 sees overflows in the
    // inlined inserts that are not there.
    std::vector<uint8_t> b;
    b.reserve(64);
    auto u16 = [&](uint32_t v) {
        if (little)
            b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
        else
            b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    };
    // The halves swap places as well as the bytes within them, so 8 becomes 08 00 00 00 in
    // little-endian order and 00 00 00 08 in big-endian order.
    auto u32 = [&](uint32_t v) {
        if (little) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        } else {
            u16(v >> 16);
            u16(v & 0xFFFF);
        }
    };
    b.insert(b.end(), little ? std::initializer_list<uint8_t>{'I', 'I'}
                             : std::initializer_list<uint8_t>{'M', 'M'});
    u16(42);
    // The directory starts at offset 8, straight after this header.
    u32(8);
    u16(2);  // two entries: a resolution unit first, then the orientation
    u16(0x0128);
    u16(3);
    u32(1);
    u16(2);
    u16(0);
    u16(0x0112);
    u16(3);
    u32(1);
    // A 16-bit value sits in the first two bytes of the 4-byte value field in both byte orders, so
    // the padding follows it. Writing the value with u32 would put it in the wrong half when
    // big-endian.
    u16(static_cast<uint32_t>(orientation));
    u16(0);
    u32(0);
    return b;
}

// Encodes with libjpeg into memory. When both grey and cmyk are set, grey wins; ycck counts only
// together with cmyk.
std::vector<uint8_t> MakeJpeg(const Raster& r, const JpegOptions& o) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // The error handler has to be in place before the compressor is created, because creating it
    // may already report an error.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates and enlarges the memory itself. The pointer and size
    // are final only after jpeg_finish_compress, and the caller must release the memory with free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(r.width);
    cinfo.image_height = static_cast<JDIMENSION>(r.height);
    cinfo.input_components = o.grey ? 1 : o.cmyk ? 4 : 3;
    cinfo.in_color_space = o.grey ? JCS_GRAYSCALE : o.cmyk ? JCS_CMYK : JCS_RGB;
    // The defaults depend on the input colour space set above, and they overwrite sampling, tables
    // and scans, so the adjustments below must come after this call.
    jpeg_set_defaults(&cinfo);
    if (o.cmyk && o.ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    // The defaults for colour in YCbCr sample luma at 2 by 2, which halves the chroma resolution.
    // Equal factors of 1 keep every component at full size.
    if (o.fullChroma)
        for (int c = 0; c < cinfo.num_components; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    // The scan script is built from the component count and colour space, so it follows
    // jpeg_set_colorspace.
    if (o.progressive) jpeg_simple_progression(&cinfo);
    cinfo.arith_code = o.arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    // Profile and Exif markers must be written after jpeg_start_compress and before the first
    // scanline; libjpeg refuses them at another time.
    if (!o.icc.empty())
        jpeg_write_icc_profile(&cinfo, o.icc.data(), static_cast<unsigned>(o.icc.size()));
    if (o.orientation > 0) {
        std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
        // Even orientations get a little-endian block and odd ones a big-endian block, so a run
        // over 1 to 8 covers both byte orders: 6 starts with II, 5 with MM.
        std::vector<uint8_t> block = ExifBlock(o.orientation, o.orientation % 2 == 0);
        app1.insert(app1.end(), block.begin(), block.end());
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    // Four bytes a pixel is the CMYK case, the widest; grey and RGB rows use just the front of the
    // buffer.
    std::vector<uint8_t> row(size_t(r.width) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* src = r.At(0, static_cast<int>(cinfo.next_scanline));
        for (int x = 0; x < r.width; ++x, src += r.channels) {
            if (o.grey)
                row[x] = src[0];
            else if (o.cmyk) {
                // Adobe CMYK is stored inverted: the byte is 255 - ink.
                row[4 * x] = src[0];
                row[4 * x + 1] = src[1];
                row[4 * x + 2] = src[2];
                // Inverted, 255 means no black ink.
                row[4 * x + 3] = 255;
            } else
                std::memcpy(&row[3 * x], src, 3);
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The bytes are copied before the library's buffer is freed.
    std::vector<uint8_t> out(buffer, buffer + size);
    free(buffer);
    return out;
}

namespace {

void PngWrite(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// An empty function rather than null: given null, libpng falls back to its own flush, which would
// treat the output vector as a C file.
void PngFlush(png_structp) {}

// Distinct colours of the raster in order of appearance (at most 256) and each pixel's index.
std::vector<int> PaletteOf(const Raster& r, std::vector<std::array<uint8_t, 3>>* colours) {
    std::map<uint32_t, int> index;
    std::vector<int> indices;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const uint8_t* p = r.At(x, y);
            // Only the first three channels make the key, so pixels that differ just in alpha
            // share an entry. The colour (20, 200, 40) becomes 0x14C828.
            uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            auto it = index.find(key);
            if (it == index.end()) {
                // Reached at the 257th distinct colour, which an 8-bit index cannot hold. The list
                // must come in empty, because colours already in it would not be found in the map.
                if (colours->size() == 256) throw std::runtime_error("too many colours");
                it = index.emplace(key, static_cast<int>(colours->size())).first;
                colours->push_back({p[0], p[1], p[2]});
            }
            // Row by row without padding, so callers find a pixel at y * width + x.
            indices.push_back(it->second);
        }
    return indices;
}

}  // namespace

// Writes the chunks in the order PNG demands: header, profile, palette, transparency, then the
// rows. For palette pictures the raster may hold at most 1 << depth colours, since indices are
// packed without being cut down.
std::vector<uint8_t> MakePng(const Raster& r, const PngOptions& o) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png write failed");
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, r.width, r.height, o.depth, o.colourType,
                 o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<std::array<uint8_t, 3>> colours;
    std::vector<int> indices;
    if (o.colourType == PNG_COLOR_TYPE_PALETTE) {
        indices = PaletteOf(r, &colours);
        std::vector<png_color> plte;
        for (auto& c : colours) plte.push_back({c[0], c[1], c[2]});
        png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
        if (o.trns) {
            // One entry makes palette index 0 transparent, which is the colour of the top left
            // pixel as PaletteOf numbers by first appearance. Entries without an alpha value count
            // as opaque.
            png_byte alpha[1] = {0};
            png_set_tRNS(png, info, alpha, 1, nullptr);
        }
    } else if (o.trns) {
        // The top left pixel's colour becomes the transparent key, scaled just as the samples are
        // when packed below; otherwise no pixel would match it. At depth 16 a value of 200 becomes
        // 51400, at depth 4 a grey of 200 becomes 12.
        png_color_16 key{};
        const uint8_t* p = r.At(0, 0);
        const int scale = o.depth == 16 ? 257 : 1;
        key.red = p[0] * scale;
        key.green = p[1] * scale;
        key.blue = p[2] * scale;
        key.gray = static_cast<png_uint_16>((p[0] >> (8 - std::min(o.depth, 8))) *
                                            (o.depth == 16 ? 257 : 1));
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (!o.icc.empty()) {
        // Written as a raw chunk, so damaged profiles (which libpng's own iCCP writer refuses)
        // reach the file as they are: name, a zero byte, the compression method, zlib data.
        png_write_info_before_PLTE(png, info);
        // The bound is the worst case. compress replaces it with the true length, and the second
        // resize trims the chunk to that plus the 5 bytes in front.
        uLongf packedSize = compressBound(static_cast<uLong>(o.icc.size()));
        std::vector<uint8_t> chunk = {'i', 'c', 'c', 0, 0};
        chunk.resize(5 + packedSize);
        compress(chunk.data() + 5, &packedSize, o.icc.data(), static_cast<uLong>(o.icc.size()));
        chunk.resize(5 + packedSize);
        const png_byte name[5] = {'i', 'C', 'C', 'P', 0};
        png_write_chunk(png, name, chunk.data(), chunk.size());
    }
    // libpng remembers that the header is already out when a profile was written, so this adds
    // just the rest, palette and transparency included. The profile has to stand before the
    // palette.
    png_write_info(png, info);
    const int samples = o.colourType == 0   ? 1
                        : o.colourType == 2 ? 3
                        : o.colourType == 3 ? 1
                        : o.colourType == 4 ? 2
                                            : 4;
    // Rounded up to whole bytes: 9 pixels of one 1-bit sample take 2 bytes.
    const size_t rowBytes = (size_t(r.width) * samples * o.depth + 7) / 8;
    // The rows must start as zeros, because samples below 8 bits are merged in with OR.
    std::vector<std::vector<uint8_t>> rows(r.height, std::vector<uint8_t>(rowBytes));
    for (int y = 0; y < r.height; ++y) {
        std::vector<int> values;
        for (int x = 0; x < r.width; ++x) {
            const uint8_t* p = r.At(x, y);
            const int alpha = r.channels == 4 ? p[3] : 255;
            switch (o.colourType) {
            case 0:
                values.push_back(p[0]);
                break;
            case 2:
                values.insert(values.end(), {p[0], p[1], p[2]});
                break;
            case 3:
                values.push_back(indices[size_t(y) * r.width + x]);
                break;
            case 4:
                values.insert(values.end(), {p[0], alpha});
                break;
            default:
                values.insert(values.end(), {p[0], p[1], p[2], alpha});
                break;
            }
        }
        uint8_t* dst = rows[y].data();
        for (size_t i = 0; i < values.size(); ++i) {
            int v = values[i];
            if (o.depth == 16) {
                dst[2 * i] = static_cast<uint8_t>(v);  // v * 257: both bytes equal v
                dst[2 * i + 1] = static_cast<uint8_t>(v);
            } else if (o.depth == 8) {
                dst[i] = static_cast<uint8_t>(v);
            } else {
                // Samples keep their top bits, while a palette index must stay as it is or it
                // would name another colour.
                if (o.colourType != 3) v >>= 8 - o.depth;
                const size_t bit = i * o.depth;
                // The first sample goes to the high end of the byte. At depth 2 sample 1 starts at
                // bit 2 and shifts by 4, so a value of 3 adds 0x30.
                dst[bit / 8] |= static_cast<uint8_t>(v << (8 - o.depth - bit % 8));
            }
        }
    }
    // png_write_image takes the full picture by row pointers and makes the Adam7 passes from it
    // itself, so rows must stay alive until it returns.
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {
int GifWrite(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    // giflib takes a count other than n as a failed write.
    return n;
}
}  // namespace

// Writes a single-image GIF through giflib with a global palette. A screen size of 0 means the
// raster's own, a negative transparentIndex means no transparency, and left and top place the
// image on the screen.
std::vector<uint8_t> MakeGif(const Raster& r, bool interlaced, int transparentIndex,
                             int screenWidth, int screenHeight, int left, int top) {
    std::vector<uint8_t> out;
    std::vector<std::array<uint8_t, 3>> colours;
    std::vector<int> indices = PaletteOf(r, &colours);
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &error);
    GifColorType map[256] = {};
    for (size_t i = 0; i < colours.size(); ++i)
        map[i] = {colours[i][0], colours[i][1], colours[i][2]};
    // giflib accepts colour maps whose size is a power of two, so the full 256 are handed over;
    // entries past the raster's colours stay black.
    ColorMapObject* colourMap = GifMakeMapObject(256, map);
    // The version is written with the screen descriptor, so it must be chosen before that. The
    // graphics control block below belongs to GIF89a.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, screenWidth ? screenWidth : r.width,
                      screenHeight ? screenHeight : r.height, 8, 0, colourMap);
    if (transparentIndex >= 0) {
        // The low bit of the first byte switches transparency on, the two zeros are the delay and
        // the last byte is the index. The block applies to the image after it, so it precedes the
        // image descriptor.
        GifByteType control[4] = {0x01, 0, 0, static_cast<GifByteType>(transparentIndex)};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    }
    EGifPutImageDesc(gif, left, top, r.width, r.height, interlaced, nullptr);
    std::vector<int> order;
    if (interlaced) {
        // giflib stores lines in the order they arrive and leaves interlacing to the caller. For
        // 10 rows the passes give 0 8, then 4, then 2 6, then 1 3 5 7 9.
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < r.height; y += step[pass]) order.push_back(y);
    } else {
        for (int y = 0; y < r.height; ++y) order.push_back(y);
    }
    std::vector<GifPixelType> line(r.width);
    for (int y : order) {
        for (int x = 0; x < r.width; ++x)
            line[x] = static_cast<GifPixelType>(indices[size_t(y) * r.width + x]);
        EGifPutLine(gif, line.data(), r.width);
    }
    // Closing writes the trailer through GifWrite, so out is complete only after this call.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(colourMap);
    return out;
}

// Writes the TIFF to the scratch path, replacing what was there, and returns the file's bytes. The
// scratch file is left in place. Depth is meant to be 8 or 16, as the row packing knows no other.
std::vector<uint8_t> MakeTiff(const Raster& r, const TiffOptions& o, const std::string& scratch) {
    TIFF* tif = TIFFOpen(scratch.c_str(), "w");
    if (!tif) throw std::runtime_error("cannot write " + scratch);
    for (int page = 0; page < o.pages; ++page) {
        // Odd pages are mirrored, so neighbouring pages can be told apart.
        const Raster p = page % 2 ? FlipLeftRight(r) : r;
        const int samples = o.grey ? 1 : o.cmyk ? 4 : 3;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, o.depth);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                     o.grey   ? PHOTOMETRIC_MINISBLACK
                     : o.cmyk ? PHOTOMETRIC_SEPARATED
                              : PHOTOMETRIC_RGB);
        if (o.cmyk) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
        // The count travels through variable arguments, where nothing converts it, so it needs
        // exactly the 32-bit type libtiff reads.
        if (!o.icc.empty())
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(o.icc.size()),
                         o.icc.data());
        if (o.orientation > 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, o.orientation);
        if (o.pages > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, o.pages);
        }
        const size_t rowBytes = size_t(p.width) * samples * (o.depth / 8);
        std::vector<uint8_t> row(rowBytes);
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const uint8_t* s = p.At(x, y);
                int v[4] = {s[0], s[1], s[2], 0};
                if (o.grey) v[0] = s[0];
                // Ink is the complement of light, with no black: red 230 becomes 25 of cyan.
                // Unlike the JPEG rows, these bytes are plain ink amounts.
                if (o.cmyk) v[0] = 255 - s[0], v[1] = 255 - s[1], v[2] = 255 - s[2], v[3] = 0;
                for (int c = 0; c < samples; ++c) {
                    if (o.depth == 16) {
                        // Multiplying by 257 spreads 0 to 255 over the full 16 bits, 200 becoming
                        // 51400. The samples stay in the machine's byte order, as libtiff expects.
                        const uint16_t w = static_cast<uint16_t>(v[c] * 257);
                        std::memcpy(&row[(size_t(x) * samples + c) * 2], &w, 2);
                    } else {
                        row[size_t(x) * samples + c] = static_cast<uint8_t>(v[c]);
                    }
                }
            }
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
        // Finishes the page and starts an empty directory, which is why the tags are set again
        // inside the loop.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    // The file is read only after TIFFClose, when everything has been flushed to it.
    return ReadFile(scratch);
}

// Encodes losslessly, so opaque pixels can be compared exactly. The pixels are passed as packed
// rows of 3 or 4 bytes a pixel.
std::vector<uint8_t> MakeWebp(const Raster& r, int orientation, const std::vector<uint8_t>& icc) {
    uint8_t* encoded = nullptr;
    size_t size =
        r.channels == 4
            ? WebPEncodeLosslessRGBA(r.pixels.data(), r.width, r.height, r.width * 4, &encoded)
            : WebPEncodeLosslessRGB(r.pixels.data(), r.width, r.height, r.width * 3, &encoded);
    std::vector<uint8_t> out(encoded, encoded + size);
    WebPFree(encoded);
    // Without metadata the simple file is returned; otherwise the mux wraps the image in the
    // extended layout that Exif and profile chunks need.
    if (orientation <= 0 && icc.empty()) return out;
    WebPMux* mux = WebPMuxNew();
    WebPData image{out.data(), out.size()};
    WebPMuxSetImage(mux, &image, 1);
    std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0};
    std::vector<uint8_t> block = ExifBlock(orientation, true);
    exif.insert(exif.end(), block.begin(), block.end());
    WebPData chunk{exif.data(), exif.size()};
    if (orientation > 0) WebPMuxSetChunk(mux, "EXIF", &chunk, 1);
    WebPData profile{icc.data(), icc.size()};
    if (!icc.empty()) WebPMuxSetChunk(mux, "ICCP", &profile, 1);
    WebPData assembled;
    WebPMuxAssemble(mux, &assembled);
    std::vector<uint8_t> result(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return result;
}

// Needs at least one frame, and three-channel frames of the first one's size, since that fixes the
// canvas.
std::vector<uint8_t> MakeAnimatedWebp(const std::vector<Raster>& frames) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(frames[0].width, frames[0].height, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int timestamp = 0;
    for (const Raster& f : frames) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        // Lossless coding works on ARGB pixels, and the import below chooses its target layout by
        // this flag, so it is set first.
        picture.use_argb = 1;
        picture.width = f.width;
        picture.height = f.height;
        WebPPictureImportRGB(&picture, f.pixels.data(), f.width * 3);
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    // Timestamps mark where a frame starts, so an empty frame is needed to end the last one. Three
    // frames start at 0, 100 and 200 ms, and the end mark at 300 gives the third its 100 ms.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    std::vector<uint8_t> out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return out;
}

namespace {
heif_error HeifWrite(heif_context*, const void* data, size_t size, void* user) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}
}  // namespace

// Encodes through libheif as AV1 or HEVC. The result is empty when there is no encoder for the
// format or when encoding fails, so callers must check for that before using it.
std::vector<uint8_t> MakeHeif(const Raster& r, bool avif, int orientation, bool exifToo,
                              const std::vector<uint8_t>& icc, int quality, int nclxPrimaries) {
    std::vector<uint8_t> out;
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_error e = heif_context_get_encoder_for_format(
        ctx, avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder);
    if (e.code != heif_error_Ok) {
        heif_context_free(ctx);
        return out;
    }
    heif_encoder_set_lossy_quality(encoder, quality);
    const bool alpha = r.channels == 4;
    heif_image* image = nullptr;
    heif_image_create(r.width, r.height, heif_colorspace_RGB,
                      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, r.width, r.height, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Copied row by row because libheif may pad its rows: the stride can exceed width times
    // channels.
    for (int y = 0; y < r.height; ++y)
        std::memcpy(plane + size_t(stride) * y, r.At(0, y), size_t(r.width) * r.channels);
    if (!icc.empty()) heif_image_set_raw_color_profile(image, "prof", icc.data(), icc.size());
    heif_color_profile_nclx* nclx = nullptr;
    if (nclxPrimaries > 0) {
        nclx = heif_nclx_color_profile_alloc();
        heif_nclx_color_profile_set_color_primaries(nclx, static_cast<uint16_t>(nclxPrimaries));
        heif_nclx_color_profile_set_transfer_characteristics(nclx, 13);
        heif_nclx_color_profile_set_matrix_coefficients(nclx, 6);
        nclx->full_range_flag = 1;
        heif_image_set_nclx_color_profile(image, nclx);
    }
    heif_encoding_options* options = heif_encoding_options_alloc();
    // The options hold just the pointer, so the nclx profile must live until encoding is done and
    // is freed after that.
    if (nclx) options->output_nclx_profile = nclx;
    if (orientation > 0) options->image_orientation = static_cast<heif_orientation>(orientation);
    heif_image_handle* handle = nullptr;
    e = heif_context_encode_image(ctx, image, encoder, options, &handle);
    heif_encoding_options_free(options);
    if (nclx) heif_nclx_color_profile_free(nclx);
    // The Exif block repeats the orientation already given to the encoder, so the file then states
    // it twice. It is attached to the encoded image's handle and so has to wait for a successful
    // encode.
    if (e.code == heif_error_Ok && exifToo) {
        const std::vector<uint8_t> exif = ExifBlock(orientation, true);
        e = heif_context_add_exif_metadata(ctx, handle, exif.data(), static_cast<int>(exif.size()));
    }
    if (handle) heif_image_handle_release(handle);
    heif_encoder_release(encoder);
    heif_image_release(image);
    if (e.code == heif_error_Ok) {
        heif_writer writer{1, HeifWrite};
        heif_context_write(ctx, &writer, &out);
    }
    heif_context_free(ctx);
    return out;
}

// Writes the BMP by hand: pixels first, then the headers that need their size. Up to 8 bits the
// raster may hold at most 1 << bits colours, and rle8 goes with 8 bits because it works on palette
// indices.
std::vector<uint8_t> MakeBmp(const Raster& r, int bits, bool topDown, bool rle8) {
    std::vector<std::array<uint8_t, 3>> colours;
    std::vector<int> indices;
    if (bits <= 8) indices = PaletteOf(r, &colours);
    const int paletteCount = bits <= 8 ? (1 << bits) : 0;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 15 bytes and take 16.
    const size_t stride = ((size_t(r.width) * bits + 31) / 32) * 4;
    std::vector<uint8_t> pixels;
    for (int row = 0; row < r.height; ++row) {
        const int y = topDown ? row : r.height - 1 - row;
        if (rle8) {
            for (int x = 0; x < r.width;) {
                int run = 1;
                const int v = indices[size_t(y) * r.width + x];
                // A run's length has to fit one byte, so 300 equal pixels become runs of 255 and
                // 45. Runs stop at the row's end.
                while (x + run < r.width && run < 255 &&
                       indices[size_t(y) * r.width + x + run] == v)
                    ++run;
                pixels.push_back(static_cast<uint8_t>(run));
                pixels.push_back(static_cast<uint8_t>(v));
                x += run;
            }
            // A zero count followed by 0 marks the end of a line; compressed rows get no padding.
            pixels.insert(pixels.end(), {0, 0});
            continue;
        }
        std::vector<uint8_t> line(stride);
        for (int x = 0; x < r.width; ++x) {
            const uint8_t* p = r.At(x, y);
            switch (bits) {
            case 1:
            case 4:
            case 8: {
                const int v = indices[size_t(y) * r.width + x];
                const size_t bit = size_t(x) * bits;
                line[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
                break;
            }
            case 16: {
                // Five bits a channel with red on top: (230, 20, 20) becomes 28, 2, 2 and so
                // 0x7042.
                const uint16_t w =
                    static_cast<uint16_t>((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
                std::memcpy(&line[2 * x], &w, 2);
                break;
            }
            case 24:
                line[3 * x] = p[2];
                line[3 * x + 1] = p[1];
                line[3 * x + 2] = p[0];
                break;
            default:
                line[4 * x] = p[2];
                line[4 * x + 1] = p[1];
                line[4 * x + 2] = p[0];
                line[4 * x + 3] = 0;
                break;
            }
        }
        pixels.insert(pixels.end(), line.begin(), line.end());
    }
    // A zero count followed by 1 marks the end of the bitmap.
    if (rle8) pixels.insert(pixels.end(), {0, 1});
    // 14 bytes of file header, 40 of info header and 4 for a palette entry, zeroed, so fields not
    // set below stay 0. With 8 bits the pixels start at 54 + 1024 = 1078.
    std::vector<uint8_t> out(54 + 4 * size_t(paletteCount));
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    // At this point out holds just the headers and palette, so its size is also the pixel offset
    // written next. The pixels must not be appended before both are stored.
    put32(2, static_cast<uint32_t>(out.size() + pixels.size()));
    put32(10, static_cast<uint32_t>(out.size()));
    put32(14, 40);
    put32(18, static_cast<uint32_t>(r.width));
    // A negative height tells readers that the first stored row is the top one.
    put32(22, static_cast<uint32_t>(topDown ? -r.height : r.height));
    out[26] = 1;
    out[28] = static_cast<uint8_t>(bits);
    put32(30, rle8 ? 1 : 0);
    put32(34, static_cast<uint32_t>(pixels.size()));
    put32(46, static_cast<uint32_t>(paletteCount));
    for (size_t i = 0; i < colours.size(); ++i) {
        // Palette entries are stored blue, green, red, with a fourth byte left at 0.
        out[54 + 4 * i] = colours[i][2];
        out[54 + 4 * i + 1] = colours[i][1];
        out[54 + 4 * i + 2] = colours[i][0];
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

}  // namespace vandaro::test
