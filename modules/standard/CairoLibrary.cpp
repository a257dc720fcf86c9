// cairo's functions as the module calls them (drawing SVG pictures), forwarding to cairo once
// the first SVG picture has loaded it (LoadedLibrary.h), by the soname the module was built
// against (VANDARO_CAIRO_SONAME). Every function is resolved before the first is used; when one
// is missing, no SVG picture opens.
#include <cairo.h>

#include "modules/standard/LoadedLibrary.h"

#ifndef VANDARO_CAIRO_SONAME
#error "VANDARO_CAIRO_SONAME names cairo's soname"
#endif

// Every cairo function the module calls.
#define VANDARO_CAIRO_FUNCTIONS(X) \
    X(int, cairo_format_stride_for_width, (cairo_format_t format, int width), (format, width)) \
    X(cairo_surface_t*, cairo_image_surface_create_for_data, (unsigned char* data, cairo_format_t format, int width, int height, int stride), (data, format, width, height, stride)) \
    X(cairo_status_t, cairo_surface_status, (cairo_surface_t* surface), (surface)) \
    X(void, cairo_surface_destroy, (cairo_surface_t* surface), (surface)) \
    X(void, cairo_surface_finish, (cairo_surface_t* surface), (surface)) \
    X(void, cairo_surface_flush, (cairo_surface_t* surface), (surface)) \
    X(cairo_surface_t*, cairo_surface_create_observer, (cairo_surface_t* target, cairo_surface_observer_mode_t mode), (target, mode)) \
    X(cairo_status_t, cairo_surface_observer_add_paint_callback, (cairo_surface_t* surface, cairo_surface_observer_callback_t func, void* data), (surface, func, data)) \
    X(cairo_status_t, cairo_surface_observer_add_mask_callback, (cairo_surface_t* surface, cairo_surface_observer_callback_t func, void* data), (surface, func, data)) \
    X(cairo_status_t, cairo_surface_observer_add_fill_callback, (cairo_surface_t* surface, cairo_surface_observer_callback_t func, void* data), (surface, func, data)) \
    X(cairo_status_t, cairo_surface_observer_add_stroke_callback, (cairo_surface_t* surface, cairo_surface_observer_callback_t func, void* data), (surface, func, data)) \
    X(cairo_status_t, cairo_surface_observer_add_glyphs_callback, (cairo_surface_t* surface, cairo_surface_observer_callback_t func, void* data), (surface, func, data)) \
    X(cairo_t*, cairo_create, (cairo_surface_t* target), (target)) \
    X(cairo_status_t, cairo_status, (cairo_t* cr), (cr)) \
    X(void, cairo_destroy, (cairo_t* cr), (cr))

VANDARO_LOADED_LIBRARY(VANDARO_CAIRO_FUNCTIONS, VANDARO_CAIRO_SONAME, CairoLibraryReady, true)

extern "C" {
VANDARO_CAIRO_FUNCTIONS(VANDARO_LOADED_FORWARD)
}
