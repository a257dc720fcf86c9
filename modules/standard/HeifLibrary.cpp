// libheif's functions as the module calls them, forwarding to libheif once the first HEIF
// picture has loaded it (LoadedLibrary.h), by the soname the module was built against
// (VANDARO_HEIF_SONAME). Every function is resolved before the first is used; when one is
// missing, or heif_init fails, no HEIF picture opens.
#include <libheif/heif.h>

#include "modules/standard/LoadedLibrary.h"

#ifndef VANDARO_HEIF_SONAME
#error "VANDARO_HEIF_SONAME names libheif's soname"
#endif

// Every libheif function the module calls.
#define VANDARO_HEIF_FUNCTIONS(X) \
    X(struct heif_error, heif_init, (struct heif_init_params* params), (params)) \
    X(enum heif_filetype_result, heif_check_filetype, (const uint8_t* data, int len), (data, len)) \
    X(struct heif_context*, heif_context_alloc, (void), ()) \
    X(void, heif_context_free, (struct heif_context* ctx), (ctx)) \
    X(struct heif_error, heif_context_read_from_memory_without_copy, (struct heif_context* ctx, const void* mem, size_t size, const struct heif_reading_options* options), (ctx, mem, size, options)) \
    X(void, heif_context_set_maximum_image_size_limit, (struct heif_context* ctx, int maximum_width), (ctx, maximum_width)) \
    X(struct heif_error, heif_context_get_primary_image_handle, (struct heif_context* ctx, struct heif_image_handle** handle), (ctx, handle)) \
    X(int, heif_context_get_number_of_top_level_images, (struct heif_context* ctx), (ctx)) \
    X(struct heif_error, heif_context_get_image_handle, (struct heif_context* ctx, heif_item_id id, struct heif_image_handle** handle), (ctx, id, handle)) \
    X(int, heif_have_decoder_for_format, (enum heif_compression_format format), (format)) \
    X(int, heif_image_handle_get_width, (const struct heif_image_handle* handle), (handle)) \
    X(int, heif_image_handle_get_height, (const struct heif_image_handle* handle), (handle)) \
    X(int, heif_image_handle_get_ispe_width, (const struct heif_image_handle* handle), (handle)) \
    X(int, heif_image_handle_get_ispe_height, (const struct heif_image_handle* handle), (handle)) \
    X(int, heif_image_handle_has_alpha_channel, (const struct heif_image_handle* handle), (handle)) \
    X(int, heif_image_handle_is_premultiplied_alpha, (const struct heif_image_handle* handle), (handle)) \
    X(int, heif_image_handle_get_luma_bits_per_pixel, (const struct heif_image_handle* handle), (handle)) \
    X(int, heif_image_handle_get_chroma_bits_per_pixel, (const struct heif_image_handle* handle), (handle)) \
    X(enum heif_color_profile_type, heif_image_handle_get_color_profile_type, (const struct heif_image_handle* handle), (handle)) \
    X(size_t, heif_image_handle_get_raw_color_profile_size, (const struct heif_image_handle* handle), (handle)) \
    X(struct heif_error, heif_image_handle_get_raw_color_profile, (const struct heif_image_handle* handle, void* out_data), (handle, out_data)) \
    X(struct heif_error, heif_image_handle_get_nclx_color_profile, (const struct heif_image_handle* handle, struct heif_color_profile_nclx** out_data), (handle, out_data)) \
    X(void, heif_nclx_color_profile_free, (struct heif_color_profile_nclx* profile), (profile)) \
    X(void, heif_image_handle_release, (const struct heif_image_handle* handle), (handle)) \
    X(struct heif_decoding_options*, heif_decoding_options_alloc, (void), ()) \
    X(void, heif_decoding_options_free, (struct heif_decoding_options* options), (options)) \
    X(struct heif_error, heif_decode_image, (const struct heif_image_handle* handle, struct heif_image** out_img, enum heif_colorspace colorspace, enum heif_chroma chroma, const struct heif_decoding_options* options), (handle, out_img, colorspace, chroma, options)) \
    X(int, heif_image_get_width, (const struct heif_image* image, enum heif_channel channel), (image, channel)) \
    X(int, heif_image_get_height, (const struct heif_image* image, enum heif_channel channel), (image, channel)) \
    X(const uint8_t*, heif_image_get_plane_readonly, (const struct heif_image* image, enum heif_channel channel, int* out_stride), (image, channel, out_stride)) \
    X(void, heif_image_release, (const struct heif_image* image), (image))

// heif_init loads libheif's plug-ins and counts its users.
VANDARO_LOADED_LIBRARY(VANDARO_HEIF_FUNCTIONS, VANDARO_HEIF_SONAME, HeifLibraryReady,
                       heif_init(nullptr).code == heif_error_Ok)

extern "C" {
// Goes through the same list a second time, now to define one forwarding function per entry under
// libheif's own name, so HeifDecoder.cpp calls heif_decode_image and the rest as if linked to the
// library. The block has C linkage because libheif's header declares these names that way; a C++
// name would not match those calls. Each entry gives return type, name, parameters and the
// arguments passed on: for heif_image_get_width these are int, the name, the typed image and
// channel, then (image, channel). The last two parts must agree in names and order, and a newly
// used libheif function needs its own entry.
VANDARO_HEIF_FUNCTIONS(VANDARO_LOADED_FORWARD)
}
