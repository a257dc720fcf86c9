// The standard module's encoders through IEP_ImageEncode: JPEG quality, optimised tables, no
// metadata, progress and stop; PNG and BMP written losslessly from every pixel format they
// take, checked by reading the files back with libpng and with the module's own decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <jpeglib.h>
#include <png.h>

#include "tests/modules/standard/Pictures.h"
#include "tests/modules/standard/StandardModule.h"
#include "tests/support/TestSupport.h"

namespace vandaro::test {
namespace {

constexpr uint32_t kJpg = TPI_FORMAT_CODE('J', 'P', 'G', 0);
constexpr uint32_t kPng = TPI_FORMAT_CODE('P', 'N', 'G', 0);
constexpr uint32_t kBmp = TPI_FORMAT_CODE('B', 'M', 'P', 0);
// Failure codes that imageEncode returns and Encode passes on untouched. Where a test names one of
// these, that exact reason is required; elsewhere a failure only has to be negative.
constexpr int kStopped = -26, kBadPixelFormat = -28;

// A DIB as the library hands it over: header and colour table in one block, pixels in another.
struct Bitmap {
    // The accessors below are views into this buffer. Resizing it invalidates pointers taken
    // earlier, and with no colours it is exactly 40 bytes long, so palette() then points past the
    // end and must not be read.
    std::vector<uint8_t> header;  // BITMAPINFOHEADER and colour table
    std::vector<uint8_t> pixels;
    int32_t format = 0;
    BITMAPINFOHEADER* h() { return reinterpret_cast<BITMAPINFOHEADER*>(header.data()); }
    RGBQUAD* palette() { return reinterpret_cast<RGBQUAD*>(header.data() + 40); }
    // Computed from the header on each call, so biWidth and biBitCount have to be filled in before
    // stride() or row() is used.
    uint32_t stride() { return TPI_DibStride(h()->biWidth, h()->biBitCount); }
    // Row y from the top (bottom-up storage unless the height is negative).
    uint8_t* row(int y) {
        const int height = std::abs(h()->biHeight);
        // With biHeight 7, picture row 0 is stored row 6; with biHeight -7 it is stored row 0.
        // Callers can therefore fill or read from the top without knowing the storage order.
        return pixels.data() + size_t(h()->biHeight < 0 ? y : height - 1 - y) * stride();
    }
};

// Builds a blank bitmap; a negative height makes it top-down. Both buffers start as zeros, which
// the tests rely on when they OR samples narrower than a byte into place, and which leaves the
// header fields not set here at zero.
Bitmap MakeBitmap(int width, int height, int bits, int format, int colours,
                  uint32_t compression = BI_RGB) {
    Bitmap b;
    b.header.resize(40 + 4 * size_t(colours));
    b.format = format;
    BITMAPINFOHEADER* h = b.h();
    h->biSize = 40;
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = static_cast<uint16_t>(bits);
    h->biCompression = compression;
    h->biClrUsed = static_cast<uint32_t>(colours);
    // Sized last because stride() reads the header fields set above. The height may be negative,
    // so its magnitude gives the row count.
    b.pixels.resize(size_t(b.stride()) * std::abs(height));
    return b;
}

// Copies an RGB raster into a 24-bit DIB, whose bytes run blue, green, red. Only the sign of the
// height differs for topDown, since row() hides the storage order from the loop.
Bitmap Bgr(const Raster& r, bool topDown = false) {
    Bitmap b = MakeBitmap(r.width, topDown ? -r.height : r.height, 24, TPI_PF_RGB24, 0);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const uint8_t* p = r.At(x, y);
            uint8_t* d = b.row(y) + 3 * x;
            d[0] = p[2], d[1] = p[1], d[2] = p[0];
        }
    return b;
}

struct Progress {
    std::vector<std::pair<int32_t, int32_t>> calls;
    int stopAfter = -1;  // answer 0 at this call (counted from 0)
    static int Callback(void* data, int32_t done, int32_t total) {
        auto* p = static_cast<Progress*>(data);
        p->calls.emplace_back(done, total);
        // The call has already been recorded, so size() is one more than its index. With stopAfter
        // 2, the sizes 1 and 2 answer 1 and size 3 answers 0. Calls after the stop would still be
        // recorded, which lets a test notice them.
        return p->stopAfter >= 0 && static_cast<int>(p->calls.size()) > p->stopAfter ? 0 : 1;
    }
};

// Makes one imageEncode call with fixed settings apart from the quality, and returns its code. The
// structures only borrow pointers into the bitmap, the path and the progress object, all of which
// outlive the call.
int Encode(Bitmap& b, uint32_t format, const std::string& path, int quality = 85,
           Progress* progress = nullptr) {
    TPI_EncodeTarget target{0, format, path.c_str()};
    TPI_EncodeParams params{36, 0, quality, 6, 2, 85, 2, 0, 0};
    TPI_EncodeOptions options{0, 1};
    TPI_EncodeImage image{};
    image.header = b.h();
    image.pixels = b.pixels.data();
    image.pixelFormat = b.format;
    image.value8 = -1;
    // Without a Progress the function pointer is null as well, so the encoder has nothing to
    // report to.
    TPI_EncodeCallback callback{progress ? Progress::Callback : nullptr, progress};
    return StandardModule::Get().imageEncode(&target, &params, &options, &image, &callback);
}

// Reads a JPEG with libjpeg: the raster, its component count and whether any APPn other than
// the JFIF APP0 is present.
struct JpegFile {
    Raster picture;
    int components = 0;
    bool hasMetadata = false;
};

JpegFile ReadJpeg(const std::vector<uint8_t>& bytes) {
    JpegFile f;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    // The error manager has to be in place before jpeg_create_decompress, which already reports
    // problems through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    // Markers must be requested before the header is read, or libjpeg skips them. The loop starts
    // at APP1 because the JFIF APP0 is expected; 0xFFFF is a length limit large enough to keep a
    // whole marker.
    for (int m = 1; m < 16; ++m) jpeg_save_markers(&cinfo, JPEG_APP0 + m, 0xFFFF);
    // Comment markers are kept too, so a COM segment also sets hasMetadata.
    jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    f.hasMetadata = cinfo.marker_list != nullptr;
    f.components = cinfo.num_components;
    // Set after jpeg_read_header, which chooses a default, and before decompression starts. Grey
    // files are expanded to RGB to fit the raster, so the file's own channel count has to be taken
    // from num_components.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    f.picture = Raster(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
    // jpeg_read_scanlines advances output_scanline, so the same counter ends the loop and selects
    // the raster row that libjpeg writes into directly.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = f.picture.At(0, static_cast<int>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return f;
}

// Averages over every channel byte, not per pixel. The first raster must not be empty and the
// second must hold at least as many bytes.
double MeanDifference(const Raster& a, const Raster& b) {
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / a.pixels.size();
}

TEST(StandardEncoder, DescribesItsFormatsAndPixelFormats) {
    const StandardModule& m = StandardModule::Get();
    const TPI_EncoderInfo* info = nullptr;
    ASSERT_EQ(m.getEncoderInfo(&info), 0);
    ASSERT_EQ(info->formatCount, 3);
    EXPECT_EQ(info->formats[0].formatCode, kJpg);
    EXPECT_STREQ(info->formats[0].defaultExtension, "jpg");
    int32_t formats[30] = {};
    // Goes in as the room in the array and comes back as the number of entries written, so it is
    // set again before each later call.
    int32_t count = 30;
    TPI_EncodeParams params{36, 0, 85, 6, 2, 85, 2, 0, 0};
    ASSERT_EQ(m.getValidPixelFormats(kJpg, &params, &count, formats), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(formats[0], TPI_PF_RGB24);
    EXPECT_EQ(formats[1], TPI_PF_GREY8);
    count = 1;  // room for one: only one is written
    ASSERT_EQ(m.getValidPixelFormats(kPng, &params, &count, formats), 0);
    EXPECT_EQ(count, 1);
    count = 30;
    EXPECT_LT(m.getValidPixelFormats(TPI_FORMAT_CODE('X', 'Y', 'Z', 0), &params, &count, formats),
              0);
}

TEST(StandardEncoder, WritesJpegAtTheQualityAskedWithoutMetadata) {
    TempDir dir;
    // A smooth picture with one source for both qualities, so a size difference can come only from
    // the quality setting.
    const Raster r = Gradient(320, 200);
    Bitmap b = Bgr(r);
    ASSERT_EQ(Encode(b, kJpg, dir / "high.jpg", 95), 0);
    ASSERT_EQ(Encode(b, kJpg, dir / "low.jpg", 30), 0);
    const auto high = ReadFile(dir / "high.jpg"), low = ReadFile(dir / "low.jpg");
    EXPECT_LT(low.size(), high.size());
    JpegFile f = ReadJpeg(high);
    EXPECT_EQ(f.components, 3);
    EXPECT_FALSE(f.hasMetadata);
    // JPEG is lossy, so the check allows an average error below 3 out of 255 per channel.
    EXPECT_LT(MeanDifference(f.picture, r), 3.0);
    // Optimised Huffman tables beat libjpeg's standard ones (what MakeJpeg writes) on the same
    // pixels and quality.
    EXPECT_LT(high.size(), MakeJpeg(r, {.quality = 95}).size());
    // A top-down bitmap gives the same picture.
    Bitmap topDown = Bgr(r, true);
    ASSERT_EQ(Encode(topDown, kJpg, dir / "top.jpg", 95), 0);
    // Compares the files byte for byte, which is stricter than comparing pictures: the row order
    // of the input must leave no trace.
    EXPECT_EQ(ReadFile(dir / "top.jpg"), high);
}

TEST(StandardEncoder, WritesGreyJpegThroughThePalette) {
    TempDir dir;
    Bitmap b = MakeBitmap(64, 32, 8, TPI_PF_GREY8, 256);
    // The ramp is reversed, so index 0 means white and 255 means black. An encoder that wrote the
    // indices straight out as grey would swap the two halves and fail below.
    for (int i = 0; i < 256; ++i)
        b.palette()[i] = RGBQUAD{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i), 0};
    for (int y = 0; y < 32; ++y) std::memset(b.row(y), y < 16 ? 0 : 255, 64);  // white over black
    ASSERT_EQ(Encode(b, kJpg, dir / "grey.jpg"), 0);
    JpegFile f = ReadJpeg(ReadFile(dir / "grey.jpg"));
    EXPECT_EQ(f.components, 1);
    // Rows 4 and 28 lie well inside the two halves, away from the edge at row 16, so a small
    // tolerance is enough for the lossy coding.
    EXPECT_NEAR(f.picture.At(10, 4)[0], 255, 3);
    EXPECT_NEAR(f.picture.At(10, 28)[0], 0, 3);
}

TEST(StandardEncoder, ReportsProgressPerBandAndStopsWithoutAFile) {
    TempDir dir;
    Bitmap b = Bgr(Gradient(100, 70));
    Progress progress;
    ASSERT_EQ(Encode(b, kJpg, dir / "p.jpg", 85, &progress), 0);
    ASSERT_EQ(progress.calls.size(), 5u);  // bands of 16 rows: 16, 32, 48, 64, 70
    for (size_t i = 0; i < progress.calls.size(); ++i) {
        EXPECT_EQ(progress.calls[i].second, 70);
        // The last band has only 6 rows, so the count is capped: for i = 4, 16 * 5 gives 80 but
        // the report must say 70.
        EXPECT_EQ(progress.calls[i].first, std::min<int32_t>(70, 16 * int32_t(i + 1)));
    }
    for (uint32_t format : {kJpg, kPng, kBmp}) {
        // Zero stops at the first report and 2 at the third, so each format is interrupted both at
        // once and after some bands have gone through.
        for (int stopAfter : {0, 2}) {
            Progress stop;
            stop.stopAfter = stopAfter;
            // The name includes the format and the stop point, so each combination checks for a
            // file that no other combination could have left behind.
            const std::string path =
                dir / ("stopped" + std::to_string(format) + std::to_string(stopAfter));
            EXPECT_EQ(Encode(b, format, path, 85, &stop), kStopped);
            EXPECT_EQ(stop.calls.size(), size_t(stopAfter + 1)) << "no report after the stop";
            EXPECT_FALSE(std::filesystem::exists(path)) << "no partial file";
        }
    }
}

TEST(StandardEncoder, RefusesPixelFormatsAFormatCannotHold) {
    TempDir dir;
    Bitmap indexed = MakeBitmap(8, 8, 8, TPI_PF_INDEX8, 256);
    EXPECT_EQ(Encode(indexed, kJpg, dir / "x.jpg"), kBadPixelFormat);
    Bitmap rgb555 = MakeBitmap(8, 8, 16, TPI_PF_RGB555, 0);
    EXPECT_EQ(Encode(rgb555, kPng, dir / "x.png"), kBadPixelFormat);
    Bitmap wrong = MakeBitmap(8, 8, 24, TPI_PF_GREY8, 0);  // the code does not fit the header
    EXPECT_LT(Encode(wrong, kPng, dir / "y.png"), 0);
    // A refused encode must leave no output file.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.jpg"));
    // PNG accepts this indexed bitmap, so the failure here comes from the path and not from the
    // pixel format.
    EXPECT_LT(Encode(indexed, kPng, dir / "missing/z.png"), 0);  // folder does not exist
}

// What a PNG file holds, read with libpng without transformations: its colour type, depth,
// palette and every sample (16-bit samples as values).
struct PngFile {
    // The defaults match no real PNG. A failed read returns them, and the size assertions in the
    // test then fail.
    int colourType = -1, depth = 0, width = 0, height = 0;
    std::vector<png_color> palette;
    std::vector<std::vector<uint32_t>> samples;  // per row
};

PngFile ReadPng(const std::vector<uint8_t>& bytes) {
    PngFile f;
    png_image probe{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, including the short-read error raised in the
    // callback below. The structures are freed and an empty result is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngFile{};
    }
    struct Source {
        const std::vector<uint8_t>* b;
        size_t at;
    } source{&bytes, 0};
    // libpng expects exactly n bytes from each call, so running out of data has to be an error.
    // png_error does not return, so the copy is never reached with too few bytes.
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, size_t n) {
        auto* s = static_cast<Source*>(png_get_io_ptr(p));
        if (s->at + n > s->b->size()) png_error(p, "short");
        std::memcpy(out, s->b->data() + s->at, n);
        s->at += n;
    });
    // Without transformations, palette indices stay indices, narrow samples stay packed and 16-bit
    // samples keep the file's byte order. The rows belong to libpng until the structures are
    // destroyed, so everything is copied out first.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    f.width = static_cast<int>(png_get_image_width(png, info));
    f.height = static_cast<int>(png_get_image_height(png, info));
    f.colourType = png_get_color_type(png, info);
    f.depth = png_get_bit_depth(png, info);
    png_colorp plte = nullptr;
    int n = 0;
    // Files without a palette chunk give zero here and leave the vector empty.
    if (png_get_PLTE(png, info, &plte, &n)) f.palette.assign(plte, plte + n);
    const int channels = png_get_channels(png, info);
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < f.height; ++y) {
        std::vector<uint32_t> s;
        for (int i = 0; i < f.width * channels; ++i) {
            // PNG stores 16-bit samples high byte first and packs narrow ones from the top bit
            // down. At depth 4, sample 3 starts at bit 12: byte 1, shift 8 - 4 - 4 = 0, mask 15,
            // which is the low half of that byte.
            if (f.depth == 16)
                s.push_back(uint32_t(rows[y][2 * i]) << 8 | rows[y][2 * i + 1]);
            else if (f.depth == 8)
                s.push_back(rows[y][i]);
            else
                s.push_back((rows[y][i * f.depth / 8] >> (8 - f.depth - (i * f.depth) % 8)) &
                            ((1 << f.depth) - 1));
        }
        f.samples.push_back(s);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    (void)probe;
    return f;
}

TEST(StandardEncoder, WritesPngLosslesslyFromEveryPixelFormat) {
    TempDir dir;
    // The odd width makes 1-bit and 4-bit rows end in the middle of a byte and leaves padding
    // after the 39 bytes of a 24-bit row, so mistakes at row ends show up.
    const int w = 13, h = 7;
    struct Case {
        const char* name;
        int bits, format, colours;
        uint32_t compression;
        bool greyRamp;  // palette is the plain ramp of its depth: written as a grey PNG
        int colourType;
    } cases[] = {
        {"grey 1", 1, TPI_PF_GREY1, 2, BI_RGB, true, PNG_COLOR_TYPE_GRAY},
        {"grey 4", 4, TPI_PF_GREY4, 16, BI_RGB, true, PNG_COLOR_TYPE_GRAY},
        {"grey 8", 8, TPI_PF_GREY8, 256, BI_RGB, true, PNG_COLOR_TYPE_GRAY},
        {"index 1", 1, TPI_PF_INDEX1, 2, BI_RGB, false, PNG_COLOR_TYPE_PALETTE},
        {"index 4", 4, TPI_PF_INDEX4, 16, BI_RGB, false, PNG_COLOR_TYPE_PALETTE},
        {"index 8", 8, TPI_PF_INDEX8, 256, BI_RGB, false, PNG_COLOR_TYPE_PALETTE},
        {"rgb 24", 24, TPI_PF_RGB24, 0, BI_RGB, false, PNG_COLOR_TYPE_RGB},
        {"grey 16", 16, TPI_PF_GREY16, 0, TPI_BI_GREY16, false, PNG_COLOR_TYPE_GRAY},
        {"rgb 64", 64, TPI_PF_RGB64, 0, 1001u, false, PNG_COLOR_TYPE_RGB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap b = MakeBitmap(w, h, c.bits, c.format, c.colours, c.compression);
        for (int i = 0; i < c.colours; ++i) {
            // Spreads the indices evenly from 0 to 255: steps of 17 for 16 colours, just 0 and 255
            // for two. Formats without a palette never enter the loop, so the divisor is at least
            // 1.
            const uint8_t v = static_cast<uint8_t>(i * 255 / (c.colours - 1));
            // RGBQUAD lists blue, green, red. The second form is deliberately not a grey ramp, and
            // its products wrap at 256: index 40 gives blue 280 - 256 = 24.
            b.palette()[i] = c.greyRamp
                                 ? RGBQUAD{v, v, v, 0}
                                 : RGBQUAD{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0};
        }
        // Each sample a different value, a function of its place.
        auto value = [&](int x, int y, int k) { return uint32_t(x * 31 + y * 17 + k * 101 + 5); };
        for (int y = 0; y < h; ++y) {
            uint8_t* row = b.row(y);
            for (int x = 0; x < w; ++x) {
                if (c.bits <= 8) {
                    const uint32_t v = value(x, y, 0) % (1u << c.bits);
                    const int bit = x * c.bits;
                    // The leftmost pixel takes the highest bits. At 1 bit, x = 10 goes to byte 1
                    // with shift 8 - 1 - 2 = 5. OR keeps the neighbours already placed in the
                    // byte.
                    row[bit / 8] |= static_cast<uint8_t>(v << (8 - c.bits - bit % 8));
                } else if (c.bits == 24) {
                    for (int k = 0; k < 3; ++k)
                        row[3 * x + k] = static_cast<uint8_t>(value(x, y, k));
                } else if (c.bits == 16) {
                    // Multiplying by 97 puts data in both bytes, so a swapped byte order is
                    // caught: the first sample is 5 * 97 = 485, or 0x01E5.
                    const uint16_t v = static_cast<uint16_t>(value(x, y, 0) * 97);
                    std::memcpy(row + 2 * x, &v, 2);
                } else {
                    // A 64-bit pixel has four 16-bit samples. The fourth gets a value too,
                    // although the PNG is expected to have only three channels.
                    for (int k = 0; k < 4; ++k) {
                        const uint16_t v = static_cast<uint16_t>(value(x, y, k) * 97);
                        std::memcpy(row + 8 * x + 2 * k, &v, 2);
                    }
                }
            }
        }
        const std::string path = dir / (std::string(c.name) + ".png");
        ASSERT_EQ(Encode(b, kPng, path), 0);
        PngFile f = ReadPng(ReadFile(path));
        ASSERT_EQ(f.width, w);
        ASSERT_EQ(f.height, h);
        EXPECT_EQ(f.colourType, c.colourType);
        // PNG depth counts bits per sample, so 24-bit pixels give 8, while 16-bit grey and 64-bit
        // pixels both give 16.
        EXPECT_EQ(f.depth, c.bits <= 8 ? c.bits : c.bits == 24 ? 8 : 16);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::vector<uint32_t>& s = f.samples[y];
                if (c.bits <= 8) {
                    const uint32_t index = value(x, y, 0) % (1u << c.bits);
                    // Compares the stored index itself, so a writer that reordered the palette
                    // would fail even if the colours came out right. On a grey ramp, the index is
                    // also the PNG grey level.
                    ASSERT_EQ(s[x], index) << x << "," << y;
                    if (!c.greyRamp) {
                        // at() throws if the file's palette is too short for an index that is in
                        // use.
                        EXPECT_EQ(f.palette.at(index).red, b.palette()[index].rgbRed);
                        EXPECT_EQ(f.palette.at(index).blue, b.palette()[index].rgbBlue);
                    }
                } else if (c.bits == 24) {  // BGR in, RGB in the file
                    for (int k = 0; k < 3; ++k) ASSERT_EQ(s[3 * x + 2 - k], value(x, y, k) & 0xFF);
                } else if (c.bits == 16) {
                    ASSERT_EQ(s[x], (value(x, y, 0) * 97) & 0xFFFF);
                } else {
                    // Unlike the 24-bit case, the samples keep their order. The mask repeats the
                    // wrap to 16 bits made on input: the largest value here, 681 * 97 = 66057,
                    // becomes 521.
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(s[3 * x + k], (value(x, y, k) * 97) & 0xFFFF);
                }
            }
    }
}

TEST(StandardEncoder, WritesBmpThatReadsBackExactly) {
    TempDir dir;
    const Raster q = Quadrants(21, 10);
    struct Case {
        int bits, format;
    } cases[] = {{24, TPI_PF_RGB24},
                 {32, TPI_PF_RGB32},
                 {8, TPI_PF_INDEX8},
                 {4, TPI_PF_INDEX4},
                 {1, TPI_PF_INDEX1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // Only depths up to 8 bits have a colour table; 24 and 32 bits get none.
        const int colours = c.bits <= 8 ? 1 << c.bits : 0;
        Bitmap b = MakeBitmap(q.width, -q.height, c.bits, c.format, colours);  // top-down in
        static const uint8_t kQuad[4][3] = {
            {230, 20, 20}, {20, 200, 40}, {30, 40, 220}, {240, 220, 30}};
        // The 1-bit table has room for just two of the four colours; in the larger tables the
        // entries after the fourth stay black and unused.
        for (int i = 0; i < colours && i < 4; ++i)
            b.palette()[i] = RGBQUAD{kQuad[i][2], kQuad[i][1], kQuad[i][0], 0};
        Raster expected(q.width, q.height);
        for (int y = 0; y < q.height; ++y)
            for (int x = 0; x < q.width; ++x) {
                // The lower half adds 2 and the right half adds 1. With the splits at x = 10 and y
                // = 5, pixel (15, 7) gives 3.
                int quadrant = (y >= q.height / 2) * 2 + (x >= q.width / 2);
                // Two colours cannot tell four quadrants apart, so only left and right remain: 2
                // becomes 0 and 3 becomes 1. The expected picture uses the reduced number as well.
                if (c.bits == 1) quadrant &= 1;
                std::memcpy(expected.At(x, y), kQuad[quadrant], 3);
                uint8_t* row = b.row(y);
                if (c.bits <= 8) {
                    // Packs from the top bits, relying on the zeroed buffer: at 4 bits, x = 5
                    // starts at bit 20, so it takes byte 2 with shift 0.
                    row[x * c.bits / 8] |=
                        static_cast<uint8_t>(quadrant << (8 - c.bits - (x * c.bits) % 8));
                } else {
                    // The step is 3 or 4 bytes. In the 32-bit case, the fourth byte keeps its
                    // zero.
                    uint8_t* p = row + x * (c.bits / 8);
                    p[0] = kQuad[quadrant][2], p[1] = kQuad[quadrant][1], p[2] = kQuad[quadrant][0];
                }
            }
        const std::string path =
            dir / std::string("b").append(std::to_string(c.bits)).append(".bmp");
        ASSERT_EQ(Encode(b, kBmp, path), 0);
        Decoded d = DecodeWithModule(ReadFile(path));
        ASSERT_TRUE(d.ok());
        // BMP output is lossless, so not even a difference of one level is accepted.
        EXPECT_EQ(MaxDifference(d.picture, expected), 0);
    }
}

}  // namespace
}  // namespace vandaro::test
