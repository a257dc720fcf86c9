// Album pictures: AlbumAddImage converts one picture into an album JPEG (AlbumPicture.h) and
// appends it; IsSupportedImage decodes a picture's first page, small, to tell whether it can be converted.
//
// Numbering: a picture gets the next number once it has been decoded, also when its encoding
// then fails, so the files of an album may have gaps in their numbers; a picture that cannot
// be decoded gets none.
#include <cstdio>

#include "client/AlbumPaths.h"
#include "client/AlbumPicture.h"
#include "client/ClientParts.h"
#include "client/TraceLines.h"
#include "image/object/IImage.h"
#include "platform/File.h"
#include "platform/FileMapping.h"
#include "vandaro/Vandaro.h"

namespace {
// The box IsSupportedImage decodes a picture into.
constexpr int kProbeBox = 64;
}  // namespace

int vandaro::ClientParts::AlbumPicturePath(const Vandaro& c, int32_t number, char* path,
                                           unsigned long size) {
    int n = std::snprintf(path, size, "%s/%04d.jpg", c.tempFolder, number);
    return n > 0 && static_cast<unsigned long>(n) < size;
}

int vandaro::ClientParts::AlbumAppendPicture(Vandaro& c, const char* outputPath, const char* path,
                                             const char* description, int addDescription) {
    if (!c.BlobOutputFile("file", outputPath)) {
        c.status = VANDARO_ERR_FILE;
        return 0;
    }
    vandaro::DeleteFile(outputPath);  // a file left behind goes with the temporary folder
    if (addDescription && !c.AlbumAddDesc(path, description)) {
        c.status = VANDARO_ERR_FILE;
        return 0;
    }
    c.status = VANDARO_OK;
    return 1;
}

int Vandaro::AlbumAddImage(const char* path, const char* description, int addDescription,
                           int rotation, int autoLevels, ProgressCallback progress,
                           void* progressData) {
    if (!vandaro::ClientParts::AlbumIsOpen(*this)) {
        status = VANDARO_ALBUM_NOT_OPEN;
        return 0;
    }
    char output[vandaro::kMaxPath];
    if (!path) {
        status = VANDARO_ERR_IMAGE;
        return 0;
    }
    if (!vandaro::ClientParts::AlbumPicturePath(*this, pictureCount + 1, output, sizeof output)) {
        status = VANDARO_ERR_FILE;  // a temporary folder too deep for its pictures' names
        return 0;
    }
    VANDARO_State result = vandaro::ConvertAlbumPicture(
        path, output, albumImageWidth, albumImageHeight, albumImageQuality, rotation, autoLevels,
        progress, progressData, static_cast<VANDARO_Scaling>(albumScaling));
    VANDARO_CLIENT_TRACE(this, vandaro::trace::kAlbumAddImage, path, static_cast<int>(result));
    if (result == VANDARO_ERR_IMAGE) {
        status = result;
        return 0;
    }
    ++pictureCount;
    if (result != VANDARO_OK) {
        status = result;
        return 0;
    }
    return vandaro::ClientParts::AlbumAppendPicture(*this, output, path, description,
                                                    addDescription);
}

int Vandaro::IsSupportedImage(const char* path) {
    if (!path || !vandaro::IsExistingFile(path)) return 0;
    // A decoder that accepts the file may still fail on its picture (a file cut short inside
    // its picture data): page 0 is decoded as AlbumAddImage decodes it, into a small box, so
    // that the answer is the conversion's. Most decoders make small boxes cheap (JPEG decodes
    // at an eighth of its size); the specified road is the cheaper, and either decodes the
    // same picture data.
    return vandaro::DecodeAlbumBitmap(path, kProbeBox, kProbeBox, VANDARO_SCALING_SPECIFIED) ? 1
                                                                                             : 0;
}
