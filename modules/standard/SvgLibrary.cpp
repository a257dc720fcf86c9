// librsvg's functions as the module calls them, forwarding to librsvg once the first SVG
// picture has loaded it (LoadedLibrary.h), by the soname the module was built against
// (VANDARO_RSVG_SONAME). The three GLib functions the module calls on librsvg's objects come
// from GLib's own libraries, which librsvg links: they are looked up among the libraries
// librsvg brought (a handle's lookup covers the libraries it depends on), so they are the ones
// librsvg uses. Every function is resolved before the first is used; when one is missing, no
// SVG picture opens. Once loaded, GLib stays: its type system cannot be unloaded, and the
// library is never closed once ready.
#include <librsvg/rsvg.h>

#include "modules/standard/LoadedLibrary.h"

#ifndef VANDARO_RSVG_SONAME
#error "VANDARO_RSVG_SONAME names librsvg's soname"
#endif

// GObject's header wraps g_object_ref in a macro that casts its answer; the function is defined
// here under its own name.
#undef g_object_ref

// Every librsvg and GLib function the module calls.
#define VANDARO_RSVG_FUNCTIONS(X) \
    X(RsvgHandle*, rsvg_handle_new_from_data, (const guint8* data, gsize data_len, GError** error), (data, data_len, error)) \
    X(void, rsvg_handle_set_dpi, (RsvgHandle* handle, double dpi), (handle, dpi)) \
    X(gboolean, rsvg_handle_get_intrinsic_size_in_pixels, (RsvgHandle* handle, gdouble* out_width, gdouble* out_height), (handle, out_width, out_height)) \
    X(void, rsvg_handle_get_intrinsic_dimensions, (RsvgHandle* handle, gboolean* out_has_width, RsvgLength* out_width, gboolean* out_has_height, RsvgLength* out_height, gboolean* out_has_viewbox, RsvgRectangle* out_viewbox), (handle, out_has_width, out_width, out_has_height, out_height, out_has_viewbox, out_viewbox)) \
    X(gboolean, rsvg_handle_render_document, (RsvgHandle* handle, cairo_t* cr, const RsvgRectangle* viewport, GError** error), (handle, cr, viewport, error)) \
    X(gpointer, g_object_ref, (gpointer object), (object)) \
    X(void, g_object_unref, (gpointer object), (object)) \
    X(void, g_error_free, (GError* error), (error))

VANDARO_LOADED_LIBRARY(VANDARO_RSVG_FUNCTIONS, VANDARO_RSVG_SONAME, SvgLibraryReady, true)

extern "C" {
VANDARO_RSVG_FUNCTIONS(VANDARO_LOADED_FORWARD)
}
