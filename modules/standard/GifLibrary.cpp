// giflib's functions as the module calls them, forwarding to giflib once the first GIF picture
// has loaded it (LoadedLibrary.h), by the soname the module was built against
// (VANDARO_GIF_SONAME). Every function is resolved before the first is used; when one is
// missing, no GIF picture opens.
#include <gif_lib.h>

#include "modules/standard/LoadedLibrary.h"

#ifndef VANDARO_GIF_SONAME
#error "VANDARO_GIF_SONAME names giflib's soname"
#endif

// Every giflib function the module calls.
#define VANDARO_GIF_FUNCTIONS(X) \
    X(GifFileType*, DGifOpen, (void* userPtr, InputFunc readFunc, int* Error), (userPtr, readFunc, Error)) \
    X(int, DGifCloseFile, (GifFileType* GifFile, int* ErrorCode), (GifFile, ErrorCode)) \
    X(int, DGifGetRecordType, (GifFileType* GifFile, GifRecordType* GifType), (GifFile, GifType)) \
    X(int, DGifGetImageDesc, (GifFileType* GifFile), (GifFile)) \
    X(int, DGifGetLine, (GifFileType* GifFile, GifPixelType* GifLine, int GifLineLen), (GifFile, GifLine, GifLineLen)) \
    X(int, DGifGetExtension, (GifFileType* GifFile, int* GifExtCode, GifByteType** GifExtension), (GifFile, GifExtCode, GifExtension)) \
    X(int, DGifGetExtensionNext, (GifFileType* GifFile, GifByteType** GifExtension), (GifFile, GifExtension))

VANDARO_LOADED_LIBRARY(VANDARO_GIF_FUNCTIONS, VANDARO_GIF_SONAME, GifLibraryReady, true)

extern "C" {
VANDARO_GIF_FUNCTIONS(VANDARO_LOADED_FORWARD)
}
