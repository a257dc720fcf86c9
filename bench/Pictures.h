// Pictures for the benchmarks: binary PPM files (as vips writes them) or synthetic pictures, as
// interleaved bytes and as bitmaps, and the median timing of a call.
#ifndef VANDARO_BENCH_PICTURES_H
#define VANDARO_BENCH_PICTURES_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "image/BitmapBuffer.h"

namespace vandaro::bench {

// A picture as the peers and the engine take it: interleaved 8-bit components, top-down rows.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width x height x 3, no padding
    std::string ppm;           // the file it came from or was written to, for Pillow
};

// A binary PPM of maxval 255 (comment lines allowed, as vips writes them); false otherwise.
inline bool ReadPpm(const std::string& path, Picture* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    int fields[3] = {0, 0, 0};
    bool ok = std::fgetc(f) == 'P' && std::fgetc(f) == '6';
    for (int i = 0; ok && i < 3; ++i) {
        int c = std::fgetc(f);
        while (c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (c == '#')
                while (c != '\n' && c != EOF) c = std::fgetc(f);
            c = std::fgetc(f);
        }
        for (; c >= '0' && c <= '9' && fields[i] < 100000; c = std::fgetc(f))
            fields[i] = fields[i] * 10 + (c - '0');
        ok = fields[i] > 0 && c != EOF;  // one white space ends the last field
    }
    ok = ok && fields[2] == 255;
    if (ok) {
        out->width = fields[0];
        out->height = fields[1];
        out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
        ok = std::fread(out->rgb.data(), 1, out->rgb.size(), f) == out->rgb.size();
        out->ppm = path;
    }
    std::fclose(f);
    return ok;
}

// VANDARO_BENCH_DIR/name when it reads, else a synthetic picture of w x h (ramps and noise)
// written to a temporary PPM.
inline Picture LoadPicture(const char* name, int w, int h) {
    Picture p;
    if (const char* dir = std::getenv("VANDARO_BENCH_DIR"))
        if (ReadPpm(std::string(dir) + "/" + name, &p)) return p;
    p.width = w;
    p.height = h;
    p.rgb.resize(static_cast<size_t>(w) * h * 3);
    uint32_t s = 12345;
    for (size_t i = 0; i < p.rgb.size(); ++i) {
        s = s * 1103515245u + 12345u;
        p.rgb[i] = static_cast<uint8_t>((i / 3 % static_cast<size_t>(w)) * 200 / w + (s >> 27));
    }
    const char* tmp = std::getenv("TMPDIR");
    p.ppm = std::string(tmp ? tmp : "/tmp") + "/vandaro-peer-" + name;
    if (std::FILE* f = std::fopen(p.ppm.c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", w, h);
        std::fwrite(p.rgb.data(), 1, p.rgb.size(), f);
        std::fclose(f);
    }
    return p;
}

// The picture as a top-down 24-bit bitmap (components in the picture's order).
inline BitmapBufferPtr ToBitmap(const Picture& p) {
    BitmapBufferPtr b(BitmapBuffer::CreateBitmap(p.width, -p.height, 24, 0, nullptr, nullptr, false,
                                                 kBitmapOwnPixels));
    const size_t rowBytes = static_cast<size_t>(p.width) * 3;
    for (int y = 0; b && y < p.height; ++y)
        std::copy_n(p.rgb.data() + y * rowBytes, rowBytes, b->Row(y));
    return b;
}

// The median wall time of `runs` calls of fn, in milliseconds, after one call to warm up.
inline double MedianMs(const std::function<void()>& fn, int runs = 9) {
    fn();
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        t.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace vandaro::bench

#endif
