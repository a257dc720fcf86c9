// Grid thumbnails of an album's pictures, made once when the album is stored.
//
// The stored pictures are the sender's JPEGs: untrusted bytes. Each is decoded with libjpeg's
// scaled decode (the smallest 1/8 step that still covers the larger thumbnail), under a pixel
// ceiling, a scan ceiling (a progressive file of thousands of tiny scans costs a full decode
// each) and a time limit that libjpeg's progress hook checks as it goes; then turned upright as
// its EXIF orientation says, shrunk by averaging boxes of pixels and written as two baseline JPEGs, kThumbSmall and twice that on
// the long side. A picture that is not a JPEG, is damaged or passes a limit gets no thumbnail:
// the page shows a placeholder for it and the album is stored all the same.
#ifndef VANDARO_SERVICE_THUMBNAIL_H
#define VANDARO_SERVICE_THUMBNAIL_H

#include <cstdint>
#include <string>
#include <string_view>

#include "service/AlbumStore.h"

namespace vandaro::service {

// Long sides of the grid thumbnail and of its copy for dense screens.
constexpr int kThumbSmall = 320;
constexpr int kThumbLarge = 640;

struct ThumbnailLimits {
    uint64_t maxPixels = 50'000'000;  // of the picture as stored (width x height)
    int maxScans = 200;               // progressive scans
    int timeLimitMs = 2000;           // decoding and encoding one picture
    size_t maxMemory = 256u << 20;    // libjpeg's own allocations
};

struct Thumbnails {
    int width = 0, height = 0;  // the picture's size as shown (upright)
    std::string small, large;   // the two JPEGs
};

// Makes both thumbnails of one JPEG; false (and *out unspecified) when the bytes are not a
// JPEG libjpeg can decode to RGB within the limits.
bool MakeThumbnails(std::string_view jpeg, const ThumbnailLimits& limits, Thumbnails* out);

// The size of a picture of width x height fitted into a square of longSide (never enlarged,
// never below 1 pixel).
void FitInto(int width, int height, int longSide, int* fitWidth, int* fitHeight);

// The name of a picture's thumbnail in its album's thumbs/ folder: "0001-320.jpg".
std::string ThumbnailName(std::string_view stored, int longSide);
// True for exactly the names ThumbnailName makes for a valid stored name.
bool IsValidThumbnailName(std::string_view name);

// Makes the thumbnails of every JPEG of an album written aside in folder (files/ holds the
// pictures, thumbs/ is made) and sets each such file's width and height; a picture that gets
// none keeps 0 x 0. Stops making them once budgetMs have passed (the rest get placeholders).
// Answers how many pictures got thumbnails; false only when the folder cannot be written.
bool MakeAlbumThumbnails(const std::string& folder, Album* album, const ThumbnailLimits& limits,
                         int budgetMs, int* made = nullptr);

}  // namespace vandaro::service

#endif
