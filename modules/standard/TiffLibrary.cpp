// libtiff's functions as the module calls them, forwarding to libtiff once the first TIFF
// picture has loaded it (LoadedLibrary.h), by the soname the module was built against
// (VANDARO_TIFF_SONAME). Every function is resolved before the first is used; when one is
// missing, no TIFF picture opens. The two functions with a variable list of arguments forward
// to their va_list forms.
#include <tiffio.h>

#include <cstdarg>

#include "modules/standard/LoadedLibrary.h"

#ifndef VANDARO_TIFF_SONAME
#error "VANDARO_TIFF_SONAME names libtiff's soname"
#endif

// Every libtiff function the module calls.
#define VANDARO_TIFF_FUNCTIONS(X) \
    X(TIFF*, TIFFClientOpenExt, (const char* name, const char* mode, thandle_t handle, TIFFReadWriteProc read, TIFFReadWriteProc write, TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size, TIFFMapFileProc map, TIFFUnmapFileProc unmap, TIFFOpenOptions* options), (name, mode, handle, read, write, seek, close, size, map, unmap, options)) \
    X(void, TIFFClose, (TIFF* tif), (tif)) \
    X(tdir_t, TIFFCurrentDirectory, (TIFF* tif), (tif)) \
    X(tdir_t, TIFFNumberOfDirectories, (TIFF* tif), (tif)) \
    X(int, TIFFSetDirectory, (TIFF* tif, tdir_t directory), (tif, directory)) \
    X(int, TIFFVGetField, (TIFF* tif, uint32_t tag, va_list ap), (tif, tag, ap)) \
    X(int, TIFFVGetFieldDefaulted, (TIFF* tif, uint32_t tag, va_list ap), (tif, tag, ap)) \
    X(TIFFOpenOptions*, TIFFOpenOptionsAlloc, (void), ()) \
    X(void, TIFFOpenOptionsFree, (TIFFOpenOptions* options), (options)) \
    X(void, TIFFOpenOptionsSetErrorHandlerExtR, (TIFFOpenOptions* options, TIFFErrorHandlerExtR handler, void* data), (options, handler, data)) \
    X(void, TIFFOpenOptionsSetWarningHandlerExtR, (TIFFOpenOptions* options, TIFFErrorHandlerExtR handler, void* data), (options, handler, data)) \
    X(void, TIFFOpenOptionsSetMaxSingleMemAlloc, (TIFFOpenOptions* options, tmsize_t limit), (options, limit)) \
    X(int, TIFFRGBAImageOK, (TIFF* tif, char message[1024]), (tif, message)) \
    X(int, TIFFRGBAImageBegin, (TIFFRGBAImage* image, TIFF* tif, int stop, char message[1024]), (image, tif, stop, message)) \
    X(int, TIFFRGBAImageGet, (TIFFRGBAImage* image, uint32_t* raster, uint32_t width, uint32_t height), (image, raster, width, height)) \
    X(void, TIFFRGBAImageEnd, (TIFFRGBAImage* image), (image))

VANDARO_LOADED_LIBRARY(VANDARO_TIFF_FUNCTIONS, VANDARO_TIFF_SONAME, TiffLibraryReady, true)

extern "C" {
VANDARO_TIFF_FUNCTIONS(VANDARO_LOADED_FORWARD)

int TIFFGetField(TIFF* tif, uint32_t tag, ...) {
    va_list ap;
    va_start(ap, tag);
    const int answer = library.functions.TIFFVGetField(tif, tag, ap);
    va_end(ap);
    return answer;
}

int TIFFGetFieldDefaulted(TIFF* tif, uint32_t tag, ...) {
    va_list ap;
    va_start(ap, tag);
    const int answer = library.functions.TIFFVGetFieldDefaulted(tif, tag, ap);
    va_end(ap);
    return answer;
}
}
