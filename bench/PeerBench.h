// Side-by-side timing of the engine's filters and their outside peers on the same pixels:
// libvips in this process on one thread, Pillow in a python3 child (one core) on the same
// picture file.
// Used by bench/filters/PeerBench.cpp and bench/effects/PeerBench.cpp, which are built only when
// libvips is there; Pillow's figures are left out when python3 cannot import it.
#ifndef VANDARO_BENCH_PEERBENCH_H
#define VANDARO_BENCH_PEERBENCH_H

#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "filters/Cpu.h"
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
    BitmapBufferPtr b(BitmapBuffer::CreateBitmap(p.width, -p.height, 24, 0, nullptr, nullptr,
                                                 false, kBitmapOwnPixels));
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
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                              start)
                        .count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// libvips on one thread with its operation cache off, so that every call computes.
inline void StartVips(const char* argv0) {
    if (vips_init(argv0) != 0) {
        std::fprintf(stderr, "libvips does not start: %s\n", vips_error_buffer());
        std::exit(1);
    }
    vips_concurrency_set(1);
    vips_cache_set_max(0);
}

// The median time of a libvips operation on the picture, computed whole into memory: op makes
// the output image from the input one (0 on success).
inline double VipsMs(const Picture& p, const std::function<int(VipsImage*, VipsImage**)>& op) {
    return MedianMs([&] {
        VipsImage* in = vips_image_new_from_memory(p.rgb.data(), p.rgb.size(), p.width, p.height,
                                                   3, VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        if (!in || op(in, &out) != 0) {
            std::fprintf(stderr, "libvips failed: %s\n", vips_error_buffer());
            std::exit(1);
        }
        size_t size = 0;
        void* bytes = vips_image_write_to_memory(out, &size);
        if (!bytes) {
            std::fprintf(stderr, "libvips failed: %s\n", vips_error_buffer());
            std::exit(1);
        }
        g_free(bytes);
        g_object_unref(out);
        g_object_unref(in);
    });
}

// The median time Pillow takes for `call` (a Python expression on the loaded image `im`, with
// Image and ImageFilter imported) on the picture's file, measured inside python3; -1 when
// python3 or Pillow is not there (VANDARO_PYTHON, default /usr/bin/python3).
inline double PillowMs(const Picture& p, const std::string& call, int runs = 5) {
    const std::string script =
        "import sys, time\n"
        "from PIL import Image, ImageFilter\n"
        "im = Image.open(sys.argv[1]); im.load()\n"
        "f = lambda: " + call + "\n"
        "f(); t = []\n"
        "for _ in range(" + std::to_string(runs) + "):\n"
        "    s = time.perf_counter(); f(); t.append(time.perf_counter() - s)\n"
        "print(sorted(t)[len(t) // 2] * 1000)\n";
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp ? tmp : "/tmp") + "/vandaro-peer-pillow.py";
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(script.c_str(), f);
        std::fclose(f);
    } else {
        return -1;
    }
    // Debian's python3, where python3-pil puts Pillow, unless VANDARO_PYTHON names another.
    const char* python = std::getenv("VANDARO_PYTHON");
    const std::string command = std::string(python ? python : "/usr/bin/python3") + " " + path +
                                " '" + p.ppm + "' 2>/dev/null";
    std::FILE* child = popen(command.c_str(), "r");
    if (!child) return -1;
    double ms = -1;
    if (std::fscanf(child, "%lf", &ms) != 1) ms = -1;
    pclose(child);
    return ms;
}

// One line of the table: our figure, then each peer's and our time as a fraction of it.
inline void PrintRow(const char* what, double ours, double vips, double pillow) {
    std::printf("%-44s %8.1f ms", what, ours);
    if (vips > 0) std::printf("   vips %8.1f ms  %5.2fx", vips, ours / vips);
    if (pillow > 0) std::printf("   Pillow %8.1f ms  %5.2fx", pillow, ours / pillow);
    std::printf("\n");
}

// Which loops the engine runs in this process.
inline const char* LoopsInUse() {
    return CpuFeatures().avx2 ? "SIMD loops" : "plain loops (VANDARO_FORCE_PLAIN)";
}

}  // namespace vandaro::bench

#endif
