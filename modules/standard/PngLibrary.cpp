// libpng's functions as the module calls them, forwarding to libpng once the first PNG picture
// (read or written) has loaded it (LoadedLibrary.h), by the soname the module was built
// against (VANDARO_PNG_SONAME). Every function is resolved before the first is used; when one
// is missing, no PNG picture is read or written. png_error and png_longjmp never return: they
// jump to the handler the caller set with png_jmpbuf.
#include <png.h>

#include "modules/standard/LoadedLibrary.h"

#ifndef VANDARO_PNG_SONAME
#error "VANDARO_PNG_SONAME names libpng's soname"
#endif

// Every libpng function the module calls that returns.
#define VANDARO_PNG_FUNCTIONS(X) \
    X(int, png_sig_cmp, (png_const_bytep sig, size_t start, size_t num_to_check), (sig, start, num_to_check)) \
    X(png_structp, png_create_read_struct, (png_const_charp user_png_ver, png_voidp error_ptr, png_error_ptr error_fn, png_error_ptr warn_fn), (user_png_ver, error_ptr, error_fn, warn_fn)) \
    X(png_structp, png_create_write_struct, (png_const_charp user_png_ver, png_voidp error_ptr, png_error_ptr error_fn, png_error_ptr warn_fn), (user_png_ver, error_ptr, error_fn, warn_fn)) \
    X(png_infop, png_create_info_struct, (png_const_structrp png_ptr), (png_ptr)) \
    X(void, png_destroy_read_struct, (png_structpp png_ptr_ptr, png_infopp info_ptr_ptr, png_infopp end_info_ptr_ptr), (png_ptr_ptr, info_ptr_ptr, end_info_ptr_ptr)) \
    X(void, png_destroy_write_struct, (png_structpp png_ptr_ptr, png_infopp info_ptr_ptr), (png_ptr_ptr, info_ptr_ptr)) \
    X(jmp_buf*, png_set_longjmp_fn, (png_structrp png_ptr, png_longjmp_ptr longjmp_fn, size_t jmp_buf_size), (png_ptr, longjmp_fn, jmp_buf_size)) \
    X(png_voidp, png_get_io_ptr, (png_const_structrp png_ptr), (png_ptr)) \
    X(void, png_set_read_fn, (png_structrp png_ptr, png_voidp io_ptr, png_rw_ptr read_data_fn), (png_ptr, io_ptr, read_data_fn)) \
    X(void, png_set_write_fn, (png_structrp png_ptr, png_voidp io_ptr, png_rw_ptr write_data_fn, png_flush_ptr output_flush_fn), (png_ptr, io_ptr, write_data_fn, output_flush_fn)) \
    X(void, png_set_user_limits, (png_structrp png_ptr, png_uint_32 user_width_max, png_uint_32 user_height_max), (png_ptr, user_width_max, user_height_max)) \
    X(void, png_read_info, (png_structrp png_ptr, png_inforp info_ptr), (png_ptr, info_ptr)) \
    X(void, png_read_update_info, (png_structrp png_ptr, png_inforp info_ptr), (png_ptr, info_ptr)) \
    X(void, png_read_image, (png_structrp png_ptr, png_bytepp image), (png_ptr, image)) \
    X(png_uint_32, png_get_image_width, (png_const_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr)) \
    X(png_uint_32, png_get_image_height, (png_const_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr)) \
    X(png_byte, png_get_bit_depth, (png_const_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr)) \
    X(png_byte, png_get_color_type, (png_const_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr)) \
    X(png_byte, png_get_interlace_type, (png_const_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr)) \
    X(size_t, png_get_rowbytes, (png_const_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr)) \
    X(png_uint_32, png_get_valid, (png_const_structrp png_ptr, png_const_inforp info_ptr, png_uint_32 flag), (png_ptr, info_ptr, flag)) \
    X(png_uint_32, png_get_iCCP, (png_const_structrp png_ptr, png_inforp info_ptr, png_charpp name, int* compression_type, png_bytepp profile, png_uint_32* proflen), (png_ptr, info_ptr, name, compression_type, profile, proflen)) \
    X(void, png_set_bgr, (png_structrp png_ptr), (png_ptr)) \
    X(void, png_set_expand, (png_structrp png_ptr), (png_ptr)) \
    X(void, png_set_filler, (png_structrp png_ptr, png_uint_32 filler, int flags), (png_ptr, filler, flags)) \
    X(int, png_set_interlace_handling, (png_structrp png_ptr), (png_ptr)) \
    X(void, png_set_scale_16, (png_structrp png_ptr), (png_ptr)) \
    X(void, png_set_swap, (png_structrp png_ptr), (png_ptr)) \
    X(int, png_image_begin_read_from_memory, (png_imagep image, png_const_voidp memory, size_t size), (image, memory, size)) \
    X(int, png_image_finish_read, (png_imagep image, png_const_colorp background, void* buffer, png_int_32 row_stride, void* colormap), (image, background, buffer, row_stride, colormap)) \
    X(void, png_image_free, (png_imagep image), (image)) \
    X(void, png_set_IHDR, (png_const_structrp png_ptr, png_inforp info_ptr, png_uint_32 width, png_uint_32 height, int bit_depth, int color_type, int interlace_method, int compression_method, int filter_method), (png_ptr, info_ptr, width, height, bit_depth, color_type, interlace_method, compression_method, filter_method)) \
    X(void, png_set_PLTE, (png_structrp png_ptr, png_inforp info_ptr, png_const_colorp palette, int num_palette), (png_ptr, info_ptr, palette, num_palette)) \
    X(void, png_write_info, (png_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr)) \
    X(void, png_write_row, (png_structrp png_ptr, png_const_bytep row), (png_ptr, row)) \
    X(void, png_write_end, (png_structrp png_ptr, png_inforp info_ptr), (png_ptr, info_ptr))

// The two that jump instead of returning.
#define VANDARO_PNG_NORETURN_FUNCTIONS(X) \
    X(void, png_error, (png_const_structrp png_ptr, png_const_charp error_message), (png_ptr, error_message)) \
    X(void, png_longjmp, (png_const_structrp png_ptr, int val), (png_ptr, val))

// Joins both lists so that loading covers the functions that return and the two that jump. Each
// entry gives the return type, the name, the parameters and the same parameters as call arguments,
// so the last two must agree in names and order. A libpng function newly called by the module
// needs an entry in one of the two lists. That includes functions reached through png.h's macros:
// png_set_longjmp_fn is listed because png_jmpbuf expands to a call of it, though neither the
// decoder nor the encoder names it.
#define VANDARO_PNG_ALL_FUNCTIONS(X) VANDARO_PNG_FUNCTIONS(X) VANDARO_PNG_NORETURN_FUNCTIONS(X)

// Defines PngLibraryReady over the joined list. OpenPng and EncodePng call it before their first
// libpng call and answer kUnsupported when it gives false. In OpenPng it has to come before
// png_sig_cmp, which is itself one of the forwarded functions. Decoding does not ask again,
// because a PngPicture is created only after OpenPng has passed this check. Any new entry point
// that uses libpng without going through those two must make the same call first.
VANDARO_LOADED_LIBRARY(VANDARO_PNG_ALL_FUNCTIONS, VANDARO_PNG_SONAME, PngLibraryReady, true)

extern "C" {
// C linkage matches png.h's declarations, so calls in the decoder and encoder bind to these
// definitions. The two jumping functions are forwarded separately because callers rely on their
// not returning: ReadFromMemory goes straight on to memcpy after its png_error line, and Fail is
// itself declared noreturn. An error jump can cross a forwarder's frame: a short read inside
// png_read_info goes through png_error, Fail and png_longjmp back to the setjmp in ReadHeader,
// which answers kCorrupt. A forwarder therefore must not hold objects whose destructors need to
// run.
VANDARO_PNG_FUNCTIONS(VANDARO_LOADED_FORWARD)
VANDARO_PNG_NORETURN_FUNCTIONS(VANDARO_LOADED_FORWARD_NORETURN)
}
