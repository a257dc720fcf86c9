// libjpeg's functions as the module calls them, forwarding to libjpeg once the first JPEG
// picture (read or written) has loaded it (LoadedLibrary.h), by the soname the module was built
// against (VANDARO_JPEG_SONAME). Every function is resolved before the first is used; when one
// is missing, no JPEG picture is read or written.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "modules/standard/LoadedLibrary.h"

#ifndef VANDARO_JPEG_SONAME
#error "VANDARO_JPEG_SONAME names libjpeg's soname"
#endif

// Every libjpeg function the module calls.
#define VANDARO_JPEG_FUNCTIONS(X) \
    X(struct jpeg_error_mgr*, jpeg_std_error, (struct jpeg_error_mgr* err), (err)) \
    X(void, jpeg_CreateDecompress, (j_decompress_ptr cinfo, int version, size_t structsize), (cinfo, version, structsize)) \
    X(void, jpeg_destroy_decompress, (j_decompress_ptr cinfo), (cinfo)) \
    X(void, jpeg_mem_src, (j_decompress_ptr cinfo, const unsigned char* inbuffer, unsigned long insize), (cinfo, inbuffer, insize)) \
    X(void, jpeg_save_markers, (j_decompress_ptr cinfo, int marker_code, unsigned int length_limit), (cinfo, marker_code, length_limit)) \
    X(int, jpeg_read_header, (j_decompress_ptr cinfo, boolean require_image), (cinfo, require_image)) \
    X(boolean, jpeg_read_icc_profile, (j_decompress_ptr cinfo, JOCTET** icc_data_ptr, unsigned int* icc_data_len), (cinfo, icc_data_ptr, icc_data_len)) \
    X(boolean, jpeg_start_decompress, (j_decompress_ptr cinfo), (cinfo)) \
    X(JDIMENSION, jpeg_read_scanlines, (j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines), (cinfo, scanlines, max_lines)) \
    X(void, jpeg_CreateCompress, (j_compress_ptr cinfo, int version, size_t structsize), (cinfo, version, structsize)) \
    X(void, jpeg_destroy_compress, (j_compress_ptr cinfo), (cinfo)) \
    X(void, jpeg_set_defaults, (j_compress_ptr cinfo), (cinfo)) \
    X(void, jpeg_set_quality, (j_compress_ptr cinfo, int quality, boolean force_baseline), (cinfo, quality, force_baseline)) \
    X(void, jpeg_start_compress, (j_compress_ptr cinfo, boolean write_all_tables), (cinfo, write_all_tables)) \
    X(JDIMENSION, jpeg_write_scanlines, (j_compress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION num_lines), (cinfo, scanlines, num_lines)) \
    X(void, jpeg_finish_compress, (j_compress_ptr cinfo), (cinfo))

VANDARO_LOADED_LIBRARY(VANDARO_JPEG_FUNCTIONS, VANDARO_JPEG_SONAME, JpegLibraryReady, true)

extern "C" {
VANDARO_JPEG_FUNCTIONS(VANDARO_LOADED_FORWARD)
}
