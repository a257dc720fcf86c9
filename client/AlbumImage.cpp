// Album pictures. Converting a picture into an album JPEG needs the image objects and the
// encoder path, which this build does not carry yet: until then AlbumAddImage refuses every
// picture with VANDARO_ERR_IMAGE (after the album-open test that every album operation makes),
// and IsSupportedImage answers 0. Both are defined so hosts link against the stable header.
#include "vandaro/Vandaro.h"

int Vandaro::AlbumAddImage(const char* path, const char* description, int addDescription,
                           int rotation, int autoLevels, ProgressCallback progress,
                           void* progressData) {
    if (!AlbumIsOpen()) {
        status = VANDARO_ALBUM_NOT_OPEN;
        return 0;
    }
    status = VANDARO_ERR_IMAGE;
    return 0;
}

int Vandaro::IsSupportedImage(const char* path) { return 0; }
