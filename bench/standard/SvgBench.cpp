// The cost of drawing SVG out of the host's process: a small icon (64 x 64, a few shapes, a
// gradient and a line of text) opened and drawn through the module's helper (two helper runs:
// the measure at open, then the draw), and drawn alone (one run), against the same open and
// draw with librsvg and cairo inside this process, as the module drew before its helper.
// Goal: the helper's start + draw below 30 ms.
//   svg_bench [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <memory>
#include <string>
#include <vector>

#include "modules/standard/Picture.h"
#include "modules/standard/SvgHelperClient.h"

using namespace vandaro::standard;

namespace {

const std::string kIcon =
    R"x(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <defs><linearGradient id="g" x1="0" x2="0" y1="0" y2="1"><stop offset="0" stop-color="#4af"/><stop offset="1" stop-color="#028"/></linearGradient></defs>
  <rect x="4" y="4" width="56" height="56" rx="10" fill="url(#g)"/>
  <circle cx="32" cy="26" r="12" fill="#fff" fill-opacity="0.8"/>
  <path d="M14 50 L32 36 L50 50 Z" fill="#fc0" stroke="#000" stroke-width="1.5"/>
  <text x="32" y="60" font-family="DejaVu Sans" font-size="8" text-anchor="middle" fill="#fff">icon</text>
</svg>)x";

void BM_SvgIconThroughHelper(benchmark::State& state) {
    SetSvgHelperPath(VANDARO_SVG_HELPER);
    const Span bytes{reinterpret_cast<const uint8_t*>(kIcon.data()), kIcon.size()};
    for (auto _ : state) {
        std::unique_ptr<Picture> picture;
        if (OpenSvg(bytes, &picture) != kOk) state.SkipWithError("open failed");
        Dib dib;
        if (picture && picture->Decode(0, 64, 64, &dib) != kOk) state.SkipWithError("draw failed");
        benchmark::DoNotOptimize(dib.Width());
    }
}
BENCHMARK(BM_SvgIconThroughHelper)->Unit(benchmark::kMillisecond)->UseRealTime();

// The draw alone (one helper started and drawing), as each later draw of an open picture costs.
void BM_SvgIconDrawThroughHelper(benchmark::State& state) {
    SetSvgHelperPath(VANDARO_SVG_HELPER);
    std::unique_ptr<Picture> picture;
    if (OpenSvg(Span{reinterpret_cast<const uint8_t*>(kIcon.data()), kIcon.size()}, &picture) !=
        kOk) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        Dib dib;
        if (picture->Decode(0, 64, 64, &dib) != kOk) state.SkipWithError("draw failed");
        benchmark::DoNotOptimize(dib.Width());
    }
}
BENCHMARK(BM_SvgIconDrawThroughHelper)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SvgIconInProcess(benchmark::State& state) {
    std::vector<uint8_t> pixels(64 * 64 * 4, 0xFF);
    for (auto _ : state) {
        GError* error = nullptr;
        RsvgHandle* handle = rsvg_handle_new_from_data(
            reinterpret_cast<const guint8*>(kIcon.data()), kIcon.size(), &error);
        if (!handle) {
            state.SkipWithError("parse failed");
            break;
        }
        rsvg_handle_set_dpi(handle, 96.0);
        double width = 0, height = 0;
        rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height);
        cairo_surface_t* surface =
            cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_RGB24, 64, 64, 64 * 4);
        cairo_t* cr = cairo_create(surface);
        const RsvgRectangle viewport{0, 0, 64, 64};
        if (!rsvg_handle_render_document(handle, cr, &viewport, &error))
            state.SkipWithError("draw failed");
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        g_object_unref(handle);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_SvgIconInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
