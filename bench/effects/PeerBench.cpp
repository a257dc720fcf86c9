// The Gaussian blur beside libvips (vips_gaussblur, one thread, in this process) and Pillow
// (ImageFilter.GaussianBlur) on the same pixels, with the standard deviation of our weights
// (radius + 1 - |d|)^2: radius 9 (sigma about 3) and radius 3, ours on one thread and through
// the runner on two, as medians with our time as a fraction of each peer's. Picture: 20mp.ppm
// (5472 x 3648) in VANDARO_BENCH_DIR (bench/filters/run.sh makes it from a camera photo), else a
// synthetic one of that size. Run it again with VANDARO_FORCE_PLAIN=1 for the plain loops.
#include <cmath>

#include "bench/PeerBench.h"
#include "filters/effects/GaussianBlur.h"

namespace {

using namespace vandaro;

// The standard deviation of the weights (radius + 1 - |d|)^2, d = -radius .. radius.
double Sigma(int radius) {
    double sum = 0, moment = 0;
    for (int d = -radius; d <= radius; ++d) {
        const double w = (radius + 1 - std::abs(d)) * (radius + 1 - std::abs(d));
        sum += w;
        moment += d * d * w;
    }
    return std::sqrt(moment / sum);
}

double OursMs(const BitmapBuffer& src, int radius, bool threads) {
    CGaussianBlurParams p;
    p.radius = radius;
    p.allowThreads = threads;
    return bench::MedianMs([&] {
        CGaussianBlur f;
        BitmapBufferPtr out(f.Run(&src, &p));
        if (!out) {
            std::fprintf(stderr, "blur failed\n");
            std::exit(1);
        }
    });
}

}  // namespace

int main(int, char** argv) {
    bench::StartVips(argv[0]);
    std::printf("effects peer benchmark, %s; peers on one thread\n", bench::LoopsInUse());
    const bench::Picture pic = bench::LoadPicture("20mp.ppm", 5472, 3648);
    const BitmapBufferPtr src = bench::ToBitmap(pic);
    for (int radius : {9, 3}) {
        const double sigma = Sigma(radius);
        const double peer = bench::VipsMs(pic, [sigma](VipsImage* in, VipsImage** out) {
            return vips_gaussblur(in, out, sigma, nullptr);
        });
        const double pillow = bench::PillowMs(
            pic, "im.filter(ImageFilter.GaussianBlur(" + std::to_string(sigma) + "))");
        std::printf("Gaussian blur radius %d (sigma %.3f), %dx%d\n", radius, sigma, pic.width,
                    pic.height);
        bench::PrintRow("  ours, one thread", OursMs(*src, radius, false), peer, pillow);
        bench::PrintRow("  ours, two threads (the runner)", OursMs(*src, radius, true), peer,
                        pillow);
    }
    return 0;
}
