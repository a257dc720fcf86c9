// Format sniffing and the shared parts of the decoders. The signature decides which decoder
// reads a picture, so a PNG saved as "x.jpg" still opens, and a text file named "x.jpg" is
// refused before any library sees it.
#include "modules/standard/Picture.h"
#include "modules/standard/SvgScan.h"

#include <cstring>
#include <utility>

namespace vandaro::standard {

int Picture::StoredOrientation(int) { return 1; }

int Picture::Decode(int page, int32_t targetWidth, int32_t targetHeight, Dib* out) {
    // Cleared before DecodeStored, which may set it when a library turns the picture itself.
    turned_ = false;
    const int orientation = StoredOrientation(page);
    // The target is given upright but DecodeStored wants stored sides: for a quarter turn, 300 x
    // 200 is passed on as 200 x 300.
    if (OrientationSwaps(orientation)) std::swap(targetWidth, targetHeight);
    int rc = DecodeStored(page, targetWidth, targetHeight, out);
    if (rc == kOk) rc = Orient(out, orientation);
    if (rc != kOk) {
        *out = Dib();
        turned_ = false;
        return rc;
    }
    // Only ever raised here, since assigning false for orientation 1 would wipe a flag set by
    // DecodeStored.
    if (orientation != 1) turned_ = true;
    return kOk;
}

int Picture::Deliver(int page, int32_t targetWidth, int32_t targetHeight,
                     TPI_DecodeResult* result) {
    int rc = DecodeVector(page, &result->metafile);
    if (rc != kUnsupported) return rc;
    Dib dib;
    rc = Decode(page, targetWidth, targetHeight, &dib);
    if (rc != kOk) return rc;
    result->dib = dib.Release();
    return kOk;
}

namespace {

// The length is passed in because some signatures hold zero bytes, and the size test keeps memcmp
// inside the data.
bool StartsWith(Span b, size_t at, const char* text, size_t n) {
    return b.size >= at + n && std::memcmp(b.data + at, text, n) == 0;
}

// ISO base media file: a "ftyp" box whose brands name a HEIF or AVIF still picture.
bool IsHeif(Span b) {
    if (!StartsWith(b, 4, "ftyp", 4) || b.size < 16) return false;
    uint32_t boxSize = uint32_t(b.data[0]) << 24 | uint32_t(b.data[1]) << 16 |
                       uint32_t(b.data[2]) << 8 | b.data[3];
    // This bound keeps the brand loop inside the bytes; a box cut short by the end of the data is
    // refused.
    if (boxSize < 16 || boxSize > b.size) return false;
    static const char* const kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                          "mif1", "msf1", "avif", "avis", "mif2"};
    // A 24-byte box is read at 8, 16 and 20; a 16-byte box has only the brand at 8.
    for (size_t at = 8; at + 4 <= boxSize; at += 4) {
        if (at == 12) continue;  // the minor version, not a brand
        for (const char* brand : kBrands)
            if (std::memcmp(b.data + at, brand, 4) == 0) return true;
    }
    return false;
}

}  // namespace

bool SniffFormat(Span b, Format* format) {
    if (!b.data) return false;
    if (b.size >= 3 && b.data[0] == 0xFF && b.data[1] == 0xD8 && b.data[2] == 0xFF)
        *format = Format::Jpeg;
    else if (StartsWith(b, 0, "\x89PNG\r\n\x1a\n", 8))
        *format = Format::Png;
    else if (StartsWith(b, 0, "GIF87a", 6) || StartsWith(b, 0, "GIF89a", 6))
        *format = Format::Gif;
    else if (StartsWith(b, 0, "II*\0", 4) || StartsWith(b, 0, "MM\0*", 4) ||
             StartsWith(b, 0, "II+\0", 4) || StartsWith(b, 0, "MM\0+", 4))  // classic, BigTIFF
        *format = Format::Tiff;
    else if (StartsWith(b, 0, "RIFF", 4) && StartsWith(b, 8, "WEBP", 4))
        *format = Format::Webp;
    else if (IsHeif(b))
        *format = Format::Heif;
    else if (StartsWith(b, 0, "BM", 2) && b.size >= 26)
        *format = Format::Bmp;
    else if (LooksLikeSvg(b))
        *format = Format::Svg;
    else
        return false;
    return true;
}

}  // namespace vandaro::standard
