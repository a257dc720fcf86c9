// Side-by-side timing of the engine's filters and their outside peers on the same pixels:
// libvips in this process on one thread, Pillow in a python3 child (one core) on the same
// picture file.
// Used by bench/filters/PeerBench.cpp and bench/effects/PeerBench.cpp, which are built only when
// libvips is there; Pillow's figures are left out when python3 cannot import it.
#ifndef VANDARO_BENCH_PEERBENCH_H
#define VANDARO_BENCH_PEERBENCH_H

#include <vips/vips.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench/Pictures.h"
#include "filters/Cpu.h"

namespace vandaro::bench {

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
        VipsImage* in = vips_image_new_from_memory(p.rgb.data(), p.rgb.size(), p.width, p.height, 3,
                                                   VIPS_FORMAT_UCHAR);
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
        "f = lambda: " +
        call +
        "\n"
        "f(); t = []\n"
        "for _ in range(" +
        std::to_string(runs) +
        "):\n"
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
