// The resampler beside libvips (vips_reduce, vips_resize; one thread, in this process) and
// Pillow (Image.resize, LANCZOS) on the same pixels: Lanczos-3 from 20 megapixels to one third
// and a 2x Lanczos-3 enlargement of 6 megapixels, ours on one thread and through the runner on
// two, as medians with our time as a fraction of each peer's. Pictures: 20mp.ppm (5472 x 3648)
// and 6mp.ppm (3088 x 2056) in VANDARO_BENCH_DIR (run.sh makes them from a camera photo), else
// synthetic ones of those sizes. Run it again with VANDARO_FORCE_PLAIN=1 for the plain loops.
#include "bench/PeerBench.h"
#include "filters/resample/Resample.h"
#include "filters/resample/ResampleKernels.h"

namespace {

using namespace vandaro;

double OursMs(const BitmapBuffer& src, int32_t w, int32_t h, bool threads) {
    CResampleParams p;
    p.width = w;
    p.height = h;
    p.method = kMethodLanczos3;
    p.allowThreads = threads;
    return bench::MedianMs([&] {
        CResample f;
        BitmapBufferPtr out(f.Run(&src, &p));
        if (!out) {
            std::fprintf(stderr, "resample failed\n");
            std::exit(1);
        }
    });
}

void Compare(const char* what, const bench::Picture& pic, double scale,
             const std::function<int(VipsImage*, VipsImage**)>& vips) {
    const BitmapBufferPtr src = bench::ToBitmap(pic);
    const auto w = static_cast<int32_t>(pic.width * scale + 0.5);
    const auto h = static_cast<int32_t>(pic.height * scale + 0.5);
    const double one = OursMs(*src, w, h, false);
    const double two = OursMs(*src, w, h, true);
    const double peer = bench::VipsMs(pic, vips);
    const double pillow = bench::PillowMs(
        pic, "im.resize((" + std::to_string(w) + ", " + std::to_string(h) + "), Image.LANCZOS)");
    std::printf("%s: %dx%d to %dx%d\n", what, pic.width, pic.height, w, h);
    bench::PrintRow("  ours, one thread", one, peer, pillow);
    bench::PrintRow("  ours, two threads (the runner)", two, peer, pillow);
}

}  // namespace

int main(int, char** argv) {
    bench::StartVips(argv[0]);
    std::printf("filters peer benchmark, %s; peers on one thread\n", bench::LoopsInUse());
    const bench::Picture big = bench::LoadPicture("20mp.ppm", 5472, 3648);
    Compare("Lanczos-3 to 1/3 (vips_reduce)", big, 1.0 / 3, [](VipsImage* in, VipsImage** out) {
        return vips_reduce(in, out, 3.0, 3.0, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
    });
    const bench::Picture photo = bench::LoadPicture("6mp.ppm", 3088, 2056);
    Compare("Lanczos-3 2x (vips_resize)", photo, 2.0, [](VipsImage* in, VipsImage** out) {
        return vips_resize(in, out, 2.0, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
    });
    return 0;
}
