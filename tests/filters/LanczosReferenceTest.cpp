// Lanczos-3 through the runner against an independent double-precision computation of the same
// formulas (centres, reach, mirrored edges, kernel), on camera photos when they are laid out
// (VANDARO_PHOTOS, else $TMPDIR/vandaro-photos; tools/test.sh lays them out) and on a synthetic
// picture with edges, ramps and noise always.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "filters/resample/Resample.h"
#include "filters/resample/ResampleKernels.h"
#include "tests/support/TestSupport.h"

namespace vandaro {
namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// A JPEG file decoded at 1/denom of its size into a bottom-up 24-bit bitmap, or null.
BitmapBufferPtr LoadJpeg(const std::string& path, unsigned denom) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
    };
    BitmapBufferPtr b;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
    jpeg_start_decompress(&cinfo);
    const auto w = static_cast<int32_t>(cinfo.output_width),
               h = static_cast<int32_t>(cinfo.output_height);
    b.reset(BitmapBuffer::CreateBitmap(w, h, 24, 0, nullptr, nullptr, false, kBitmapOwnPixels));
    while (b && cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = b->Row(h - 1 - static_cast<int32_t>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return b;
}

std::vector<std::string> Photos() { return test::CameraPhotos(); }

// One axis of the reference: weights in double, normalised exactly.
struct Axis {
    std::vector<std::vector<std::pair<int32_t, double>>> lists;
    Axis(int32_t n, int32_t m) {
        const double s = static_cast<double>(m) / n, r = 3.0;
        const bool reduce = s < 1.0;
        const double w = reduce ? r / s : r;
        for (int32_t i = 0; i < m; ++i) {
            const double c = reduce ? i / s : (i + 0.5) / s - 0.5;
            std::vector<std::pair<int32_t, double>> list;
            double sum = 0;
            for (auto j = static_cast<int64_t>(std::ceil(c - w));
                 j <= static_cast<int64_t>(std::floor(c + w)); ++j) {
                double x = reduce ? (c - j) * s : c - j;
                x = std::fabs(x);
                double k = 0;
                if (x == 0) {
                    k = 1;
                } else if (x < 3) {
                    k = std::sin(M_PI * x) / (M_PI * x) * std::sin(M_PI * x / 3) / (M_PI * x / 3);
                }
                // Mirror: -j, then 2n - t - 1 beyond the end.
                int64_t t = j < 0 ? -j : j;
                while (t >= n) t = std::llabs(2 * static_cast<int64_t>(n) - t - 1);
                list.push_back({static_cast<int32_t>(t), k});
                sum += k;
            }
            for (auto& e : list) e.second /= sum;
            lists.push_back(list);
        }
    }
};

// The reference in double: horizontal, then vertical. The working values are limited to 0..255
// as the filter's byte working column limits them (that clamp of the ringing is part of the
// filter), but never rounded; the result is neither rounded nor limited.
std::vector<double> Reference(const BitmapBuffer& src, int32_t m, int32_t g) {
    const int32_t n = src.Width(), h = src.Height();
    Axis xs(n, m), ys(h, g);
    std::vector<double> work(static_cast<size_t>(h) * m * 3), out(static_cast<size_t>(g) * m * 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < m; ++x)
            for (int c = 0; c < 3; ++c) {
                double s = 0;
                for (auto [i, w] : xs.lists[x]) s += w * src.Row(y)[i * 3 + c];
                work[(static_cast<size_t>(y) * m + x) * 3 + c] = std::min(255.0, std::max(0.0, s));
            }
    for (int32_t y = 0; y < g; ++y)
        for (int32_t x = 0; x < m; ++x)
            for (int c = 0; c < 3; ++c) {
                double s = 0;
                for (auto [i, w] : ys.lists[y])
                    s += w * work[(static_cast<size_t>(i) * m + x) * 3 + c];
                out[(static_cast<size_t>(y) * m + x) * 3 + c] = s;
            }
    return out;
}

struct Deviation {
    double max = 0;         // largest |output - reference rounded and limited|
    double overOne = 0;     // fraction of samples off by more than one level
    double meanAbs = 0;     // mean |output - reference rounded and limited|
    double meanSigned = 0;  // mean (output - reference limited), the bias
};

Deviation Compare(const BitmapBuffer& src, int32_t m, int32_t g) {
    CResample f;
    CResampleParams p;
    p.width = m;
    p.height = g;
    BitmapBufferPtr out(f.Run(&src, &p));
    EXPECT_TRUE(out);
    Deviation d;
    if (!out) return d;
    const std::vector<double> exact = Reference(src, m, g);
    double total = 0, signedTotal = 0;
    for (int32_t y = 0; y < g; ++y)
        for (int32_t i = 0; i < m * 3; ++i) {
            const size_t k = static_cast<size_t>(y) * m * 3 + i;
            const double v = out->Row(y)[i];
            const double limited = std::min(255.0, std::max(0.0, exact[k]));
            const double off = std::fabs(v - std::round(limited));
            d.max = std::max(d.max, off);
            d.overOne += off > 1;
            total += off;
            signedTotal += v - limited;
        }
    const double samples = static_cast<double>(g) * m * 3;
    d.overOne /= samples;
    d.meanAbs = total / samples;
    d.meanSigned = signedTotal / samples;
    return d;
}

void Check(const BitmapBuffer& src, const std::string& name) {
    const int32_t w = src.Width(), h = src.Height();
    for (auto [m, g] : {std::pair{w / 3, h / 3}, std::pair{w * 3 / 4, h * 2 / 3},
                        std::pair{w * 3 / 2, h * 3 / 2}}) {
        const Deviation d = Compare(src, m, g);
        // Both passes round to the nearest level, so every sample is within one level of the
        // exact value and the output is not darker or lighter on average. The bound holds for
        // any picture at these scales: a working byte is off by at most 0.5 (rounding) plus
        // the 16.16 weights' error (two truncations, under 1.5/65536 a tap: at most 0.07 level
        // over the 19 taps of a one-third reduction); the vertical list multiplies that by the
        // sum of its weights' magnitudes (at most 1.38 at one third, 1.41 at two thirds and
        // three quarters, 1.55 at 3/2) and adds its own weights' error, which stays below 0.87
        // level in all, so the final rounding moves a sample by at most one level.
        EXPECT_LE(d.max, 1.0) << name << " to " << m << "x" << g;
        EXPECT_LE(std::fabs(d.meanSigned), 0.05) << name << " to " << m << "x" << g;
        std::printf("%s %dx%d -> %dx%d: max %.0f, >1: %.5f%%, mean |off| %.3f, mean off %+.4f\n",
                    name.c_str(), w, h, m, g, d.max, 100 * d.overOne, d.meanAbs, d.meanSigned);
    }
}

TEST(LanczosReference, SyntheticPicture) {
    BitmapBufferPtr src = test::MakeBitmap(240, 180, 24, [](int x, int y, int c) {
        if ((x / 30 + y / 30) % 2) return test::Texture(x, y, c) & 0xFFu;
        return static_cast<uint32_t>((x * 255) / 239 * (c + 1) / 3);
    });
    Check(*src, "synthetic");
}

TEST(LanczosReference, CameraPhotos) {
    const std::vector<std::string> photos = Photos();
    if (photos.empty())
        GTEST_SKIP() << "no photos laid out (tools/test.sh lays them out, or set VANDARO_PHOTOS)";
    for (const std::string& path : photos) {
        BitmapBufferPtr src = LoadJpeg(path, 8);
        ASSERT_TRUE(src) << path;
        Check(*src, path.substr(path.rfind('/') + 1));
    }
}

}  // namespace
}  // namespace vandaro
